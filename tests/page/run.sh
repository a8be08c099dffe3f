#!/bin/sh
# The start page's tests in Debian's Chromium. Installs the locked playwright-core on first use.
set -eu
cd "$(dirname "$0")"
if [ ! -d node_modules ]; then
  npm ci --no-audit --no-fund
fi
exec node --test start_page.test.mjs
