#!/usr/bin/env bash
# Remakes www/img/flags/*.bmp from the svg-country-flags package (public
# domain renders of the national flags), at the version package-lock.json
# records, with the mapping in tools/flag-bmps/flags.tsv.
#
#   kestrix/web/assets/make-flags.sh [BUILD_DIR]     (default: build)
#
# Builds the flag-bmps tool in BUILD_DIR (configured already), installs the
# package into a temporary folder with `npm ci` and writes the BMPs. Commit
# the changed files afterwards.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../../.." && pwd)"
build="${1:-$root/build}"
command -v npm >/dev/null || { echo "make-flags.sh: npm is needed (apt-get install npm)" >&2; exit 1; }
[ -f "$build/CMakeCache.txt" ] || { echo "make-flags.sh: $build is not a configured build folder" >&2; exit 1; }

cmake --build "$build" --target flag-bmps -j2 >/dev/null
tool="$(find "$build" -type f -name flag-bmps -perm -u+x | head -n1)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$here/package.json" "$here/package-lock.json" "$work/"
(cd "$work" && npm ci --ignore-scripts --no-audit --no-fund --silent)

mkdir -p "$here/www/img/flags"
"$tool" --map "$root/tools/flag-bmps/flags.tsv" \
  --source "$work/node_modules/svg-country-flags/png100px" --out "$here/www/img/flags"
