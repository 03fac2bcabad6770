#!/bin/sh
# The browser tests run in a private network namespace: the engine's port 2020 never meets another
# copy, and Chromium, started from inside, reaches the engine on the namespace's own loopback.
set -eu
cd "$(dirname "$0")/.."
exec unshare -rn sh -c 'ip link set lo up && exec node --test --test-concurrency=1 --test-reporter=spec e2e/'
