#!/usr/bin/env bash
# Refreshes the published libraries under www/ from the npm registry, at the
# exact versions that package.json and package-lock.json record.
#
#   kestrix/web/assets/update-libs.sh
#
# The packages are installed into a temporary folder with `npm ci` (so the
# lock file's integrity hashes are checked) and only the files the page uses
# are copied. To move to another version, change package.json, run
# `npm install --package-lock-only` here, then this script, and commit all
# three. The flags are made from the same install by make-flags.sh.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
www="$here/www"
command -v npm >/dev/null || { echo "update-libs.sh: npm is needed (apt-get install npm)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$here/package.json" "$here/package-lock.json" "$work/"
(cd "$work" && npm ci --ignore-scripts --no-audit --no-fund --silent)
mods="$work/node_modules"

mkdir -p "$www/css" "$www/js" "$www/fonts"
cp "$mods/bootstrap/dist/css/bootstrap.min.css" "$www/css/"
cp "$mods/bootstrap/dist/js/bootstrap.min.js" "$www/js/"
for ext in eot svg ttf woff woff2; do
  cp "$mods/bootstrap/dist/fonts/glyphicons-halflings-regular.$ext" "$www/fonts/"
done
cp "$mods/jquery/dist/jquery.min.js" "$www/js/jquery-3.3.1.min.js"
cp "$mods/jquery.cookie/jquery.cookie.js" "$www/js/"

# The licences travel with the copies.
mkdir -p "$here/licenses"
cp "$mods/bootstrap/LICENSE" "$here/licenses/bootstrap-LICENSE"
cp "$mods/jquery/LICENSE.txt" "$here/licenses/jquery-LICENSE.txt"
cp "$mods/jquery.cookie/MIT-LICENSE.txt" "$here/licenses/jquery.cookie-MIT-LICENSE.txt"
echo "update-libs.sh: libraries copied into $www"
