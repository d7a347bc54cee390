#!/usr/bin/env bash
# Runs a command on a desktop of its own, started on a private Xvfb screen and stopped
# again, with everything it started, when the command ends, fails or is interrupted.
#
#   scripts/with-desktop.sh [--size WxH] DESKTOP <command...>
#
# DESKTOP is one of
#   xfce         Xfce's window manager xfwm4 with its compositor on
#   kde-x11      KDE Plasma's window manager on X11, kwin_x11 (compositing)
#   kde-wayland  KDE Plasma on Wayland: kwin_wayland nested in a window on the Xvfb
#                screen, drawing in software, X11 programs on its Xwayland display
#   mate         MATE's window manager marco with its compositor on
#   cinnamon     Cinnamon's window manager muffin on X11 (compositing)
#   sway         sway on Wayland: nested in a window on the Xvfb screen, drawing in
#                software, X11 programs on its Xwayland display
#   gnome        GNOME on Wayland: mutter with Xwayland (scripts/with-mutter.sh)
#
# The command runs with DISPLAY naming the display where X11 programs run on that
# desktop, HOST_DISPLAY naming the display whose screen shows what the desktop draws
# (the same display on X11 desktops; on Wayland ones the Xvfb screen the compositor is
# nested in: screen grabs, pointer and keys go there, as a person's do),
# XDG_CURRENT_DESKTOP and XDG_SESSION_TYPE as that desktop sets them for its programs,
# and DBUS_SESSION_BUS_ADDRESS naming the desktop's session bus (on sway also SWAYSOCK
# naming its command socket, for swaymsg). The desktop is --size
# big (default 1024x768); it fills the Xvfb screen exactly. The command's exit status is
# returned.
set -u

usage() {
  echo "usage: $0 [--size WxH] xfce|kde-x11|kde-wayland|mate|cinnamon|sway|gnome <command...>" >&2
  exit 2
}

size=1024x768
if [[ ${1-} == --size ]]; then
  [[ ${2-} =~ ^[0-9]+x[0-9]+$ ]] || usage
  size=$2
  shift 2
fi
[[ $# -ge 2 ]] || usage
desktop=$1
shift

# What each desktop calls itself to its programs, and the programs it takes.
case $desktop in
  xfce) names=(XFCE x11); tools=(xfwm4) packages=xfwm4 ;;
  kde-x11) names=(KDE x11); tools=(kwin_x11) packages="kwin-x11 kwin-style-breeze" ;;
  kde-wayland) names=(KDE wayland); tools=(kwin_wayland Xwayland) packages="kwin-wayland xwayland" ;;
  mate) names=(MATE x11); tools=(marco) packages="marco mate-settings-daemon-common" ;;
  cinnamon) names=(X-Cinnamon x11); tools=(muffin) packages="muffin cinnamon-settings-daemon" ;;
  sway) names=(sway wayland); tools=(sway swaymsg Xwayland unshare) packages="sway xwayland" ;;
  gnome)
    XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_TYPE=wayland \
      exec "$(dirname "$0")/with-mutter.sh" --size "$size" "$@"
    ;;
  *) usage ;;
esac

for tool in Xvfb dbus-run-session xdpyinfo xprop cc "${tools[@]}"; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$0: '$tool' not found; install the packages xvfb, dbus-daemon, x11-utils," \
      "build-essential, libx11-dev and $packages" >&2
    exit 127
  fi
done

POLL=0.05           # seconds between checks
START_TIMEOUT=200   # checks before giving up on Xvfb
START_SECONDS=60    # seconds before giving up on the desktop (kwin takes 5 even when idle)

work=$(mktemp -d "${TMPDIR:-/tmp}/with-desktop.XXXXXX") || exit 1
chmod 700 "$work"  # also the desktop's runtime folder, which must be private
xvfb_pid=
session_pid=
cmd_pid=

# Everything the desktop started stays in the session that setsid gave it (kwin's
# kglobalaccel5 and the session bus's other services outlive kwin itself): all of it is
# asked to end, then whatever still lingers is killed.
stop_session() {
  local i pids
  for ((i = 0; i < 100; i++)); do
    pids=$(ps -o pid= -s "$session_pid" 2>/dev/null)
    [[ -z $pids ]] && return
    # shellcheck disable=SC2086
    kill -TERM $pids 2>/dev/null
    sleep "$POLL"
  done
  pids=$(ps -o pid= -s "$session_pid" 2>/dev/null)
  # shellcheck disable=SC2086
  [[ -n $pids ]] && kill -KILL $pids 2>/dev/null
}

stop() {
  local pid
  [[ -n $cmd_pid ]] && kill -TERM "$cmd_pid" 2>/dev/null && wait "$cmd_pid" 2>/dev/null
  if [[ -n $session_pid ]]; then
    stop_session
    wait "$session_pid" 2>/dev/null
  fi
  if [[ -n $xvfb_pid ]]; then
    kill -TERM "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  rm -rf "$work"
}

. "$(dirname "$0")/lib/private-x.sh"
stop_on_exit

# Compositors take the selection _NET_WM_CM_S0 once they draw the screen; xprop cannot
# ask who owns a selection, so a tiny client built here does.
cc -O -o "$work/selection-owner" "$(dirname "$0")/lib/x-selection-owner.c" -lX11 || exit 1

# Another range than scripts/with-display.sh's and scripts/with-mutter.sh's, which may
# run at the same time. Composite for the compositors, GLX for xfwm4's.
start_xvfb 60 79 -screen 0 "${size}x24" +extension Composite +extension GLX || exit 1
host=$display

# The desktop's session: its own bus (whose address its first command writes down) and
# settings, caches and runtime files in the work folder, in a session of its own.
mkdir -p "$work/home" "$work/run"
chmod 700 "$work/run"
start_session() {
  DISPLAY=$host HOME=$work/home XDG_CONFIG_HOME=$work/home/.config \
    XDG_CACHE_HOME=$work/home/.cache XDG_DATA_HOME=$work/home/.local/share \
    XDG_RUNTIME_DIR=$work/run XDG_CURRENT_DESKTOP=${names[0]} XDG_SESSION_TYPE=${names[1]} \
    setsid dbus-run-session -- sh -c \
    'printf "%s\n" "$DBUS_SESSION_BUS_ADDRESS" >"$1.new" && mv "$1.new" "$1" && shift && exec "$@"' \
    sh "$work/bus" "$@" >"$work/desktop.log" 2>&1 &
  session_pid=$!
}

window_manager_runs() {  # on display $1
  local id
  id=$(xprop -display "$1" -root _NET_SUPPORTING_WM_CHECK 2>/dev/null) || return 1
  id=${id##* }
  [[ $id == 0x* ]] && xprop -display "$1" -id "$id" _NET_SUPPORTING_WM_CHECK 2>/dev/null |
    grep -q "window id # $id"
}
compositor_runs() { DISPLAY=$1 "$work/selection-owner" _NET_WM_CM_S0 >/dev/null; }
x11_desktop_ready() {
  [[ -s $work/bus ]] && window_manager_runs "$host" && compositor_runs "$host"
}

# kwin_wayland and sway start the program given to them once their Xwayland display is
# up, with DISPLAY and XAUTHORITY naming it: that program writes them down and ends (the
# desktop runs on without it; a program waiting on would outlive the desktop's session,
# which the desktop does not start it in).
report=$work/report-display
cat >"$report" <<EOF
#!/bin/sh
printf '%s\n%s\n%s\n' "\$DISPLAY" "\${XAUTHORITY-}" "\${WAYLAND_DISPLAY-}" >"$work/ready.new" &&
  mv "$work/ready.new" "$work/ready"
EOF
chmod +x "$report"
wayland_desktop_ready() {
  [[ -s $work/bus && -s $work/ready ]] || return 1
  XAUTHORITY=$(sed -n 2p "$work/ready") display_answers "$(sed -n 1p "$work/ready")" &&
    XAUTHORITY=$(sed -n 2p "$work/ready") window_manager_runs "$(sed -n 1p "$work/ready")"
}

# Waits until "$@" succeeds while the desktop's session runs; fails on its end or when
# START_SECONDS have passed (a check itself can take a while on a busy machine).
poll_desktop() {
  local deadline=$((SECONDS + START_SECONDS))
  while ((SECONDS < deadline)); do
    "$@" && return 0
    kill -0 "$session_pid" 2>/dev/null || return 1
    sleep "$POLL"
  done
  return 1
}

# Plasma's top-left screen corner (it shows all windows) takes the clicks within 36 pixels
# of it, where the clock starts, whatever window is there: the corner is turned off.
kde_settings() {
  mkdir -p "$work/home/.config"
  printf '[Effect-overview]\nBorderActivate=9\n[Effect-windowview]\nBorderActivateAll=9\n[ElectricBorders]\nTopLeft=None\n' >"$work/home/.config/kwinrc"
}

ready=x11_desktop_ready
case $desktop in
  xfce) start_session xfwm4 --compositor=on ;;
  kde-x11) kde_settings; start_session kwin_x11 ;;
  mate) start_session marco --composite --replace ;;
  cinnamon) start_session muffin --replace --x11 --sm-disable ;;
  sway)
    # sway refuses to run as root, and its Xwayland admits only sway's own user. In a
    # user namespace of its own, where root is an ordinary user (any uid but 0) that
    # cannot become root again, it runs, and X clients of the same user outside, the
    # tests among them, are admitted. Its output fills the Xvfb screen 1:1. Its Xwayland
    # takes the first free display number from :0 up, which its first command writes
    # down, as kwin's does. Windows asking to be activated, as from a taskbar, get the
    # focus rather than an urgency mark.
    printf 'xwayland enable\noutput X11-1 mode %s position 0 0\nfocus_on_window_activation focus\nexec %s\n' \
      "$size" "$report" >"$work/sway.conf"
    start_session env WLR_BACKENDS=x11 WLR_RENDERER=pixman WLR_X11_OUTPUTS=1 \
      unshare -U --map-user=1000 --map-group=1000 -- sway -c "$work/sway.conf"
    ready=wayland_desktop_ready
    ;;
  kde-wayland)
    # The installed binary carries a file capability, which a container may refuse to
    # start; a copy carries none and runs the same.
    cp "$(command -v kwin_wayland)" "$work/kwin_wayland" || exit 1
    kde_settings
    start_session "$work/kwin_wayland" --x11-display "$host" --width "${size%x*}" \
      --height "${size#*x}" --socket wayland-porumin --xwayland "$report"
    ready=wayland_desktop_ready
    ;;
esac
if ! poll_desktop "$ready"; then
  echo "$0: $desktop did not come up on $host within $START_SECONDS s (no window manager," \
    "compositor or Xwayland display)" >&2
  sed 's/^/  desktop: /' "$work/desktop.log" >&2
  exit 1
fi

export HOST_DISPLAY=$host DISPLAY=$host
export XDG_CURRENT_DESKTOP=${names[0]} XDG_SESSION_TYPE=${names[1]}
DBUS_SESSION_BUS_ADDRESS=$(cat "$work/bus")
export DBUS_SESSION_BUS_ADDRESS
if [[ $desktop == kde-wayland || $desktop == sway ]]; then
  DISPLAY=$(sed -n 1p "$work/ready")
  XAUTHORITY=$(sed -n 2p "$work/ready")
  WAYLAND_DISPLAY=$(sed -n 3p "$work/ready")
  export DISPLAY XAUTHORITY WAYLAND_DISPLAY XDG_RUNTIME_DIR=$work/run
fi
if [[ $desktop == sway ]]; then
  unset XAUTHORITY  # its Xwayland asks for none
  SWAYSOCK=$(printf '%s\n' "$work"/run/sway-ipc.*.sock | head -n 1)
  export SWAYSOCK
fi

run_command "$@"
