#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need; does nothing when all are
# there. deps.sh programs: only what building and running the two programs needs (tools/run.sh).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libcurl4-openssl-dev libicu-dev libboost-dev libxml2-dev
  zlib1g-dev libbrotli-dev libsqlite3-dev libssl-dev
  fonts-ipafont-gothic xvfb xauth
)
if [ "${1:-}" != "programs" ]; then
  packages+=(
    libgtest-dev libgmock-dev libcpp-httplib-dev libbenchmark-dev libpcre2-dev
    dpkg-dev desktop-file-utils appstream lintian man-db
    clang-14 libclang-rt-14-dev clang-format-14 clang-tidy-14
    xdotool imagemagick
    nginx libnginx-mod-http-brotli-static openssl
  )
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
