#!/bin/bash
# Runs inside a fresh network and mount namespace (see
# tests/support/site_namespace.sh for the site it serves there) and runs the
# unmodified program against the site. Nothing here can reach any other
# network.
#
# Environment: that of site_namespace.sh, VX (the program) and SAMPLES (the
# folder of sample articles).
# Each step NAME leaves WORK/out/NAME.out, NAME.err, NAME.rc and its range
# of lines in WORK/out/requests.log.
set -u

DB="$WORK/base.db"
. "$NAMESPACE_LIB"

# Runs one step of the program.
step() {
  local name="$1"
  shift
  mark_start "$name"
  "$VX" "$@" > "$OUT/$name.out" 2> "$OUT/$name.err"
  echo $? > "$OUT/$name.rc"
  mark_end "$name"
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
step export_polite export http://site.example/ --out "$WORK/exports_polite"$'\e[31m' --delay-ms 200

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

kill "$SITE_PID"
wait "$SITE_PID" 2> /dev/null
exit 0
