#!/usr/bin/env bash
# Builds brevant-desktop_<version>_<arch>.deb from a build tree with dpkg-deb alone.
#
#   scripts/make-deb.sh [--build-dir build] [--out DIR]
#
# The program lives in /usr/lib/brevant (the host finds the engine beside its own executable), with
# /usr/bin/brevant-desktop linking to it; the desktop entry, icons, vault MIME type and the Ledger
# udev rule go where freedesktop and udev look for them. dpkg's file triggers of shared-mime-info,
# desktop-file-utils and the icon cache refresh their databases, so no maintainer scripts are needed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

build_dir=build
out=""
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) build_dir=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    *) echo "Unknown option: $1" >&2; exit 2 ;;
  esac
done
build_dir=$(cd "$build_dir" && pwd)
out=${out:-$build_dir/deb}
for f in brevant-desktop Brevant; do
  [ -x "$build_dir/bin/$f" ] || { echo "Missing $build_dir/bin/$f: build first (make build)" >&2; exit 1; }
done

version=$(sed -n 's/^project(Brevant VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
arch=$(dpkg --print-architecture)
package=brevant-desktop
linux=packaging/linux

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
pkg=$stage/$package

install -d -m 0755 "$pkg/usr/lib/brevant" "$pkg/usr/bin" "$pkg/usr/share/applications" \
  "$pkg/usr/share/mime/packages" "$pkg/usr/lib/udev/rules.d" "$pkg/usr/share/doc/$package" \
  "$pkg/usr/share/man/man1"
install -m 0755 -s "$build_dir/bin/brevant-desktop" "$build_dir/bin/Brevant" "$pkg/usr/lib/brevant/"
ln -s ../lib/brevant/brevant-desktop "$pkg/usr/bin/brevant-desktop"
install -m 0644 "$linux/com.brevant.desktop.desktop" "$pkg/usr/share/applications/"
install -m 0644 "$linux/brevant-vault.xml" "$pkg/usr/share/mime/packages/"
install -m 0644 "$linux/70-brevant-ledger.rules" "$pkg/usr/lib/udev/rules.d/"
install -m 0644 "$linux/copyright" "$pkg/usr/share/doc/$package/"
gzip -9n < "$linux/brevant-desktop.1" > "$pkg/usr/share/man/man1/brevant-desktop.1.gz"
chmod 0644 "$pkg/usr/share/man/man1/brevant-desktop.1.gz"
for size in 16 24 32 48 64 128 256; do
  dir=$pkg/usr/share/icons/hicolor/${size}x${size}/apps
  install -d -m 0755 "$dir"
  convert web/src/assets/img/brand/logo.png -resize "${size}x${size}" -strip "png32:$dir/com.brevant.desktop.png"
  chmod 0644 "$dir/com.brevant.desktop.png"
done
{
  echo "$package ($version) stable; urgency=medium"
  echo
  echo "  * Release $version."
  echo
  echo " -- The Brevant developers <support@brevant.app>  $(date -R -d @"${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}")"
} | gzip -9n > "$pkg/usr/share/doc/$package/changelog.gz"
chmod 0644 "$pkg/usr/share/doc/$package/changelog.gz"

# dpkg-shlibdeps reads the package names from a source control file; a minimal one is enough.
mkdir -p "$stage/debian"
printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$package" "$package" > "$stage/debian/control"
depends=$(cd "$stage" && dpkg-shlibdeps -O "$package/usr/lib/brevant/brevant-desktop" "$package/usr/lib/brevant/Brevant" 2>/dev/null \
  | sed -n 's/^shlibs:Depends=//p')

installed_size=$(du -sk --exclude=DEBIAN "$pkg" | cut -f1)
install -d -m 0755 "$pkg/DEBIAN"
cat > "$pkg/DEBIAN/control" <<CONTROL
Package: $package
Version: $version
Architecture: $arch
Maintainer: The Brevant developers <support@brevant.app>
Installed-Size: $installed_size
Depends: $depends
Section: misc
Priority: optional
Homepage: https://brevant.app/
Description: personal trading, investing and household finance
 Brevant keeps a household's books, trading records, backtests and
 analysis in vault files on the user's own machine (plain or encrypted
 with SQLCipher), and shows them in one desktop window.
CONTROL

mkdir -p "$out"
deb=$out/${package}_${version}_${arch}.deb
dpkg-deb --root-owner-group -Zxz --build "$pkg" "$deb" >/dev/null
echo "$deb"
