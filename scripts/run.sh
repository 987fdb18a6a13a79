#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job. With arguments,
# runs `vantorix` with them instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh" run
bash "$root/scripts/build.sh" build-release -DCMAKE_BUILD_TYPE=Release -DVX_BENCH=OFF -DVX_TESTS=OFF
bin="$root/build-release/vantorix"
if (($#)); then
  exec "$bin" "$@"
fi
# The local dashboard is not built yet: show the command line and an offline
# demonstration on the sample articles shipped in samples/.
"$bin" --help
echo
echo "\$ vantorix citability samples/"
"$bin" citability "$root/samples"
