#!/usr/bin/env bash
# What `make deb` and `make package-test` need beyond scripts/install-deps.sh:
# dpkg-shlibdeps (dpkg-dev) and file for cpack's dependency list, lintian for
# the check of the packages, debootstrap for the clean chroots of the package
# test and systemd for `systemd-analyze verify`. Kept apart because `make test`
# needs none of them.
set -euo pipefail

packages=(dpkg-dev file lintian)
if [ "${1:-}" = "--package-test" ]; then
  packages+=(debootstrap systemd)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
