#!/bin/sh
# The browser tests run in a private network namespace: the engine's port 2020 never meets another
# copy, and Chromium, started from inside, reaches the engine on the namespace's own loopback.
# With file names, only those run; without, every file in turn.
set -eu
cd "$(dirname "$0")/.."
[ "$#" -gt 0 ] || set -- e2e/
exec unshare -rn sh -c 'ip link set lo up && exec node --test --test-concurrency=1 --test-reporter=spec "$@"' sh "$@"
