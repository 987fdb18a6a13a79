#!/usr/bin/env bash
# Crawl benchmark: serves the 200-page fixture site with nginx on loopback,
# crawls it with bench_crawl (no pause, benchmark-only loopback policy) and
# reports wall time, pages per second and peak memory, then the same figures
# for linkinator at concurrency 1 when npm can install it.
#
# Usage: bench/crawl_bench.sh [BUILD_DIR]   (default: build)
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
PORT=8766
RUNS=${RUNS:-5}
WORK=$(mktemp -d /tmp/vx_crawl_bench.XXXXXX)
chmod 755 "$WORK"  # nginx workers read the fixtures as an unprivileged user
NGINX_PID=""

cleanup() {
  if [[ -n "$NGINX_PID" ]] && kill -0 "$NGINX_PID" 2>/dev/null; then
    kill "$NGINX_PID"
    wait "$NGINX_PID" 2>/dev/null || true
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT

command -v nginx >/dev/null || { echo "crawl_bench: nginx is missing (scripts/install-deps.sh)" >&2; exit 1; }
[[ -x "$BUILD/bench/bench_crawl" ]] || ninja -C "$BUILD" bench_crawl

python3 "$ROOT/tests/support/fixture_pages.py" "$WORK/fixtures" >/dev/null

mkdir -p "$WORK/nginx/logs"
cat >"$WORK/nginx/nginx.conf" <<EOF
daemon off;
worker_processes 1;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/logs/error.log warn;
events { worker_connections 256; }
http {
  access_log off;
  include /etc/nginx/mime.types;
  default_type application/octet-stream;
  client_body_temp_path $WORK/nginx/body;
  proxy_temp_path $WORK/nginx/proxy;
  fastcgi_temp_path $WORK/nginx/fastcgi;
  uwsgi_temp_path $WORK/nginx/uwsgi;
  scgi_temp_path $WORK/nginx/scgi;
  server {
    listen 127.0.0.1:$PORT;
    root $WORK/fixtures/site;
    index index.html;
  }
}
EOF
nginx -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf" &
NGINX_PID=$!
for _ in $(seq 50); do
  curl -s -o /dev/null "http://127.0.0.1:$PORT/" && break
  sleep 0.1
done

export VX_BENCH_SITE="http://127.0.0.1:$PORT/"

# Median of RUNS single crawls, each in its own process, with its peak memory.
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
walls=() ; rss=() ; line=""
for _ in $(seq "$RUNS"); do
  out=$( { /usr/bin/time -f "maxrss_kb=%M" "$BUILD/bench/bench_crawl" --once; } 2>&1 )
  line=$(grep '^pages=' <<<"$out")
  walls+=("$(sed -E 's/.*wall_s=([0-9.]+).*/\1/' <<<"$line")")
  rss+=("$(sed -E 's/.*maxrss_kb=([0-9]+).*/\1/' <<<"$(grep maxrss_kb <<<"$out")")")
done
wall=$(printf '%s\n' "${walls[@]}" | median)
mem=$(printf '%s\n' "${rss[@]}" | median)
echo "vantorix crawl: $line"
echo "vantorix crawl: median wall ${wall} s over $RUNS runs, median peak RSS $((mem / 1024)) MB (target < 0.3 s, < 30 MB)"

# In-process ratio against a bare libcurl baseline fetching the same pages.
"$BUILD/bench/bench_crawl" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
  --benchmark_format=json >"$WORK/gbench.json" 2>/dev/null || true
python3 - "$WORK/gbench.json" <<'EOF'
import json, sys
try:
    data = json.load(open(sys.argv[1]))
except Exception as e:
    print("google benchmark: no result (%s)" % e); sys.exit(0)
med = {b["run_name"].split("/")[0]: b["real_time"] for b in data["benchmarks"] if b.get("aggregate_name") == "median"}
crawl, base = med.get("BM_CrawlSite"), med.get("BM_BaselinePlainFetch")
if crawl and base:
    print(f"in-process: crawl {crawl:.1f} ms, bare libcurl fetch of the same pages {base:.1f} ms, ratio {crawl / base:.2f}")
EOF

# linkinator at concurrency 1, for comparison (needs npm and the registry).
# Links off the site are skipped, as the crawl above never fetches them.
if command -v npm >/dev/null; then
  if npm install --silent --no-audit --no-fund --prefix "$WORK/lk" linkinator@7.6.1 >/dev/null 2>&1; then
    lwalls=() ; lrss=()
    for _ in $(seq "$RUNS"); do
      start=$(date +%s.%N)
      out=$( { /usr/bin/time -f "maxrss_kb=%M" "$WORK/lk/node_modules/.bin/linkinator" "http://127.0.0.1:$PORT/" \
               --recurse --concurrency 1 --skip '^https?://(?!127\.0\.0\.1)' >/dev/null; } 2>&1 || true)
      end=$(date +%s.%N)
      lwalls+=("$(echo "$end - $start" | bc -l 2>/dev/null || python3 -c "print($end-$start)")")
      lrss+=("$(grep -o 'maxrss_kb=[0-9]*' <<<"$out" | cut -d= -f2)")
    done
    lwall=$(printf '%s\n' "${lwalls[@]}" | median)
    lmem=$(printf '%s\n' "${lrss[@]}" | median)
    echo "linkinator 7.6.1 (concurrency 1): median wall ${lwall} s, median peak RSS $((lmem / 1024)) MB"
    python3 -c "print('ratio vantorix/linkinator wall: %.2f' % ($wall / $lwall))"
  else
    echo "linkinator: npm install failed, comparison skipped"
  fi
fi
