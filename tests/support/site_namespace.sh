# Sourced by a script that runs inside a fresh network and mount namespace
# (unshare -n -m; see site_namespace.hpp): brings up loopback with a public
# test address, names site.example at that address in a bind-mounted hosts
# file and serves the fixture site on port 80. Nothing here can reach any
# other network.
#
# Environment: SITE_SERVER, WORK (a scratch folder holding site/ and hosts).
# Sets OUT (WORK/out) and SITE_PID, and HOME to WORK/home; removes the data
# folder variable and the proxy settings. The server logs each request in
# OUT/requests.log; mark_start and mark_end bound the lines of one step.

OUT="$WORK/out"
mkdir -p "$OUT"
export HOME="$WORK/home"
unset XDG_DATA_HOME http_proxy https_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY all_proxy no_proxy NO_PROXY

ip link set lo up || exit 10
ip addr add 93.184.216.34/32 dev lo || exit 11
mount --bind "$WORK/hosts" /etc/hosts || exit 12
getent hosts site.example > "$OUT/getent.out"

"$SITE_SERVER" 93.184.216.34 80 "$WORK/site" "$OUT/ready" "$OUT/requests.log" 2> "$OUT/server.err" &
SITE_PID=$!
# Up to 30 s: a loaded machine can be slow to start even this small server.
for _ in $(seq 1 600); do
  [ -f "$OUT/ready" ] && break
  sleep 0.05
done
[ -f "$OUT/ready" ] || { kill "$SITE_PID"; exit 13; }

# NAME.logstart and NAME.logend hold the server log's line count before and
# after the step NAME; NAME.t0 the moment before the step, on the clock of the
# server's log.
mark_start() {
  wc -l < "$OUT/requests.log" > "$OUT/$1.logstart"
  "$SITE_SERVER" now > "$OUT/$1.t0"
}
mark_end() { wc -l < "$OUT/requests.log" > "$OUT/$1.logend"; }
