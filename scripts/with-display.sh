#!/usr/bin/env bash
# Runs a command on a private X display: Xvfb plus the openbox window manager,
# both stopped again when the command ends, fails or is interrupted.
#
#   scripts/with-display.sh [--if-needed] [--dpi N] <command...>
#
# --if-needed: when $DISPLAY already names a display that answers, run the
#              command there instead of starting a private one.
# --dpi N:     a high-resolution desktop: the server says N dots per inch and so
#              does the desktop's font setting (Xft.dpi), as a scaled desktop sets it.
# The command's exit status is returned.
set -u

usage() {
  echo "usage: $0 [--if-needed] [--dpi N] <command...>" >&2
  exit 2
}

if_needed=0
dpi=
while [[ $# -gt 0 ]]; do
  case $1 in
    --if-needed) if_needed=1; shift ;;
    --dpi) [[ ${2-} =~ ^[0-9]+$ ]] || usage; dpi=$2; shift 2 ;;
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

on_signal() {
  trap - EXIT
  stop
  exit "$1"
}

trap stop EXIT
trap 'on_signal 130' INT
trap 'on_signal 143' TERM
trap 'on_signal 129' HUP

# Wait until "$@" succeeds while the process $1 is alive; fails on timeout or death.
poll_until() {
  local pid=$1 i
  shift
  for ((i = 0; i < START_TIMEOUT; i++)); do
    "$@" && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep "$POLL"
  done
  return 1
}

display_answers() { xdpyinfo -display "$1" >/dev/null 2>&1; }

# Ours, not another run's that won the same number: the lock file names our server.
own_display_answers() {
  [[ $(tr -dc 0-9 2>/dev/null <"/tmp/.X$1-lock") == "$xvfb_pid" ]] && display_answers ":$1"
}

# openbox runs its --startup command once it has set itself up, just before it starts
# handling events; a window mapped earlier than that can go unmanaged.
wm_ready() {
  [[ -e $work/wm-ready ]] &&
    xprop -display "$1" -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}

# A display number is free when neither its lock file nor its socket exists;
# Xvfb itself refuses a taken one, which covers a race with another run.
display=
for n in {90..99}; do
  [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] && continue
  Xvfb ":$n" -nolisten tcp -noreset -screen 0 1280x1024x24 ${dpi:+-dpi "$dpi"} >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  if poll_until "$xvfb_pid" own_display_answers "$n"; then
    display=:$n
    break
  fi
  kill -TERM "$xvfb_pid" 2>/dev/null
  wait "$xvfb_pid" 2>/dev/null
  xvfb_pid=
done
if [[ -z $display ]]; then
  echo "$0: could not start Xvfb on any of :90 to :99" >&2
  [[ -s $work/xvfb.log ]] && sed 's/^/  Xvfb: /' "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=$display
if [[ -n $dpi ]]; then
  printf -v resources 'Xft.dpi:\t%s\n' "$dpi"
  xprop -root -format RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "$resources"
fi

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

# The command runs in the background so that a signal reaches the trap at once;
# its standard input stays the caller's.
"$@" <&0 &
cmd_pid=$!
wait "$cmd_pid"
status=$?
cmd_pid=
exit "$status"
