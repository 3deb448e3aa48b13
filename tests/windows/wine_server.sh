#!/usr/bin/env bash
# Keeps one wine server, and the Windows services it starts, running for a
# whole test run.  Started on demand, the server ends a few seconds after its
# last program, and a test starting at that moment loses its connection; and
# the services that the first program starts keep its output open, so the
# test runner waits for them.  Here they are started with no output at all.
# Usage: wine_server.sh start|stop WINESERVER WINE
set -u
action=$1
server=$2
wine=$3
"$server" -k 2>/dev/null
if [[ $action == start ]]; then
    "$server" -p </dev/null >/dev/null 2>&1 || { echo "FAILED: the wine server did not start"; exit 1; }
    "$wine" wineboot </dev/null >/dev/null 2>&1 || { echo "FAILED: wineboot did not set up the prefix"; exit 1; }
fi
exit 0
