#!/bin/bash
# with_audio.sh CMD [ARGS...]
# Runs one command against a private, throw-away PulseAudio server: every
# audio test (dahtx playback, dahrx live capture, the desktop application)
# is registered with ctest through this script.
#
# What CMD gets:
#   - a server with the null sink "cw_null" (48 kHz mono, default sink) and
#     the source "cw_rx" (the sink's monitor, default source): whatever is
#     played into cw_null can be recorded from cw_rx;
#   - PULSE_SERVER, PULSE_CLIENTCONFIG, PULSE_SINK=cw_null,
#     PULSE_SOURCE=cw_rx and ALSA_CONFIG_PATH (ALSA's default device is the
#     pulse plugin, so PortAudio's "default" device reaches the server);
#   - the caller's standard input, output, error and working directory.
# The server is already warm: a new recorder gets audio from its first
# milliseconds.
#
# Exit status: CMD's own; 1 (with a message on standard error) when the
# server could not be started; 128+N when this script is ended by signal N
# (SIGINT, SIGTERM, SIGHUP), after ending CMD. The server and its temporary
# directory are removed in every case except SIGKILL.
set -uo pipefail
set +m

here=$(cd "$(dirname "$0")" && pwd)
if [ $# -lt 1 ]; then
  echo "usage: with_audio.sh CMD [ARGS...]" >&2
  exit 1
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/cw-audio.XXXXXX") || exit 1
child=

trap '"$here/stop_audio.sh" "$dir"' EXIT
on_signal() {
  [ -n "$child" ] && kill -TERM "$child" 2>/dev/null && wait "$child"
  exit $((128 + $1))
}
trap 'on_signal 1' HUP
trap 'on_signal 2' INT
trap 'on_signal 15' TERM

if ! exports=$("$here/start_audio.sh" "$dir"); then
  echo "with_audio: the audio server did not start" >&2
  exit 1
fi
eval "$exports"

# In the background so a signal reaches the traps at once; <&0 keeps the
# caller's standard input, which a background job would otherwise lose.
"$@" <&0 &
child=$!
wait "$child"
status=$?
child=
exit $status
