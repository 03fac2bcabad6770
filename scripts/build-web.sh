#!/usr/bin/env bash
# Builds the web UI into web/dist/browser. Until the Angular workspace exists, the placeholder
# page stands in so the host always has something to embed.
set -euo pipefail
cd "$(dirname "$0")/../web"
if [ -f package.json ]; then
  # npm ci only when the lock file changed since the last install.
  if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
    npm ci --no-audit --no-fund
  fi
  npm run build
else
  mkdir -p dist/browser
  cp -u placeholder/index.html dist/browser/index.html
fi
