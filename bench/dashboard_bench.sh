#!/usr/bin/env bash
# Dashboard HTTP benchmark: the real `vantorix serve` on 127.0.0.1 over
# databases of 50 and of 200 sites with 10 snapshots each (20 pages per
# snapshot), driven by wrk. Measures requests per second and latency percentiles of
#   GET /             the embedded page: no lock, no database (baseline)
#   GET /api/home     the home answer
#   GET /api/sites/1  the overview of one site
# with the server's CPU time per request, and prints each against the
# baseline of the same run; then GET / one request at a time with and
# without IDLE connections open that send nothing, and the resident memory
# each idle connection takes (idle_connections.py); then the in-process
# split of the home answer (bench_dashboard); then GET / during a flood of
# connections reset at once (reset_flood.py), and the server's peak memory
# under a client sending a body flat out (flat_out_body.py). The server's
# CPU time per GET / is also measured over ROUNDS rounds, the programs taking
# turns within each round, so that a change in the machine's load weighs on
# each alike.
#
# With BASE_PROGRAM set to another build of the program (say the main
# branch's), every server figure is measured for both in the same run:
# "before" is that program, "after" this build's. MORE_PROGRAMS adds others,
# as "label=path" words, measured between the two.
#
# Usage: bench/dashboard_bench.sh [BUILD_DIR]   (default: build)
# Environment: DURATION (wrk seconds, default 5), CONNECTIONS (default 4),
# SIZES (the site counts, default "50 200"), IDLE (default 10000),
# BASE_PROGRAM (default none), MORE_PROGRAMS (default none), ROUNDS (default
# 5), FLOOD_PROCESSES (default 4), FLOOD_SECONDS (default 8), FLOOD_ROUNDS
# (the floods, each program in turn, default 1), SECTIONS (the parts to
# run, default "routes idle cpu flood memory split").
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
DURATION=${DURATION:-5}
CONNECTIONS=${CONNECTIONS:-4}
SIZES=${SIZES:-50 200}
IDLE=${IDLE:-10000}
BASE_PROGRAM=${BASE_PROGRAM:-}
MORE_PROGRAMS=${MORE_PROGRAMS:-}
ROUNDS=${ROUNDS:-5}
SECTIONS=" ${SECTIONS:-routes idle cpu flood memory split} "
section() { [[ "$SECTIONS" == *" $1 "* ]]; }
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

# The idle connections and the server's own need one descriptor each.
ulimit -n "$(ulimit -Hn)"
if [ "$(ulimit -n)" != unlimited ] && [ "$(ulimit -n)" -lt $((IDLE + 100)) ]; then
  echo "dashboard_bench: open-file limit $(ulimit -n) too low for IDLE=$IDLE" >&2
  exit 1
fi

# "label program" lines: the programs to measure.
PROGRAMS=()
if [ -n "$BASE_PROGRAM" ]; then PROGRAMS+=("before $BASE_PROGRAM"); fi
for more in $MORE_PROGRAMS; do PROGRAMS+=("${more%%=*} ${more#*=}"); done
PROGRAMS+=("after $BUILD/vantorix")

# Starts the program $1 on a fresh port over the database $2.
start_server() {
  PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')
  PATH="$WORK/bin:$PATH" "$1" --db "$2" serve --port "$PORT" > "$WORK/serve.out" 2>&1 &
  SERVE_PID=$!
  for _ in $(seq 1 100); do
    grep -q "Ctrl+C" "$WORK/serve.out" 2>/dev/null && break
    sleep 0.05
  done
}

# The server's CPU time so far, in clock ticks.
server_ticks() { awk '{ print $14 + $15 }' "/proc/$SERVE_PID/stat"; }

# wrk's summary lines as "rps p50_ms p99_ms", then the server's CPU
# milliseconds per request (less swayed by other work on the machine).
measure() {
  local path="$1" before after
  before=$(server_ticks)
  wrk -t"$THREADS" -c"$CONNECTIONS" -d"${DURATION}s" --latency "http://127.0.0.1:$PORT$path" > "$WORK/wrk.out"
  after=$(server_ticks)
  awk -v ticks=$((after - before)) -v hz="$(getconf CLK_TCK)" '
    function ms(v) {
      if (v ~ /us$/) { sub(/us$/, "", v); return v / 1000 }
      if (v ~ /ms$/) { sub(/ms$/, "", v); return v + 0 }
      if (v ~ /s$/)  { sub(/s$/, "", v);  return v * 1000 }
      return v
    }
    /^ +50%/ { p50 = ms($2) }
    /^ +99%/ { p99 = ms($2) }
    /^Requests\/sec:/ { rps = $2 }
    / requests in / { n = $1 }
    /Non-2xx/ { bad = $NF }
    END {
      if (bad != "") { print "non-2xx answers: " bad > "/dev/stderr"; exit 1 }
      printf "%s %s %s %.3f\n", rps, p50, p99, ticks * 1000 / hz / n
    }
  ' "$WORK/wrk.out"
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) CPUs; wrk -t$THREADS -c$CONNECTIONS -d${DURATION}s"
for sites in $SIZES; do
  "$BUILD/bench/bench_dashboard" --make-db "$WORK/bench-$sites.db" "$sites"
done
for sites in $SIZES; do
  section routes || break
  echo
  echo "$sites sites x 10 snapshots x 20 pages"
  printf '%-8s %-16s %10s %10s %10s %14s %14s %12s %14s\n' program route req/s p50_ms p99_ms "req/s vs page" \
    "p99 vs page" "cpu_ms/req" "cpu vs page"
  for entry in "${PROGRAMS[@]}"; do
    read -r label program <<< "$entry"
    start_server "$program" "$WORK/bench-$sites.db"
    read -r base_rps base_p50 base_p99 base_cpu < <(measure /)
    printf '%-8s %-16s %10.0f %10.2f %10.2f %14s %14s %12.3f %14s\n' "$label" "GET /" "$base_rps" "$base_p50" \
      "$base_p99" "1.00" "1.00" "$base_cpu" "1.0"
    for path in /api/home /api/sites/1; do
      read -r rps p50 p99 cpu < <(measure "$path")
      awk -v l="$label" -v p="GET $path" -v r="$rps" -v a="$p50" -v b="$p99" -v c="$cpu" -v br="$base_rps" \
        -v bb="$base_p99" -v bc="$base_cpu" \
        'BEGIN { printf "%-8s %-16s %10.0f %10.2f %10.2f %14.3f %14.1f %12.3f %14.1f\n", l, p, r, a, b, r / br, b / bb, c, c / bc }'
    done
    stop_server
  done
done

first_size=${SIZES%% *}

# The server's CPU time per GET / at CONNECTIONS clients: ROUNDS rounds, each
# program in turn within a round; the median and the lowest of each.
if section cpu; then
echo
echo "GET / at $CONNECTIONS clients, $ROUNDS rounds of ${DURATION}s, the programs in turn within each round"
: > "$WORK/cpu.txt"
for round in $(seq 1 "$ROUNDS"); do
  for entry in "${PROGRAMS[@]}"; do
    read -r label program <<< "$entry"
    start_server "$program" "$WORK/bench-$first_size.db"
    read -r rps _ _ cpu < <(measure /)
    echo "$label $round $rps $cpu" >> "$WORK/cpu.txt"
    stop_server
  done
done
printf '%-8s %10s %16s %16s %18s %16s\n' program req/s "cpu_ms/req p50" "cpu_ms/req min" "p50 vs the first" "each round"
first_p50=
for entry in "${PROGRAMS[@]}"; do
  read -r label _ <<< "$entry"
  # The median and lowest CPU per request, the median rate, each round's CPU.
  read -r p50 low < <(awk -v l="$label" '$1 == l { print $4 }' "$WORK/cpu.txt" | sort -g |
    awk '{ v[++n] = $1 } END { printf "%.4f %.4f\n", (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2, v[1] }')
  rps=$(awk -v l="$label" '$1 == l { print $3 }' "$WORK/cpu.txt" | sort -g | awk '{ v[++n] = $1 } END { print v[int((n + 1) / 2)] }')
  rounds=$(awk -v l="$label" '$1 == l { printf "%s%.3f", n++ ? "," : "", $4 }' "$WORK/cpu.txt")
  [ -z "$first_p50" ] && first_p50="$p50"
  awk -v l="$label" -v r="$rps" -v p="$p50" -v m="$low" -v f="$first_p50" -v each="$rounds" \
    'BEGIN { printf "%-8s %10.0f %16.4f %16.4f %18.2f %16s\n", l, r, p, m, p / f, each }'
done
fi

# GET / one at a time, alone and beside IDLE silent connections, over the
# smallest database.
if section idle; then
echo
echo "GET / one request at a time, alone and with $IDLE idle connections open; resident memory per idle connection"
echo "(idle open: still open when the memory was read / at the end; the server closes silent connections after 2 s)"
printf '%-8s %12s %8s %10s %10s %10s %10s %16s %14s\n' program "idle open" seconds p50_ms p99_ms idle_p50 idle_p99 \
  "idle p99 vs p99" "bytes per idle"
for entry in "${PROGRAMS[@]}"; do
  read -r label program <<< "$entry"
  start_server "$program" "$WORK/bench-$first_size.db"
  read -r open_rss open_end _ _ per_conn p50 p99 ip50 ip99 secs < <(python3 "$ROOT/bench/idle_connections.py" "$PORT" "$SERVE_PID" "$IDLE")
  awk -v l="$label" -v o="$open_rss/$open_end" -v s="$secs" -v a="$p50" -v b="$p99" -v c="$ip50" -v d="$ip99" \
    -v m="$per_conn" \
    'BEGIN { printf "%-8s %12s %8.2f %10.3f %10.3f %10.3f %10.3f %16.1f %14.0f\n", l, o, s, a, b, c, d, d / b, m }'
  stop_server
done
fi

# GET / one at a time while 4 processes open batches of 2,500 connections
# and reset them at once (reset_flood.py), then the server's peak memory
# under one client sending an endless chunk flat out (flat_out_body.py).
if section flood; then
echo
echo "GET / during a flood of connections reset at once (${FLOOD_PROCESSES:-4} processes, batches of 2500, ${FLOOD_SECONDS:-8} s)"
printf '%-8s %10s %10s %16s %12s %14s %14s\n' program p50_ms p99_ms "answered/probes" connects "p50 vs before" "p99 vs before"
for round in $(seq 1 "${FLOOD_ROUNDS:-1}"); do
flood_base=
for entry in "${PROGRAMS[@]}"; do
  read -r label program <<< "$entry"
  start_server "$program" "$WORK/bench-$first_size.db"
  read -r p50 p99 answered probes connects < <(python3 "$ROOT/bench/reset_flood.py" "$PORT" "${FLOOD_PROCESSES:-4}" 2500 \
    "${FLOOD_SECONDS:-8}")
  [ -z "$flood_base" ] && flood_base="$p50 $p99"
  read -r b50 b99 <<< "$flood_base"
  awk -v l="$label" -v a="$p50" -v b="$p99" -v n="$answered/$probes" -v c="$connects" -v x="$b50" -v y="$b99" \
    'BEGIN { printf "%-8s %10.2f %10.2f %16s %12d %14.2f %14.2f\n", l, a, b, n, c, a / x, b / y }'
  stop_server
done
done
fi

if section memory; then
echo
echo "Peak memory (VmHWM) under one client sending an endless chunk flat out (at most 15 s)"
printf '%-8s %14s %14s %10s %10s %8s %16s\n' program "peak before KiB" "peak after KiB" "sent MiB" seconds status \
  "peak vs before"
peak_base=
for entry in "${PROGRAMS[@]}"; do
  read -r label program <<< "$entry"
  start_server "$program" "$WORK/bench-$first_size.db"
  read -r before after sent secs status < <(python3 "$ROOT/bench/flat_out_body.py" "$PORT" "$SERVE_PID" 15)
  [ -z "$peak_base" ] && peak_base="$after"
  awk -v l="$label" -v a="$before" -v b="$after" -v m="$sent" -v s="$secs" -v st="$status" -v base="$peak_base" \
    'BEGIN { printf "%-8s %14d %14d %10d %10.2f %8d %16.2f\n", l, a, b, m, s, st, b / base }'
  stop_server
done
fi

if section split; then
echo
"$BUILD/bench/bench_dashboard" --benchmark_repetitions="${REPS:-3}" --benchmark_report_aggregates_only=true \
  --benchmark_min_time="${MIN_TIME:-0.3}"
fi
