# Starting a private X server, and what the scripts that run a command on one share:
# scripts/with-display.sh, with-mutter.sh and with-desktop.sh (sourced). The caller sets
# POLL (seconds between checks), START_TIMEOUT (checks before giving up) and work (a
# folder for the server's log), and stops xvfb_pid when it is done.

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

# Starts Xvfb with the further arguments on the first free display number from $1 to $2
# and sets xvfb_pid and display (":n"); says why and fails when none would start. A
# number is free when neither its lock file nor its socket exists; Xvfb itself refuses a
# taken one, which covers a race with another run.
start_xvfb() {
  local first=$1 last=$2 n
  shift 2
  display=
  for ((n = first; n <= last; n++)); do
    [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] && continue
    Xvfb ":$n" -nolisten tcp -noreset "$@" >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    if poll_until "$xvfb_pid" own_display_answers "$n"; then
      display=:$n
      return 0
    fi
    kill -TERM "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
    xvfb_pid=
  done
  echo "$0: could not start Xvfb on any of :$first to :$last" >&2
  [[ -s $work/xvfb.log ]] && sed 's/^/  Xvfb: /' "$work/xvfb.log" >&2
  return 1
}

# Calls the caller's stop() when the script ends, also on an interrupt, a hang-up or a
# request to terminate, which then end it with the shell's status for that signal.
on_signal() {
  trap - EXIT
  stop
  exit "$1"
}
stop_on_exit() {
  trap stop EXIT
  trap 'on_signal 130' INT
  trap 'on_signal 143' TERM
  trap 'on_signal 129' HUP
}

# Runs the command and ends the script with its status. It runs in the background so
# that a signal reaches the traps at once (stop() sees cmd_pid); its standard input
# stays the caller's.
run_command() {
  "$@" <&0 &
  cmd_pid=$!
  wait "$cmd_pid"
  local status=$?
  cmd_pid=
  exit "$status"
}
