#!/usr/bin/env bash
# Dashboard HTTP benchmark: the real `vantorix serve` on 127.0.0.1 over
# databases of 50 and of 200 sites with 10 snapshots each (20 pages per
# snapshot), driven by wrk. Measures requests per second and latency percentiles of
#   GET /             the embedded page: no lock, no database (baseline)
#   GET /api/home     the home answer
#   GET /api/sites/1  the overview of one site
# and prints each against the baseline of the same run, then the in-process
# split of the home answer (bench_dashboard).
#
# Usage: bench/dashboard_bench.sh [BUILD_DIR]   (default: build)
# Environment: DURATION (wrk seconds, default 5), CONNECTIONS (default 4),
# SIZES (the site counts, default "50 200").
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
DURATION=${DURATION:-5}
CONNECTIONS=${CONNECTIONS:-4}
SIZES=${SIZES:-50 200}
THREADS=$(( CONNECTIONS < 2 ? 1 : 2 ))
WORK=$(mktemp -d /tmp/vx_dashboard_bench.XXXXXX)
SERVE_PID=
stop_server() {
  if [ -n "$SERVE_PID" ]; then
    kill "$SERVE_PID" 2>/dev/null || true
    wait "$SERVE_PID" 2>/dev/null || true
    SERVE_PID=
  fi
  return 0
}
cleanup() {
  stop_server
  rm -rf "$WORK"
}
trap cleanup EXIT

command -v wrk >/dev/null || { echo "dashboard_bench: wrk is not installed (scripts/install-deps.sh)" >&2; exit 1; }
ninja -C "$BUILD" vantorix bench_dashboard >/dev/null

# No browser: a launcher that does nothing.
mkdir -p "$WORK/bin"
printf '#!/bin/sh\nexit 0\n' > "$WORK/bin/xdg-open"
chmod +x "$WORK/bin/xdg-open"

# Starts the server on a fresh port over the database $1.
start_server() {
  PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')
  PATH="$WORK/bin:$PATH" "$BUILD/vantorix" --db "$1" serve --port "$PORT" > "$WORK/serve.out" 2>&1 &
  SERVE_PID=$!
  for _ in $(seq 1 100); do
    grep -q "Ctrl+C" "$WORK/serve.out" 2>/dev/null && break
    sleep 0.05
  done
}

# wrk's summary lines as "rps p50_ms p99_ms".
measure() {
  local path="$1"
  wrk -t"$THREADS" -c"$CONNECTIONS" -d"${DURATION}s" --latency "http://127.0.0.1:$PORT$path" > "$WORK/wrk.out"
  awk '
    function ms(v) {
      if (v ~ /us$/) { sub(/us$/, "", v); return v / 1000 }
      if (v ~ /ms$/) { sub(/ms$/, "", v); return v + 0 }
      if (v ~ /s$/)  { sub(/s$/, "", v);  return v * 1000 }
      return v
    }
    /^ +50%/ { p50 = ms($2) }
    /^ +99%/ { p99 = ms($2) }
    /^Requests\/sec:/ { rps = $2 }
    /Non-2xx/ { bad = $NF }
    END { if (bad != "") { print "non-2xx answers: " bad > "/dev/stderr"; exit 1 } printf "%s %s %s\n", rps, p50, p99 }
  ' "$WORK/wrk.out"
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) CPUs; wrk -t$THREADS -c$CONNECTIONS -d${DURATION}s"
for sites in $SIZES; do
  "$BUILD/bench/bench_dashboard" --make-db "$WORK/bench-$sites.db" "$sites"
  start_server "$WORK/bench-$sites.db"
  echo
  echo "$sites sites x 10 snapshots x 20 pages;" \
    "home answer: $(curl -s -H 'Host: 127.0.0.1:'"$PORT" "http://127.0.0.1:$PORT/api/home" | wc -c) bytes"
  read -r base_rps base_p50 base_p99 < <(measure /)
  printf '%-16s %10s %10s %10s %14s %14s\n' route req/s p50_ms p99_ms "req/s vs page" "p99 vs page"
  printf '%-16s %10.0f %10.2f %10.2f %14s %14s\n' "GET /" "$base_rps" "$base_p50" "$base_p99" "1.00" "1.00"
  for path in /api/home /api/sites/1; do
    read -r rps p50 p99 < <(measure "$path")
    awk -v p="GET $path" -v r="$rps" -v a="$p50" -v b="$p99" -v br="$base_rps" -v bb="$base_p99" \
      'BEGIN { printf "%-16s %10.0f %10.2f %10.2f %14.3f %14.1f\n", p, r, a, b, r / br, b / bb }'
  done
  stop_server
done

echo
"$BUILD/bench/bench_dashboard" --benchmark_repetitions="${REPS:-3}" --benchmark_report_aggregates_only=true \
  --benchmark_min_time="${MIN_TIME:-0.3}"
