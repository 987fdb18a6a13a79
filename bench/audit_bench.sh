#!/usr/bin/env bash
# Audit benchmark: the single-URL audit of the fixture article and the site
# audit of a 20-page portfolio site, both served on 127.0.0.1 by bench_audit
# itself. Prints the time split between fetching, analysis and storing, the
# whole times, and the peak memory of fresh processes running one audit,
# then the Google Benchmark figures of the same pieces.
#
# Usage: bench/audit_bench.sh [BUILD_DIR]   (default: build)
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
WORK=$(mktemp -d /tmp/vx_audit_bench.XXXXXX)
trap 'rm -rf "$WORK"' EXIT

ninja -C "$BUILD" bench_audit >/dev/null
python3 "$ROOT/tests/support/fixture_pages.py" "$WORK/fixtures" >/dev/null
export VX_BENCH_FIXTURES="$WORK/fixtures"

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) CPUs"
"$BUILD/bench/bench_audit" --report
echo
"$BUILD/bench/bench_audit" --benchmark_repetitions="${REPS:-5}" --benchmark_report_aggregates_only=true \
  --benchmark_min_time="${MIN_TIME:-0.5}"
