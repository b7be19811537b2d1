#!/bin/bash
# start_audio.sh DIR
# Starts a private PulseAudio server whose files all live in DIR (created if
# needed), for audio tests on machines without a sound card. Works as root.
#   sink   cw_null  null sink, 48 kHz mono, the default sink
#   source cw_rx    the sink's monitor remapped to a plain source, the default
#                   source (Qt Multimedia lists no monitor sources)
# On success prints shell exports on standard output, for eval:
#   PULSE_SERVER PULSE_CLIENTCONFIG PULSE_SINK PULSE_SOURCE ALSA_CONFIG_PATH
# Messages go to standard error. Exit status 1 when the server did not come
# up or never delivered audio; call stop_audio.sh DIR afterwards either way.
set -euo pipefail
set +m  # without job control setsid execs in place, so $! is the server itself

dir=${1:?usage: start_audio.sh DIR}
mkdir -p "$dir/run"
chmod 700 "$dir" "$dir/run"
dir=$(cd "$dir" && pwd)

export PULSE_SERVER="unix:$dir/native"
export PULSE_CLIENTCONFIG="$dir/client.conf"
export ALSA_CONFIG_PATH="$dir/asound.conf"

cat >"$dir/server.pa" <<CONF
load-module module-native-protocol-unix auth-anonymous=1 socket=$dir/native
load-module module-null-sink sink_name=cw_null rate=48000 channels=1 sink_properties=device.description=CW_Null
load-module module-remap-source master=cw_null.monitor source_name=cw_rx source_properties=device.description=CW_RX
set-default-sink cw_null
set-default-source cw_rx
CONF

# The cookie is never checked (anonymous auth); having one stops client warnings.
head -c 256 /dev/urandom >"$dir/cookie"
cat >"$dir/client.conf" <<CONF
default-server = unix:$dir/native
autospawn = no
cookie-file = $dir/cookie
CONF

# ALSA clients (PortAudio, sox) see only the pulse plugin: no probing of
# absent cards and their screens of errors.
cat >"$dir/asound.conf" <<CONF
pcm.!default { type pulse }
ctl.!default { type pulse }
pcm.pulse { type pulse }
ctl.pulse { type pulse }
CONF

# -n -F: our script instead of the system default.pa. HOME and XDG_* inside
# DIR keep the server from reading or writing anything of the user's.
env HOME="$dir" XDG_RUNTIME_DIR="$dir/run" XDG_CONFIG_HOME="$dir/config" \
    XDG_STATE_HOME="$dir/state" XDG_CACHE_HOME="$dir/cache" \
  setsid pulseaudio -n -F "$dir/server.pa" --daemonize=no --exit-idle-time=-1 \
    --disallow-exit=yes --use-pid-file=no --log-target=stderr --log-level=notice \
    </dev/null >>"$dir/pulse.log" 2>&1 &
echo $! >"$dir/pulse.pid"

up=0
for _ in $(seq 100); do
  if pactl info >/dev/null 2>&1; then up=1; break; fi
  kill -0 "$(cat "$dir/pulse.pid")" 2>/dev/null || break
  sleep 0.1
done
if [ $up != 1 ]; then
  echo "start_audio: pulseaudio did not come up; its log:" >&2
  cat "$dir/pulse.log" >&2
  exit 1
fi

# An idle null sink renders in 2 s blocks, so a new recorder would lose up to
# 2 s at its start. A low-latency recorder kept attached ("pin") keeps the
# sink rendering in small blocks.
setsid parec --latency-msec=10 -d cw_rx --raw --client-name="pin:$dir" \
  </dev/null >/dev/null 2>>"$dir/pin.log" &
echo $! >"$dir/pin.pid"

# Ready when a fresh 0.3 s recording yields at least 0.2 s of samples.
ready=0
for _ in $(seq 30); do
  bytes=$(timeout 0.3 parec --latency-msec=10 -d cw_rx --raw --rate=48000 --channels=1 --format=s16le | wc -c) || true
  if [ "$bytes" -ge 19200 ]; then ready=1; break; fi
done
if [ $ready != 1 ]; then
  echo "start_audio: the null sink never delivered audio" >&2
  exit 1
fi

for name in PULSE_SERVER PULSE_CLIENTCONFIG ALSA_CONFIG_PATH; do
  printf 'export %s=%q\n' "$name" "${!name}"
done
printf 'export PULSE_SINK=cw_null\nexport PULSE_SOURCE=cw_rx\n'
