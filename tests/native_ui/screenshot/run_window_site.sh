#!/bin/bash
# Runs inside a fresh network and mount namespace (unshare -n -m): loopback
# with a public test address, site.example named at that address in a
# bind-mounted hosts file, the fixture site served on port 80, then the
# window test that audits it from a site card. Nothing can reach any other
# network.
#
# Environment: SELF (the window test program), SITE_SERVER, WORK (a scratch
# folder holding site/ and hosts). Leaves WORK/out/requests.log.
set -u

OUT="$WORK/out"
mkdir -p "$OUT"
export HOME="$WORK/home"
unset XDG_DATA_HOME http_proxy https_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY all_proxy no_proxy NO_PROXY

ip link set lo up || exit 10
ip addr add 93.184.216.34/32 dev lo || exit 11
mount --bind "$WORK/hosts" /etc/hosts || exit 12

"$SITE_SERVER" 93.184.216.34 80 "$WORK/site" "$OUT/ready" "$OUT/requests.log" 2> "$OUT/server.err" &
SERVER_PID=$!
for _ in $(seq 1 200); do
  [ -f "$OUT/ready" ] && break
  sleep 0.05
done
[ -f "$OUT/ready" ] || { kill "$SERVER_PID"; exit 13; }

VX_WINDOW_SITE_DB="$WORK/window.db" "$SELF" --gtest_filter='WindowAgainstSite.*'
status=$?

kill "$SERVER_PID"
wait "$SERVER_PID" 2> /dev/null
exit $status
