#!/usr/bin/env bash
# Runs a command on a desktop of its own, started on a private Xvfb screen (or a private
# Xorg server with two monitors) and stopped again, with everything it started, when the
# command ends, fails or is interrupted.
#
#   scripts/with-desktop.sh [options] DESKTOP [options] <command...>
#
# DESKTOP is one of
#   openbox      the openbox window manager alone, no compositor (the GUI tests' desktop)
#   xfce         Xfce's window manager xfwm4 with its compositor on
#   kde-x11      KDE Plasma's window manager on X11, kwin_x11 (compositing)
#   kde-wayland  KDE Plasma on Wayland: kwin_wayland, drawing in software
#   mate         MATE's window manager marco with its compositor on
#   cinnamon     Cinnamon's window manager muffin on X11 (compositing)
#   sway         sway on Wayland, drawing in software
#   gnome        GNOME on Wayland: its compositor mutter
# The Wayland ones are nested in a window on the Xvfb screen; X11 programs run on their
# Xwayland display.
#
# Options:
#   --size WxH   the screen's size, which the desktop fills (openbox 1280x1024, else 1024x768)
#   --dpi N      openbox: the server says N dots per inch and so does the desktop's font
#                setting (Xft.dpi), as a scaled desktop sets it
#   --no-wm      openbox: no window manager, the command brings its own (or does without)
#   --if-needed  openbox: when $DISPLAY names a display that answers, run the command there
#   --in-window  Wayland desktops: nest in a window on the caller's display ($DISPLAY)
#                instead of a private screen, to watch it
#   --monitors   X11 desktops: a screen of real monitors instead of Xvfb, Xorg with its
#                dummy driver (run as root): two 1920x1080 outputs, DUMMY0 (primary) with
#                DUMMY1 right of it; the command changes them with xrandr as a person
#                plugs monitors in and out (--output DUMMY1 --off, --mode 1024x768, ...);
#                xfwm4 there keeps its desktop to the first monitor's size
#
# The command runs with DISPLAY naming the display where X11 programs run on that desktop
# (with XAUTHORITY naming the file that admits them where it needs one), HOST_DISPLAY
# naming the display whose screen shows what the desktop draws (the same display on X11
# desktops; on Wayland ones the screen the compositor is nested in: screen grabs, pointer
# and keys go there, as a person's do). Except on openbox, also with XDG_CURRENT_DESKTOP
# and XDG_SESSION_TYPE as that desktop sets them for its programs and
# DBUS_SESSION_BUS_ADDRESS naming the desktop's session bus; on Wayland ones with
# WAYLAND_DISPLAY and XDG_RUNTIME_DIR naming its socket, and on sway SWAYSOCK naming its
# command socket (for swaymsg). The command's exit status is returned.
set -u

usage() {
  echo "usage: $0 [--size WxH] [--dpi N] [--no-wm] [--if-needed] [--in-window] [--monitors]" \
    "openbox|xfce|kde-x11|kde-wayland|mate|cinnamon|sway|gnome <command...>" >&2
  exit 2
}

desktop='' size='' dpi='' no_wm=0 if_needed=0 in_window=0 monitors=0
while [[ $# -gt 0 ]]; do
  case $1 in
    --size) [[ ${2-} =~ ^[0-9]+x[0-9]+$ ]] || usage; size=$2; shift 2 ;;
    --dpi) [[ ${2-} =~ ^[0-9]+$ ]] || usage; dpi=$2; shift 2 ;;
    --no-wm) no_wm=1; shift ;;
    --if-needed) if_needed=1; shift ;;
    --in-window) in_window=1; shift ;;
    --monitors) monitors=1; shift ;;
    *)
      [[ -z $desktop ]] || break
      [[ $1 != -* ]] || usage
      desktop=$1
      shift
      ;;
  esac
done

# What each desktop calls itself to its programs, the programs it takes and their
# packages; whether it draws the X screen as a compositor.
names=() compositor=0
case $desktop in
  openbox) tools=(openbox) packages=openbox ;;
  xfce) names=(XFCE x11) tools=(xfwm4) packages=xfwm4 compositor=1 ;;
  kde-x11) names=(KDE x11) tools=(kwin_x11) packages="kwin-x11 kwin-style-breeze" compositor=1 ;;
  kde-wayland) names=(KDE wayland) tools=(kwin_wayland Xwayland) packages="kwin-wayland xwayland" ;;
  mate) names=(MATE x11) tools=(marco) packages="marco mate-settings-daemon-common" compositor=1 ;;
  cinnamon)
    names=(X-Cinnamon x11) tools=(muffin) packages="muffin cinnamon-settings-daemon" compositor=1
    ;;
  sway) names=(sway wayland) tools=(sway swaymsg Xwayland unshare) packages="sway xwayland" ;;
  gnome) names=(GNOME wayland) tools=(mutter Xwayland) packages="mutter xwayland" ;;
  *) usage ;;
esac
[[ $# -gt 0 ]] || usage
if [[ $desktop != openbox && (-n $dpi || $no_wm == 1 || $if_needed == 1) ]] ||
  [[ $in_window == 1 && ${names[1]-} != wayland ]] ||
  [[ $monitors == 1 && (${names[1]-} == wayland || -n $size) ]]; then
  usage
fi
[[ -n $size ]] || { [[ $desktop == openbox ]] && size=1280x1024 || size=1024x768; }
[[ -z ${names[*]} ]] || { tools+=(dbus-run-session) && packages+=" dbus-daemon"; }
((compositor == 0)) || { tools+=(cc) && packages+=" build-essential libx11-dev"; }

server=Xvfb
if ((monitors)); then
  server=Xorg tools+=(xrandr) packages+=" xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils"
  if [[ $(id -u) != 0 ]]; then
    echo "$0: --monitors starts an Xorg server, which takes root" >&2
    exit 1
  fi
fi
for tool in "$server" xdpyinfo xprop "${tools[@]}"; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$0: '$tool' not found; install the packages xvfb, x11-utils and $packages" >&2
    exit 127
  fi
done

display_answers() { xdpyinfo -display "$1" >/dev/null 2>&1; }

if [[ $if_needed == 1 && -n ${DISPLAY-} ]] && display_answers "$DISPLAY"; then
  exec "$@"
fi

START_SECONDS=60  # before giving up on a start (kwin takes 5 even when idle)

work=$(mktemp -d "${TMPDIR:-/tmp}/with-desktop.XXXXXX") || exit 1
chmod 700 "$work"  # also holds the desktop's runtime folder, which must be private
server_pid=
session_pid=
cmd_pid=

# Everything the desktop started stays in the session that setsid gave it (kwin's
# kglobalaccel5 and the session bus's other services outlive kwin itself). The desktop's
# own program is asked to end first, and ends in its own order (mutter tidies up its
# displays' lock files only so); then the rest is asked to, and whatever still lingers
# is killed.
session_processes() {  # those that still run: an ended one's parent may be slow to reap it
  ps -o pid=,stat= -s "$session_pid" 2>/dev/null | awk '$2 !~ /^Z/ { print $1 }'
}
end_session() {
  local i pids desktop_pid=$session_pid
  [[ -z ${names[*]} ]] ||
    desktop_pid=$(ps -o pid=,comm= --ppid "$session_pid" | awk '$2 != "dbus-daemon" { print $1 }')
  kill -TERM "${desktop_pid:-$session_pid}" 2>/dev/null
  for ((i = 0; i < 100; i++)); do
    pids=$(session_processes)
    [[ -z $pids ]] && break
    # shellcheck disable=SC2086
    kill -0 "${desktop_pid:-$session_pid}" 2>/dev/null || kill -TERM $pids 2>/dev/null
    sleep 0.05
  done
  pids=$(session_processes)
  # shellcheck disable=SC2086
  [[ -n $pids ]] && kill -KILL $pids 2>/dev/null
  wait "$session_pid" 2>/dev/null
}

# The one way out: the command, the desktop, then its screen.
stop() {
  [[ -n $cmd_pid ]] && kill -TERM "$cmd_pid" 2>/dev/null && wait "$cmd_pid" 2>/dev/null
  [[ -n $session_pid ]] && end_session
  [[ -n $server_pid ]] && kill -TERM "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
# An interrupt, a hang-up or a request to terminate ends the script with the shell's
# status for that signal, after the same stop.
on_signal() {
  trap - EXIT
  stop
  exit "$1"
}
trap stop EXIT
trap 'on_signal 130' INT
trap 'on_signal 143' TERM
trap 'on_signal 129' HUP

# Waits until "$@" succeeds while the process $1 runs; fails when it ends or when
# START_SECONDS have passed (a check itself can take a while on a busy machine).
poll_until() {
  local pid=$1 deadline=$((SECONDS + START_SECONDS))
  shift
  until "$@"; do
    kill -0 "$pid" 2>/dev/null && ((SECONDS < deadline)) || return 1
    sleep 0.05
  done
}
fail() {  # fail LOG MESSAGE...: says what did not start, with its log
  local log=$1
  shift
  echo "$0: $*" >&2
  sed "s/^/  $log: /" "$work/$log.log" >&2
  exit 1
}

# The screen: Xvfb (or Xorg) on the first display number from :60 up that no server holds,
# neither its lock file nor its socket there; the server refuses one taken since, and the
# next is tried. Composite for the compositors, GLX for xfwm4's. It runs in a session of
# its own, so that an interrupt from the terminal reaches this script alone, which ends the
# desktop before its screen; it ends with this script, however that ends.
#
# Xorg reads only its own configuration (the dummy driver: memory for a 4096x2160 screen,
# the modes the outputs take), no folder of the system's, and shares the console's
# terminal rather than taking one of its own. Each output is a monitor as RandR tells it
# to programs and window managers.
start_server() {  # on display $1
  if ((monitors)); then
    mkdir -p "$work/xorg.conf.d"
    cat >"$work/xorg.conf" <<'EOF'
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 256000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0 - 1000.0
  VertRefresh 5.0 - 200.0
  Modeline "1920x1080" 148.50 1920 2008 2052 2200 1080 1084 1089 1125 +hsync +vsync
  Modeline "1024x768" 65.00 1024 1048 1184 1344 768 771 777 806 -hsync -vsync
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Modes "1920x1080"
    Virtual 4096 2160
  EndSubSection
EndSection
EOF
    setsid setpriv --pdeathsig TERM Xorg "$1" -noreset -nolisten tcp -novtswitch -sharevts \
      +extension RANDR +extension Composite +extension GLX ${dpi:+-dpi "$dpi"} \
      -config "$work/xorg.conf" -configdir "$work/xorg.conf.d" -logfile "$work/xorg.log" \
      >"$work/screen.log" 2>&1 &
  else
    setsid setpriv --pdeathsig TERM Xvfb "$1" -nolisten tcp -noreset -screen 0 "${size}x24" \
      +extension Composite +extension GLX ${dpi:+-dpi "$dpi"} >"$work/screen.log" 2>&1 &
  fi
  server_pid=$!
}
ours() { [[ $(tr -dc 0-9 2>/dev/null <"/tmp/.X$1-lock") == "$server_pid" ]] && display_answers ":$1"; }
if [[ $in_window == 1 ]]; then
  host=${DISPLAY-}
  if [[ -z $host ]] || ! display_answers "$host"; then
    echo "$0: --in-window needs a display that answers in \$DISPLAY" >&2
    exit 1
  fi
else
  host=
  for ((n = 60; n < 160; n++)); do
    [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] && continue
    start_server ":$n"
    poll_until "$server_pid" ours "$n" && host=:$n && break
    kill -TERM "$server_pid" 2>/dev/null
    wait "$server_pid" 2>/dev/null
    server_pid=
  done
  [[ -n $host ]] || fail screen "could not start $server on any of :60 to :159"
fi
# The second monitor: the dummy driver's outputs other than the first know no mode yet.
if ((monitors)); then
  if ! xrandr --display "$host" --addmode DUMMY1 1920x1080 ||
    ! xrandr --display "$host" --output DUMMY1 --mode 1920x1080 --right-of DUMMY0; then
    fail screen "could not turn on the second monitor DUMMY1 on $host"
  fi
fi
if [[ -n $dpi ]]; then
  printf -v resources 'Xft.dpi:\t%s\n' "$dpi"
  xprop -display "$host" -root -format RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "$resources"
fi

# The desktop runs this once it is up (openbox when it starts handling events, the Wayland
# ones once their Xwayland display is up; mutter as the program whose end ends it, which
# waits as long as mutter runs), the other window managers before they start: it writes
# down where the desktop's programs run, then runs its arguments, if any.
report=$work/report
cat >"$report" <<EOF
#!/bin/sh
printf '%s\n' "\$DISPLAY" "\${XAUTHORITY-}" "\${WAYLAND_DISPLAY-}" \\
  "\${DBUS_SESSION_BUS_ADDRESS-}" "\${SWAYSOCK-}" >"$work/ready.new" &&
  mv "$work/ready.new" "$work/ready" || exit 1
[ \$# = 0 ] || exec "\$@"
EOF
chmod +x "$report"
mkdir -p "$work/home/.config" "$work/run"
chmod 700 "$work/run"

# The desktop's session: settings, caches and runtime files in the work folder, its own
# bus (not for openbox alone), in a session of its own.
start_session() {
  local vars=(DISPLAY="$host" HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
    XDG_CACHE_HOME="$work/home/.cache" XDG_DATA_HOME="$work/home/.local/share"
    XDG_RUNTIME_DIR="$work/run") bus=()
  if [[ -n ${names[*]} ]]; then
    vars+=(XDG_CURRENT_DESKTOP="${names[0]}" XDG_SESSION_TYPE="${names[1]}")
    bus=(dbus-run-session --)
  fi
  env "${vars[@]}" setsid "${bus[@]}" "$@" >"$work/desktop.log" 2>&1 &
  session_pid=$!
}

# Plasma's top-left screen corner (it shows all windows) takes the clicks within 36 pixels
# of it, where the clock starts, whatever window is there: the corner is turned off.
kde_settings() {
  printf '[Effect-overview]\nBorderActivate=9\n[Effect-windowview]\nBorderActivateAll=9\n[ElectricBorders]\nTopLeft=None\n' >"$work/home/.config/kwinrc"
}

case $desktop in
  openbox) ((no_wm)) || start_session openbox --sm-disable --startup "'$report'" ;;
  xfce) start_session "$report" xfwm4 --compositor=on ;;
  kde-x11) kde_settings; start_session "$report" kwin_x11 ;;
  mate) start_session "$report" marco --composite --replace ;;
  cinnamon) start_session "$report" muffin --replace --x11 --sm-disable ;;
  sway)
    # sway refuses to run as root, and its Xwayland admits only sway's own user. In a
    # user namespace of its own, where root is an ordinary user (any uid but 0) that
    # cannot become root again, it runs, and X clients of the same user outside, the
    # tests among them, are admitted. Its output fills the screen 1:1. Windows asking to
    # be activated, as from a taskbar, get the focus rather than an urgency mark.
    printf 'xwayland enable\noutput X11-1 mode %s position 0 0\nfocus_on_window_activation focus\nexec %s\n' \
      "$size" "$report" >"$work/sway.conf"
    start_session env WLR_BACKENDS=x11 WLR_RENDERER=pixman WLR_X11_OUTPUTS=1 \
      unshare -U --map-user=1000 --map-group=1000 -- sway -c "$work/sway.conf"
    ;;
  kde-wayland)
    # The installed binary carries a file capability, which a container may refuse to
    # start; a copy carries none and runs the same.
    cp "$(command -v kwin_wayland)" "$work/kwin_wayland" || exit 1
    kde_settings
    start_session "$work/kwin_wayland" --x11-display "$host" --width "${size%x*}" \
      --height "${size#*x}" --socket wayland-porumin --xwayland "$report"
    ;;
  gnome)
    start_session env MUTTER_DEBUG_DUMMY_MODE_SPECS="$size" mutter --nested --wayland \
      --wayland-display=wayland-porumin -- "$report" \
      sh -c 'while kill -0 "$PPID" 2>/dev/null; do sleep 1; done'
    ;;
esac

# Compositors take the selection _NET_WM_CM_S0 once they draw the screen; xprop cannot
# ask who owns a selection, so a tiny client built here does.
if ((compositor)); then
  cc -O -o "$work/selection-owner" "$(dirname "$0")/lib/x-selection-owner.c" -lX11 || exit 1
fi

# Ready: the desktop has written down where its programs run, a window manager runs there
# (its check window names itself) and the compositor, if any, draws the screen.
window_manager_runs() {  # on display $1
  local id
  id=$(xprop -display "$1" -root _NET_SUPPORTING_WM_CHECK 2>/dev/null) || return 1
  id=${id##* }
  [[ $id == 0x* ]] && xprop -display "$1" -id "$id" _NET_SUPPORTING_WM_CHECK 2>/dev/null |
    grep -q "window id # $id"
}
desktop_ready() {
  local display authority
  { read -r display && read -r authority; } 2>/dev/null <"$work/ready" || return 1
  XAUTHORITY=$authority window_manager_runs "$display" &&
    { ((compositor == 0)) || DISPLAY=$host "$work/selection-owner" _NET_WM_CM_S0 >/dev/null; }
}
if [[ -n $session_pid ]]; then
  poll_until "$session_pid" desktop_ready ||
    fail desktop "$desktop did not come up on $host within $START_SECONDS s (no window" \
      "manager, compositor or Xwayland display)"
  mapfile -t found <"$work/ready"
  DISPLAY=${found[0]}
  vars=(XAUTHORITY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS SWAYSOCK)
  for i in "${!vars[@]}"; do
    if [[ -n ${found[i + 1]} ]]; then
      export "${vars[i]}=${found[i + 1]}"
    else
      unset "${vars[i]}"
    fi
  done
else
  DISPLAY=$host
fi
export DISPLAY HOST_DISPLAY=$host
[[ -z ${names[*]} ]] || export XDG_CURRENT_DESKTOP=${names[0]} XDG_SESSION_TYPE=${names[1]}
[[ ${names[1]-} != wayland ]] || export XDG_RUNTIME_DIR=$work/run

# The command runs in the background so that a signal reaches the traps at once (stop()
# sees cmd_pid); its standard input stays the caller's.
"$@" <&0 &
cmd_pid=$!
wait "$cmd_pid"
status=$?
cmd_pid=
exit "$status"
