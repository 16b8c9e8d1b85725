#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks that the program, the pictures it
# loads from beside itself, the desktop entry and the theme icons are all there.
set -euo pipefail
cmake=$1 build=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
bad=0
for f in bin/vantrel share/applications/vantrel.desktop share/icons/hicolor/scalable/apps/vantrel.svg \
         share/icons/hicolor/{16x16,22x22,24x24,32x32,48x48,64x64,128x128,256x256}/apps/vantrel.png; do
  [ -s "$prefix/$f" ] || { echo "missing: $f"; bad=1; }
done
[ -x "$prefix/bin/vantrel" ] || { echo "bin/vantrel is not executable"; bad=1; }
# bin/vantrel starts the application beside it.
[ -x "$(dirname "$(readlink -f "$prefix/bin/vantrel")")/vantrel-app" ] || { echo "vantrel-app is not beside the starter"; bad=1; }
app_dir=$(dirname "$(readlink -f "$prefix/bin/vantrel")")
for f in assets/images/app_icon.ico assets/images/add_your_storage.png; do
  [ -s "$app_dir/$f" ] || { echo "missing beside the program: $f"; bad=1; }
done
# The tray icon file starts with an icon directory of six images.
[ "$(od -An -tx1 -N6 "$app_dir/assets/images/app_icon.ico" | tr -d ' ')" = 000001000600 ] ||
  { echo "app_icon.ico is not an icon directory of six images"; bad=1; }
exit $bad
