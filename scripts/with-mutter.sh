#!/usr/bin/env bash
# Runs a command on a GNOME-on-Wayland desktop of its own: GNOME's compositor (mutter) as a
# Wayland display server with Xwayland, nested in a window on a private Xvfb screen. All
# of it is stopped again when the command ends, fails or is interrupted.
#
#   scripts/with-mutter.sh [--size WxH] [--in-window] <command...>
#
# --in-window: nest in a window on the caller's display ($DISPLAY) instead, to watch it.
#
# The command runs with DISPLAY naming mutter's Xwayland display (where X11 programs such
# as the clock run, as they do under GNOME on Wayland), WAYLAND_DISPLAY naming its Wayland
# socket and HOST_DISPLAY naming the display whose screen shows what mutter draws: for
# screen grabs, and pointer and keys that go through the compositor, as a person's do.
# XAUTHORITY names the file that admits clients to the Xwayland display. The desktop is
# --size big (default 1024x768); on the private screen it fills the screen exactly.
# The command's exit status is returned.
set -u

usage() {
  echo "usage: $0 [--size WxH] [--in-window] <command...>" >&2
  exit 2
}

size=1024x768
in_window=0
while [[ $# -gt 0 ]]; do
  case $1 in
    --size)
      [[ ${2-} =~ ^[0-9]+x[0-9]+$ ]] || usage
      size=$2
      shift 2
      ;;
    --in-window)
      in_window=1
      shift
      ;;
    *) break ;;
  esac
done
[[ $# -gt 0 ]] || usage

for tool in Xvfb mutter Xwayland dbus-run-session xdpyinfo; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$0: '$tool' not found; install the packages xvfb, mutter, xwayland, dbus-daemon and x11-utils" >&2
    exit 127
  fi
done

POLL=0.05           # seconds between checks
START_TIMEOUT=600   # checks before giving up (30 s: mutter and Xwayland start slowly under load)

work=$(mktemp -d "${TMPDIR:-/tmp}/with-mutter.XXXXXX") || exit 1
chmod 700 "$work"  # Wayland wants a private runtime folder
ready=$work/desktop.env
xvfb_pid=
mutter_pid=
cmd_pid=

stop() {
  local pid i
  [[ -n $cmd_pid ]] && kill -TERM "$cmd_pid" 2>/dev/null
  if [[ -n $mutter_pid ]]; then
    # mutter ends, and tidies up its displays' lock files and sockets, once the command it
    # started has ended; whatever is left of its process group after that is ended too.
    [[ -s $ready ]] && kill -TERM "$(sed -n 4p "$ready")" 2>/dev/null
    for ((i = 0; i < START_TIMEOUT; i++)); do
      kill -0 "$mutter_pid" 2>/dev/null || break
      sleep "$POLL"
    done
    kill -TERM -- "-$mutter_pid" 2>/dev/null
  fi
  [[ -n $xvfb_pid ]] && kill -TERM "$xvfb_pid" 2>/dev/null
  for pid in $cmd_pid $mutter_pid $xvfb_pid; do
    wait "$pid" 2>/dev/null
  done
  rm -rf "$work"
}

. "$(dirname "$0")/lib/private-x.sh"
stop_on_exit

# The host screen: the caller's display with --in-window, else a private Xvfb (another
# range than scripts/with-display.sh's, which may run at the same time) just big enough
# for the nested desktop.
host=
if [[ $in_window == 1 ]]; then
  host=${DISPLAY-}
  if [[ -z $host ]] || ! display_answers "$host"; then
    echo "$0: --in-window needs a display that answers in \$DISPLAY" >&2
    exit 1
  fi
else
  start_xvfb 80 89 -screen 0 "${size}x24" || exit 1
  host=$display
fi

# mutter picks its Xwayland display number itself and hands it, with the authority file
# that admits clients there, to the command it starts: that command writes them down with
# its process id, then waits as long as mutter runs. mutter's session bus, settings and
# runtime files stay in the work folder.
mkdir -p "$work/home"
DISPLAY=$host XDG_RUNTIME_DIR=$work HOME=$work/home XDG_CONFIG_HOME=$work/home/.config \
  XDG_CACHE_HOME=$work/home/.cache MUTTER_DEBUG_DUMMY_MODE_SPECS=$size \
  setsid dbus-run-session -- mutter --nested --wayland --wayland-display=wayland-porumin -- \
  sh -c 'printf "%s\n%s\n%s\n%s\n" "$DISPLAY" "$WAYLAND_DISPLAY" "${XAUTHORITY-}" "$$" >"$1.new" &&
         mv "$1.new" "$1" && while kill -0 "$PPID" 2>/dev/null; do sleep 1; done' \
    sh "$ready" >"$work/mutter.log" 2>&1 &
mutter_pid=$!

desktop_ready() {
  [[ -s $ready ]] || return 1
  local display
  display=$(sed -n 1p "$ready")
  XAUTHORITY=$(sed -n 3p "$ready") display_answers "$display" &&
    XAUTHORITY=$(sed -n 3p "$ready") xprop -display "$display" -root _NET_SUPPORTING_WM_CHECK \
      2>/dev/null | grep -q 'window id'
}
if ! poll_until "$mutter_pid" desktop_ready; then
  echo "$0: mutter did not start on $host" >&2
  sed 's/^/  mutter: /' "$work/mutter.log" >&2
  exit 1
fi

export HOST_DISPLAY=$host
DISPLAY=$(sed -n 1p "$ready")
WAYLAND_DISPLAY=$(sed -n 2p "$ready")
XAUTHORITY=$(sed -n 3p "$ready")
export DISPLAY WAYLAND_DISPLAY XAUTHORITY
export XDG_RUNTIME_DIR=$work  # where the Wayland socket is

run_command "$@"
