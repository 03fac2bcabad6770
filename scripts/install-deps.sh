#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Re-running is cheap:
# packages already present are skipped, and apt is not touched when nothing is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  libboost1.81-dev libboost-json1.81-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver
  libspdlog-dev libfmt-dev
  libcurl4-openssl-dev zlib1g-dev libsodium-dev libbrotli-dev libhidapi-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils imagemagick dbus-x11 iproute2 util-linux curl
  nodejs python3 minisign openssl chromium wrk
  libpugixml-dev libxml2-dev libsecp256k1-dev libcrypto++-dev libeigen3-dev
  clang libclang-rt-14-dev
  fonts-noto-core fonts-noto-cjk
  dpkg-dev desktop-file-utils shared-mime-info lintian
)
BACKPORTS_PACKAGES=(libsqlcipher-dev)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}" "${BACKPORTS_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "Installing: ${missing[*]}"

export DEBIAN_FRONTEND=noninteractive
# SQLCipher 4 with a current SQLite lives in bookworm-backports.
# The backports suite is taken from the same mirror the machine already uses for bookworm.
if ! grep -rqs "bookworm-backports" /etc/apt/sources.list /etc/apt/sources.list.d/; then
  mirror=$(sed -n 's/^URIs: *\([^ ]*\).*/\1/p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | grep -v security | head -n1)
  if [ -z "$mirror" ]; then
    mirror=$(awk '$1 == "deb" && $3 == "bookworm" { print $2; exit }' /etc/apt/sources.list 2>/dev/null)
  fi
  if [ -z "$mirror" ]; then
    echo "No Debian mirror is configured for bookworm; add bookworm-backports to apt's sources and re-run." >&2
    exit 1
  fi
  echo "deb $mirror bookworm-backports main" | $SUDO tee /etc/apt/sources.list.d/bookworm-backports.list >/dev/null
fi
$SUDO apt-get update -qq
regular=()
backports=()
for p in "${missing[@]}"; do
  if printf '%s\n' "${BACKPORTS_PACKAGES[@]}" | grep -qx "$p"; then backports+=("$p"); else regular+=("$p"); fi
done
if [ ${#regular[@]} -gt 0 ]; then
  $SUDO apt-get install -y -qq --no-install-recommends "${regular[@]}"
fi
if [ ${#backports[@]} -gt 0 ]; then
  $SUDO apt-get install -y -qq --no-install-recommends -t bookworm-backports "${backports[@]}"
fi
