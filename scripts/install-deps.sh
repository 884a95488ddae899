#!/usr/bin/env bash
# Installs every system package the build, the tests and the tools need.
# Only packages that are missing are installed, so a second run costs a few
# dpkg queries and no network.
set -euo pipefail

packages=(
  build-essential g++ cmake make pkg-config ccache
  libboost1.74-dev
  libboost-program-options1.74-dev libboost-thread1.74-dev
  libboost-system1.74-dev libboost-filesystem1.74-dev
  libboost-serialization1.74-dev libboost-date-time1.74-dev
  libboost-iostreams1.74-dev
  libsqlite3-dev zlib1g-dev librtlsdr-dev liblodepng-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  python3
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing missing packages: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
