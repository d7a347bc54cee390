#!/usr/bin/env bash
# Runs a command on a private X display: Xvfb plus the openbox window manager,
# both stopped again when the command ends, fails or is interrupted.
#
#   scripts/with-display.sh [--if-needed] [--dpi N] [--no-wm] <command...>
#
# --if-needed: when $DISPLAY already names a display that answers, run the
#              command there instead of starting a private one.
# --dpi N:     a high-resolution desktop: the server says N dots per inch and so
#              does the desktop's font setting (Xft.dpi), as a scaled desktop sets it.
# --no-wm:     no window manager: the command brings its own (or does without).
# The command's exit status is returned.
set -u

usage() {
  echo "usage: $0 [--if-needed] [--dpi N] [--no-wm] <command...>" >&2
  exit 2
}

if_needed=0
dpi=
no_wm=0
while [[ $# -gt 0 ]]; do
  case $1 in
    --if-needed) if_needed=1; shift ;;
    --dpi) [[ ${2-} =~ ^[0-9]+$ ]] || usage; dpi=$2; shift 2 ;;
    --no-wm) no_wm=1; shift ;;
    *) break ;;
  esac
done
[[ $# -gt 0 ]] || usage

for tool in Xvfb openbox xdpyinfo xprop; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$0: '$tool' not found; install the packages xvfb, openbox and x11-utils" >&2
    exit 127
  fi
done

if [[ $if_needed == 1 && -n ${DISPLAY-} ]] && xdpyinfo >/dev/null 2>&1; then
  exec "$@"
fi

POLL=0.05           # seconds between checks
START_TIMEOUT=200   # checks before giving up (10 s)

work=$(mktemp -d "${TMPDIR:-/tmp}/with-display.XXXXXX") || exit 1
xvfb_pid=
wm_pid=
cmd_pid=

stop() {
  local pid
  for pid in $cmd_pid $wm_pid $xvfb_pid; do
    kill -TERM "$pid" 2>/dev/null
  done
  for pid in $cmd_pid $wm_pid $xvfb_pid; do
    wait "$pid" 2>/dev/null
  done
  rm -rf "$work"
}

. "$(dirname "$0")/lib/private-x.sh"
stop_on_exit

# openbox runs its --startup command once it has set itself up, just before it starts
# handling events; a window mapped earlier than that can go unmanaged.
wm_ready() {
  [[ -e $work/wm-ready ]] &&
    xprop -display "$1" -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}

start_xvfb 90 99 -screen 0 1280x1024x24 ${dpi:+-dpi "$dpi"} || exit 1
export DISPLAY=$display
if [[ -n $dpi ]]; then
  printf -v resources 'Xft.dpi:\t%s\n' "$dpi"
  xprop -root -format RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "$resources"
fi

[[ $no_wm == 1 ]] && run_command "$@"

# openbox keeps its session and cache files out of the caller's home.
mkdir -p "$work/home"
HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache \
  openbox --sm-disable --startup "touch '$work/wm-ready'" >"$work/openbox.log" 2>&1 &
wm_pid=$!
if ! poll_until "$wm_pid" wm_ready "$display"; then
  echo "$0: openbox did not start on $display" >&2
  sed 's/^/  openbox: /' "$work/openbox.log" >&2
  exit 1
fi

run_command "$@"
