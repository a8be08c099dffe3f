#!/bin/sh
# One of the page tests in Debian's Chromium: run.sh <file>.test.mjs. Installs the locked
# playwright-core on first use.
set -eu
cd "$(dirname "$0")"
if [ ! -d node_modules ]; then
  npm ci --no-audit --no-fund
fi
exec node --test "$1"
