#!/usr/bin/env bash
# Builds both installers with scripts/package.sh and tests them for real: the Debian package
# installed with dpkg, started from its menu entry on a test desktop, quit and purged
# (test_debian_package.py, as root); the Windows installer under Wine in a fresh prefix
# (windows_installer.sh inside tests/wine/run.sh). Leaves the machine's packages as they were.
# With --built, tests the installers an earlier scripts/package.sh left in build-package/out/.
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ "${1:-}" != --built ]; then
    scripts/deps.sh test
    scripts/package.sh
fi
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-package/CMakeCache.txt)
out=$PWD/build-package/out

status=0
ZELMORA_DEB=$out/radiozelmora_${version}_$(dpkg --print-architecture).deb \
    /usr/bin/python3 tests/package/test_debian_package.py || status=1
tests/wine/run.sh --shell tests/package/windows_installer.sh "$out/RadioZelmora-$version-setup.exe" "$version" ||
    status=1
exit "$status"
