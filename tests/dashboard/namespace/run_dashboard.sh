#!/bin/bash
# Runs inside a fresh network and mount namespace (see
# tests/support/site_namespace.sh for the site it serves there), starts the
# unmodified program's dashboard on 127.0.0.1 and drives its API with curl.
# Nothing here can reach any other network.
#
# Environment: that of site_namespace.sh (WORK also holds bin/xdg-open, a
# stub that records its argument) and VX (the program).
# Each step NAME leaves WORK/out/NAME.status (the HTTP status), NAME.body and
# NAME.headers, and its range of lines in WORK/out/requests.log.
set -u

DB="$WORK/dash.db"
PORT=8888
API="http://127.0.0.1:$PORT"
. "$NAMESPACE_LIB"
export PATH="$WORK/bin:/usr/bin:/bin"

"$VX" --db "$DB" serve > "$OUT/serve.out" 2> "$OUT/serve.err" &
SERVE_PID=$!
for _ in $(seq 1 200); do
  grep -q "Ctrl+C" "$OUT/serve.out" 2> /dev/null && break
  sleep 0.05
done
grep -q "Ctrl+C" "$OUT/serve.out" || { kill "$SITE_PID" "$SERVE_PID"; exit 14; }

# One API call: step NAME METHOD PATH [JSON body].
step() {
  local name="$1" method="$2" path="$3"
  mark_start "$name"
  if [ $# -ge 4 ]; then
    curl -s -X "$method" -H 'Content-Type: application/json' --data-binary "$4" \
      -D "$OUT/$name.headers" -o "$OUT/$name.body" -w '%{http_code}' "$API$path" > "$OUT/$name.status"
  else
    curl -s -X "$method" -H 'Content-Type: application/json' \
      -D "$OUT/$name.headers" -o "$OUT/$name.body" -w '%{http_code}' "$API$path" > "$OUT/$name.status"
  fi
  mark_end "$name"
}

# Portfolio: register, audit twice with a change in between, compare, missions.
step add POST /api/sites '{"name":"Site Exemple","origin":"http://site.example","important":["/versions.html","/gone.html"]}'
step audit1 POST /api/sites/1/audit
mv "$WORK/site/gone.html" "$WORK/gone.html"
sed -i 's|<title>Versions</title>|<title>Versions publiées</title>|' "$WORK/site/versions.html"
step audit2 POST /api/sites/1/audit
step diff GET /api/sites/1/diff
step overview GET /api/sites/1
step missions POST /api/sites/1/missions
step missions_again POST /api/sites/1/missions
step verify_open POST /api/missions/1/verify
mv "$WORK/gone.html" "$WORK/site/gone.html"
step verify_back POST /api/missions/1/verify
step export_md GET /api/sites/1/export.md
step export_json GET /api/sites/1/export.json
step home GET /api/home

# Tools: plain fetches, one after the other.
step geokit POST /api/geo-kit '{"url":"http://site.example/"}'
step geokit_404 POST /api/geo-kit '{"url":"http://site.example/missing.html"}'
step geokit_https POST /api/geo-kit '{"url":"  site.example  "}'
step geokit_loopback POST /api/geo-kit "{\"url\":\"http://127.0.0.1:$PORT/\"}"
step cit POST /api/citability '{"url":"http://site.example/blog-article.html"}'
step cit_404 POST /api/citability '{"url":"http://site.example/missing.html"}'

kill "$SERVE_PID" "$SITE_PID"
wait "$SERVE_PID" "$SITE_PID" 2> /dev/null
exit 0
