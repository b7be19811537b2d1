#!/usr/bin/env bash
# Installs the Debian 12 packages the suite builds, tests and benchmarks with.
set -euo pipefail

packages=(
  cmake g++ clang libclang-rt-14-dev pkg-config make
  qt6-base-dev qt6-multimedia-dev qt6-websockets-dev
  libhamlib-dev libhamlib-utils portaudio19-dev libjack-jackd2-dev libasound2-dev libkissfft-dev libpulse-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  pulseaudio pulseaudio-utils libasound2-plugins alsa-utils
  xvfb xauth imagemagick python3 python3-websockets sox gnuplot-nox time
  dpkg-dev file lintian man-db desktop-file-utils appstream
  chromium telnet iproute2 nodejs cwdaemon
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages: ${missing[*]} (run as root or install them with apt-get)" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}"
fi

# The QSO log test reads our ADIF files back with a parser other loggers use.
adif_reader="$(cd "$(dirname "$0")/.." && pwd)/app/logbook/tests/adif_reader"
if [ ! -f "$adif_reader/node_modules/adif-parser-ts/package.json" ]; then
  # Some builds of nodejs bring npm along; Debian's has it as a package.
  command -v npm > /dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq npm
  npm ci --prefix "$adif_reader" --no-audit --no-fund --loglevel=error
fi
