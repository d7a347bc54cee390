#!/usr/bin/env bash
# The whole clock's footprint on a private display: CPU per tick (kernel accounting of all
# threads) of the clock and of what it makes the desktop do for it, the X server and the
# window manager; peak resident memory, time to the first frame, and memory after a run
# ten times as long. For comparison, the same three figures for a bare X client doing the
# least a shaped clock of five frames a second must (wake, new outline, one picture put)
# on the same display: what the machine itself charges for that; and for the same client
# giving its window the clock's own pose outlines (130 to 190 rectangles, against two):
# what the outline alone costs. The ratios of the clock's figures to the bare client's
# hold on a noisy machine where the microseconds do not.
#   bench/footprint/footprint.sh [TICKS]      (default 100 ticks = 20 s, then 1000 ticks)
#   ROUNDS=n: measure the clock and the bare clients n times each, taking turns (default 2)
#   LONG=0: skip the long run (memory after ten times as many ticks)
#   COMPOSITOR=picom: with picom (xrender, shadows) drawing the screen, and its CPU per tick
set -euo pipefail
cd "$(dirname "$0")/../.."
ticks=${1:-100}
build=${BUILD:-build}
[ -x "$build/porumin-clock" ] && [ -x "$build/bench/firstframe" ] && [ -x "$build/bench/baseline" ] ||
  scripts/build.sh "$build"

exec scripts/with-desktop.sh openbox bash -c '
  set -euo pipefail
  build=$1 ticks=$2 rounds=$3 long=$4
  work=$(mktemp -d); trap "rm -rf $work" EXIT; cd "$work"
  secs=$(echo "$ticks * 0.2" | bc -l)

  # The X server of this display (its lock file names it) and the window manager on it.
  n=${DISPLAY#:}; n=${n%%.*}
  xserver=$(tr -dc 0-9 < "/tmp/.X$n-lock")
  wm=
  for p in $(pgrep -x openbox || true); do
    tr "\0" "\n" < "/proc/$p/environ" 2>/dev/null | grep -qx "DISPLAY=$DISPLAY" && wm=$p
  done
  [ -n "$xserver" ] && [ -n "$wm" ] || { echo "footprint: no X server or window manager found for $DISPLAY" >&2; exit 1; }
  comp=
  if [ -n "$5" ]; then
    printf "backend = \"xrender\";\nshadow = true;\nfading = false;\nvsync = false;\n" > "$work/comp.conf"
    "$5" --config "$work/comp.conf" 2>"$work/comp.log" & comp=$!
    sleep 2  # until it has taken the screen
  fi

  # CPU nanoseconds of all threads of each pid given, summed per pid.
  cpu() { for p; do cat /proc/$p/task/*/schedstat | awk "{s+=\$1} END {printf \"%d \", s}"; done; echo; }
  # Measures pid $1 with the X server and the window manager over the interval: prints
  # µs per tick of the three.
  # µs per tick of the three, and of the compositor when one runs (else 0).
  measure() {
    local a b
    read -r -a a < <(cpu "$1" "$xserver" "$wm" $comp)
    sleep "$secs"
    read -r -a b < <(cpu "$1" "$xserver" "$wm" $comp)
    echo $(( (b[0] - a[0]) / ticks / 1000 )) $(( (b[1] - a[1]) / ticks / 1000 )) $(( (b[2] - a[2]) / ticks / 1000 )) \
      $(( (${b[3]:-0} - ${a[3]:-0}) / ticks / 1000 ))
  }

  clk=(0 0 0) bare=(0 0 0) same=(0 0 0) cc=(0 0 0)
  for ((r = 1; r <= rounds; r++)); do
    read -r pid s f < <("$OLDPWD/$build/bench/firstframe" "$OLDPWD/$build/porumin-clock")
    if [ "$r" = 1 ]; then shown=$s first=$f; fi
    sleep 1
    read -r c x w k < <(measure "$pid")
    echo "round $r, clock:       clock $c µs, X server $x µs, window manager $w µs, compositor $k µs per tick" >&2
    cc[0]=$((cc[0] + k))
    clk=($((clk[0] + c)) $((clk[1] + x)) $((clk[2] + w)))
    if [ "$r" = "$rounds" ]; then
      hwm=$(awk "/VmHWM/ {print \$2}" /proc/$pid/status)
      rss1=$(awk "/VmRSS/ {print \$2}" /proc/$pid/status)
      if [ "$long" != 0 ]; then
        sleep "$(echo "$secs * 9" | bc -l)"
        rss10=$(awk "/VmRSS/ {print \$2}" /proc/$pid/status)
      fi
    fi
    kill "$pid"; sleep 0.5

    "$OLDPWD/$build/bench/baseline" & base=$!
    sleep 1
    read -r c x w k < <(measure "$base")
    echo "round $r, bare client: client $c µs, X server $x µs, window manager $w µs, compositor $k µs per tick" >&2
    cc[1]=$((cc[1] + k))
    bare=($((bare[0] + c)) $((bare[1] + x)) $((bare[2] + w)))
    kill "$base"; wait "$base" 2>/dev/null || true; sleep 0.5

    "$OLDPWD/$build/bench/baseline" --clock-outlines & base=$!
    sleep 1
    read -r c x w k < <(measure "$base")
    echo "round $r, bare client with the clock outlines: client $c µs, X server $x µs, window manager $w µs, compositor $k µs per tick" >&2
    cc[2]=$((cc[2] + k))
    same=($((same[0] + c)) $((same[1] + x)) $((same[2] + w)))
    kill "$base"; wait "$base" 2>/dev/null || true; sleep 0.5
  done
  ratio() { echo "scale=2; $1 / $2" | bc -l | sed "s/^\./0./"; }
  row() {
    printf "  %-22s %6d µs %6d µs %5s %6d µs %5s\n" "$1" $(( $2 / rounds )) $(( $3 / rounds )) \
      "$(ratio "$2" "$3")" $(( $4 / rounds )) "$(ratio "$2" "$4")"
  }
  tc=$((clk[0] + clk[1] + clk[2])) tb=$((bare[0] + bare[1] + bare[2])) ts=$((same[0] + same[1] + same[2]))
  echo "window on the display:        ${shown} ms after start"
  echo "first frame with the hands:   ${first} ms after start (the first tick comes at 200 ms)"
  echo "CPU per tick over $ticks ticks, mean of $rounds rounds; ratio: the clock over the bare client,"
  echo "the plain one (two-rectangle outlines) and the one with the pose outlines of the clock"
  echo "                           clock      plain  ratio   outlines  ratio"
  row "the program itself" "${clk[0]}" "${bare[0]}" "${same[0]}"
  row "the X server for it" "${clk[1]}" "${bare[1]}" "${same[1]}"
  row "the window manager" "${clk[2]}" "${bare[2]}" "${same[2]}"
  row "all three" "$tc" "$tb" "$ts"
  if [ -n "$comp" ]; then
    row "the compositor" "${cc[0]}" "${cc[1]}" "${cc[2]}"
    if ! kill "$comp" 2>/dev/null; then
      echo "the compositor ended before the last round (its figures count as 0 from then on):"
      tail -n 5 "$work/comp.log"
    fi
  fi
  echo "peak resident memory:         ${hwm} kB"
  if [ "$long" != 0 ]; then
    echo "resident after $ticks ticks:     ${rss1} kB; after $((ticks * 10)) ticks: ${rss10} kB"
  else
    echo "resident after $ticks ticks:     ${rss1} kB"
  fi
' _ "$build" "$ticks" "${ROUNDS:-2}" "${LONG:-1}" "${COMPOSITOR:-}"
