#!/bin/bash
# stop_audio.sh DIR
# Stops what start_audio.sh started in DIR and removes DIR. Only the two
# recorded pids are signalled, and only while /proc shows they are still the
# processes started there; DIR is removed only if start_audio.sh made it.
set -uo pipefail

dir=${1:?usage: stop_audio.sh DIR}
[ -d "$dir" ] || exit 0
dir=$(cd "$dir" && pwd)

# A process that has exited but was not reaped (its parent is an init that
# does not wait) still answers kill -0; it counts as gone.
running() {
  local state
  state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || return 1
  [ -n "$state" ] && [ "$state" != Z ]
}

stop_pid() {  # pid file, text the process's command line must contain
  local pid_file=$1 marker=$2 pid
  [ -f "$pid_file" ] || return 0
  pid=$(cat "$pid_file")
  if [ -r "/proc/$pid/cmdline" ] && tr '\0' ' ' <"/proc/$pid/cmdline" | grep -qF -- "$marker"; then
    kill -TERM "$pid" 2>/dev/null
    for _ in $(seq 50); do
      running "$pid" || return 0
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null
  fi
  return 0
}

# Server first: the pin then ends on its own as its connection drops, where
# a signalled pin takes about a second to drain.
stop_pid "$dir/pulse.pid" "-F $dir/server.pa"
stop_pid "$dir/pin.pid" "pin:$dir"
if [ -f "$dir/server.pa" ]; then
  rm -rf -- "$dir"
else
  echo "stop_audio: $dir was not made by start_audio.sh; left in place" >&2
fi
