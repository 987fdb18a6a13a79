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
# The main job: the local dashboard on http://127.0.0.1:8888 over the default
# database, opened in the default browser; Ctrl+C stops it.
exec "$bin" serve
