#!/bin/bash
# Runs inside a fresh network and mount namespace (unshare -n -m): the
# fixture site served at site.example (see tests/support/site_namespace.sh),
# then the window test that audits it from a site card.
#
# Environment: SELF (the window test program), SITE_SERVER, WORK,
# NAMESPACE_LIB. Leaves WORK/out/requests.log.
set -u
# shellcheck source=../../support/site_namespace.sh
source "$NAMESPACE_LIB"

VX_WINDOW_SITE_DB="$WORK/window.db" "$SELF" --gtest_filter='WindowAgainstSite.*'
status=$?

kill "$SITE_PID"
wait "$SITE_PID" 2> /dev/null
exit $status
