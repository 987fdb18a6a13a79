#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run.
# Idempotent; run as root. This is the only place that lists the packages.
set -euo pipefail

PACKAGES=(
  # build
  cmake g++ make pkg-config ninja-build
  # libraries
  libsqlite3-dev sqlite3
  libcurl4-openssl-dev libssl-dev zlib1g-dev ca-certificates
  libgumbo-dev libre2-dev libicu-dev
  nlohmann-json3-dev libcli11-dev libcpp-httplib-dev
  libimgui-dev libglfw3-dev libgl-dev libx11-dev fonts-dejavu-core
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  openssl nginx
  iproute2 util-linux
  xvfb xauth imagemagick chromium
  x11-utils fonts-dejavu-core libgl1-mesa-dri libstb-dev
  python3
)

missing=()
# Node.js and npm serve the URL cross-check and the browser tests; a machine
# that already ships them (possibly not from Debian) keeps its own.
command -v node >/dev/null 2>&1 || PACKAGES+=(nodejs)
command -v npm >/dev/null 2>&1 || PACKAGES+=(npm)
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "install-deps: missing packages (run as root): ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
