#!/usr/bin/env bash
# Builds the web UI into web/dist/browser (the desktop build the host embeds).
set -euo pipefail
cd "$(dirname "$0")/../web"
# npm ci only when the lock file changed since the last install.
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
npm run build
