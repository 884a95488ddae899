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

exec bash "$(dirname "$0")/install-missing.sh" "${packages[@]}"
