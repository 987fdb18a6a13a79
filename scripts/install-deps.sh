#!/usr/bin/env bash
# Installs the Debian packages the project needs. Idempotent; run as root.
# This is the only place that lists the packages.
#
#   install-deps.sh run   what building and running the program need
#   install-deps.sh all   that, and what the tests and benchmarks need (default)
set -euo pipefail

set_name=${1:-all}

# Building and running: the compiler and tools, the libraries, and what the
# local dashboard and the native window use at run time.
RUN_PACKAGES=(
  cmake g++ make pkg-config ninja-build
  libsqlite3-dev sqlite3
  libcurl4-openssl-dev libssl-dev zlib1g-dev ca-certificates
  libgumbo-dev libre2-dev libicu-dev
  nlohmann-json3-dev libcli11-dev libboost1.81-dev
  libimgui-dev libglfw3-dev libgl-dev
  fonts-dejavu-core xdg-utils
)

# Tests and benchmarks: test libraries, the sanitizer and fuzzing compiler, the
# browser and virtual display of the interface tests, the servers, network
# namespaces, the fixture generator and the load tools. The test site server
# is built on cpp-httplib.
TEST_PACKAGES=(
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  clang libclang-rt-14-dev
  openssl nginx wrk curl
  iproute2 util-linux
  xvfb xauth xdotool x11-xkb-utils imagemagick chromium
  x11-utils libx11-dev libgl1-mesa-dri
  python3
)

case $set_name in
  run) PACKAGES=("${RUN_PACKAGES[@]}") ;;
  all)
    PACKAGES=("${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}")
    # Node.js and npm serve the URL cross-check and the browser tests; a
    # machine that already ships them (possibly not from Debian) keeps its own.
    command -v node >/dev/null 2>&1 || PACKAGES+=(nodejs)
    command -v npm >/dev/null 2>&1 || PACKAGES+=(npm)
    ;;
  *)
    echo "usage: install-deps.sh [run|all]" >&2
    exit 2
    ;;
esac

missing=()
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
