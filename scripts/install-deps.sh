#!/usr/bin/env bash
# Installs every system package the build, the tests and the tools need.
# Only packages that are missing are installed, so a second run costs a few
# dpkg queries and no network.
set -euo pipefail

# Unversioned names: each release's default Boost and compiler (Debian 12:
# Boost 1.74, g++ 12; Debian 13: Boost 1.83, g++ 14).
packages=(
  build-essential g++ cmake make pkg-config ccache git
  libboost-dev
  libboost-program-options-dev libboost-thread-dev
  libboost-system-dev libboost-filesystem-dev
  libboost-serialization-dev libboost-date-time-dev
  libboost-iostreams-dev
  libsqlite3-dev zlib1g-dev librtlsdr-dev liblodepng-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-dev
  libmosquitto-dev mosquitto
  python3 python3-prometheus-client nodejs
)

exec bash "$(dirname "$0")/install-missing.sh" "${packages[@]}"
