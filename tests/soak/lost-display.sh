#!/usr/bin/env bash
# The X server goes away under the running clock. The clock must say so in one line on
# stderr, end with a non-zero status, and leave the state file exactly as it was, with
# nothing beside it. Tried while it ticks (the server stopped) and while an error box
# waits for a click (the server killed).
#
#   tests/soak/lost-display.sh path/to/porumin-clock
# Starts X servers of its own; needs Xvfb, xwininfo and xdpyinfo (packages xvfb, x11-utils).
set -u

clock=${1:?usage: $0 path/to/porumin-clock}
clock=$(realpath "$clock")
for tool in Xvfb xwininfo xdpyinfo; do
  command -v "$tool" >/dev/null || { echo "$0: '$tool' not found" >&2; exit 127; }
done

expected='porumin-clock: the connection to the X display was lost'
work=$(mktemp -d "${TMPDIR:-/tmp}/lost-display.XXXXXX") || exit 1
xvfb_pid=
clock_pid=
cleanup() {
  [[ -n $clock_pid ]] && kill -KILL "$clock_pid" 2>/dev/null
  [[ -n $xvfb_pid ]] && kill -KILL "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Polls "$@" every 50 ms until it succeeds or $1 seconds have passed by the clock: on a
# busy machine each check itself takes time, so the checks are not counted.
wait_for() {
  local deadline=$((${EPOCHREALTIME/./} + $1 * 1000000))
  shift
  until "$@"; do
    ((${EPOCHREALTIME/./} < deadline)) || return 1
    sleep 0.05
  done
}

display_named() { [[ -s $work/display ]]; }
# The server answers a client: only then is the clock started on it.
display_answers() { xdpyinfo -display ":$(cat "$work/display")" >/dev/null 2>&1; }
# A window titled as the clock whose xwininfo line also matches $window_pattern.
window_shown() {
  xwininfo -display ":$(cat "$work/display")" -root -tree 2>/dev/null |
    grep '"ぽるみん時計"' | grep -q -- "$window_pattern"
}
clock_ended() { ! kill -0 "$clock_pid" 2>/dev/null; }
window_shown_or_clock_ended() { window_shown || clock_ended; }

passed=0
failed=0
fail() {
  echo "FAIL [$name]: $*" >&2
  ok=0
}
# A case that cannot go on: what it started goes, and it counts as failed.
abandon() {
  [[ -n $clock_pid ]] && kill -KILL "$clock_pid" 2>/dev/null && wait "$clock_pid" 2>/dev/null
  [[ -n $xvfb_pid ]] && kill -KILL "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  clock_pid=
  xvfb_pid=
  failed=$((failed + 1))
}

# run_case NAME STATE-FILE-BYTES SIGNAL WINDOW-PATTERN
run_case() {
  name=$1
  local state=$2 signal=$3 dir=$work/$1
  window_pattern=$4
  ok=1
  mkdir -p "$dir"
  printf '%b' "$state" >"$dir/Clock.in"
  cp "$dir/Clock.in" "$work/$name.before"
  local listing_before
  listing_before=$(ls -A "$dir")

  : >"$work/display"
  Xvfb -displayfd 3 -nolisten tcp -screen 0 800x600x24 3>"$work/display" >"$work/$name.xvfb" 2>&1 &
  xvfb_pid=$!
  if ! wait_for 10 display_named || ! wait_for 10 display_answers; then
    fail "Xvfb did not start"
    abandon
    return
  fi
  (cd "$dir" && DISPLAY=":$(cat "$work/display")" exec "$clock") >"$work/$name.out" 2>"$work/$name.err" &
  clock_pid=$!
  if ! wait_for 30 window_shown_or_clock_ended || clock_ended; then
    fail "no window like $window_pattern appeared"
    sed 's/^/  stderr: /' "$work/$name.err" >&2
    abandon
    return
  fi
  sleep 0.5  # a few ticks (or the box's own loop) run before the server goes

  kill "-$signal" "$xvfb_pid"
  wait "$xvfb_pid" 2>/dev/null
  # A killed server leaves its lock and socket behind; the lock names its process.
  local n
  n=$(cat "$work/display")
  if [[ $(tr -dc 0-9 2>/dev/null <"/tmp/.X$n-lock") == "$xvfb_pid" ]]; then
    rm -f "/tmp/.X$n-lock" "/tmp/.X11-unix/X$n"
  fi
  xvfb_pid=
  if ! wait_for 10 clock_ended; then
    fail "the clock still runs 10 s after the display went away"
    abandon
    return
  fi
  wait "$clock_pid"
  local status=$?
  clock_pid=

  [[ $status -ne 0 ]] || fail "exit status 0"
  [[ $status -lt 128 ]] || fail "ended by signal $((status - 128)), not by its own exit"
  local err
  err=$(cat "$work/$name.err")
  [[ $err == "$expected" ]] || fail "stderr is not the one line expected:
$(sed 's/^/  | /' "$work/$name.err")"
  cmp -s "$dir/Clock.in" "$work/$name.before" || fail "Clock.in changed"
  [[ $(ls -A "$dir") == "$listing_before" ]] || fail "files appeared: $(ls -A "$dir" | tr '\n' ' ')"
  if [[ $ok == 1 ]]; then
    echo "ok [$name]: exit status $status, stderr: $err"
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
  fi
}

# The clock window itself; the error box, which has the title as its caption.
run_case "server stopped while the clock ticks" '1\r\n40\r\n30\r\n' TERM '"porumin-clock".*229x256'
run_case "server killed while an error box is open" '0\r\nabc\r\n30\r\n' KILL '"FLTK"'

echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
