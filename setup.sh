#!/usr/bin/env bash
# Installs every Debian package the build and the tests need, then configures
# and builds. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(
  build-essential cmake pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libsqlite3-dev libssl-dev zlib1g-dev libcurl4-openssl-dev
  libboost-regex-dev libkeyutils-dev keyutils
  libpq-dev postgresql sqlite3
  libxml2-dev libxslt1-dev libxml2-utils duktape-dev libgumbo-dev libjemalloc-dev
  qt6-base-dev
  chromium nlohmann-json3-dev
  xvfb xauth imagemagick xdotool poppler-utils
  clang libclang-rt-dev
  vsftpd python3-pyftpdlib lftp
  python3-aiosmtpd
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

BUILD_DIR=${KIRVA_BUILD_DIR:-build}
rm -f "$BUILD_DIR/.kirva-configured"
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE:-RelWithDebInfo} ${KIRVA_CMAKE_ARGS:-}
# test.sh configures again only when its arguments differ from these.
printf '%s' "${KIRVA_CMAKE_ARGS:-}" > "$BUILD_DIR/.kirva-configured"
cmake --build "$BUILD_DIR" -j"$(nproc)"
