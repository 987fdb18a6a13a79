#!/bin/bash
# Runs inside a fresh network and mount namespace (unshare -n -m): brings up
# loopback with a public test address, names site.example at that address in
# a bind-mounted hosts file, serves the fixture site on port 80 and runs the
# unmodified program against it. Nothing here can reach any other network.
#
# Environment: VX (the program), SITE_SERVER, WORK (a scratch folder holding
# site/ and hosts), SAMPLES (the folder of sample articles).
# Each step NAME leaves WORK/out/NAME.out, NAME.err, NAME.rc and its range
# of lines in WORK/out/requests.log.
set -u

OUT="$WORK/out"
DB="$WORK/base.db"
mkdir -p "$OUT"
export HOME="$WORK/home"
unset XDG_DATA_HOME http_proxy https_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY all_proxy no_proxy NO_PROXY

ip link set lo up || exit 10
ip addr add 93.184.216.34/32 dev lo || exit 11
mount --bind "$WORK/hosts" /etc/hosts || exit 12
getent hosts site.example > "$OUT/getent.out"

"$SITE_SERVER" 93.184.216.34 80 "$WORK/site" "$OUT/ready" "$OUT/requests.log" 2> "$OUT/server.err" &
SERVER_PID=$!
for _ in $(seq 1 200); do
  [ -f "$OUT/ready" ] && break
  sleep 0.05
done
[ -f "$OUT/ready" ] || { kill "$SERVER_PID"; exit 13; }

# Runs one step; NAME.logstart and NAME.logend hold the server log's line
# count before and after it.
step() {
  local name="$1"
  shift
  wc -l < "$OUT/requests.log" > "$OUT/$name.logstart"
  "$VX" "$@" > "$OUT/$name.out" 2> "$OUT/$name.err"
  echo $? > "$OUT/$name.rc"
  wc -l < "$OUT/requests.log" > "$OUT/$name.logend"
}

# Portfolio: register, audit twice with a change in between, compare, missions.
step add --db "$DB" add "Site Exemple" http://site.example --important /versions.html,/gone.html
step audit1 --db "$DB" audit 1
mv "$WORK/site/gone.html" "$WORK/gone.html"
sed -i 's|<title>Versions</title>|<title>Versions publiées</title>|' "$WORK/site/versions.html"
step audit2 audit 1 --json --db "$DB"
step diff --db "$DB" diff 1
step mission --db "$DB" mission 1
step mission_again --db "$DB" mission 1
step verify_open --db "$DB" verify 1
mv "$WORK/gone.html" "$WORK/site/gone.html"
step verify_back --db "$DB" verify 1

# Exports: a stored snapshot and a fresh audit.
step export_site --db "$DB" export 1 --out "$WORK/exports"
step export_site_json --db "$DB" export 1 --json --snapshot 1
step export_url export http://site.example/ --out "$WORK/exports_url" --delay-ms 0 --json
step export_polite export http://site.example/ --out "$WORK/exports_polite" --delay-ms 200

# Single-URL tools.
step audit_url audit http://site.example/
step audit_url_json audit http://site.example/ --json --crawl --max-pages 3
step crawl crawl http://site.example/ --delay-ms 0
step crawl_json crawl http://site.example/ --delay-ms 0 --json
step geo geo http://site.example/
step geo_json geo http://site.example/ --json
step geo_404 geo http://site.example/missing.html

# A page whose title holds terminal controls.
step audit_hostile audit http://site.example/hostile.html
step audit_hostile_json audit http://site.example/hostile.html --json

# GEO kit: spaced requests, JSON, a 404 page and a closed https port.
step geokit geo-kit http://site.example/ --delay-ms 300
step geokit_json geo-kit http://site.example/ --json --delay-ms 0
step geokit_404 geo-kit http://site.example/missing.html --json --delay-ms 0
step geokit_https geo-kit "  site.example  " --json --delay-ms 0

# Citability of URLs next to a local file.
step cit citability http://site.example/blog-article.html "$SAMPLES/blog-audit-leger.html" --delay-ms 0
step cit_polite citability http://site.example/blog-article.html http://site.example/ --delay-ms 250 --json
step cit_404 citability http://site.example/missing.html "$SAMPLES/blog-premiers-pas.html" --delay-ms 0

kill "$SERVER_PID"
wait "$SERVER_PID" 2> /dev/null
exit 0
