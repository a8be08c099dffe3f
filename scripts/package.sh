#!/usr/bin/env bash
# Builds both installers into build-package/out/, installing the Debian packages that needs:
#   radiozelmora_VERSION_amd64.deb     the Debian package (release build in build-package/)
#   RadioZelmora-VERSION-setup.exe     the per-user Windows installer (release build in build-windows/,
#                                      or in $ZELMORA_WINDOWS_BUILD)
set -euo pipefail
cd "$(dirname "$0")/.."
windows_build=${ZELMORA_WINDOWS_BUILD:-build-windows}
scripts/deps.sh package
deb=$(packaging/debian/build-deb.sh build-package build-package/out)
scripts/build-windows.sh "$windows_build"
setup=$(packaging/windows/build-installer.sh "$windows_build" build-package/out)
echo "Debian package:    $deb"
echo "Windows installer: $setup"
