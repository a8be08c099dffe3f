#!/usr/bin/env bash
# Builds the Debian package from this source tree with Debian's own tools:
#   packaging/debian/build-deb.sh BUILD_DIR OUT_DIR
# A release build in BUILD_DIR (prefix /usr, Debian's hardening flags), installed into a staging
# folder with `cmake --install --strip`; the desktop entry and AppStream metainfo validated; then the
# Debian documents, dependencies from the binaries (dpkg-shlibdeps), the control file
# (dpkg-gencontrol), dpkg-deb, and lintian, which must report no error. Prints the package's path.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(realpath -m "$1")
out=$(realpath -m "$2")
package=radiozelmora

# Debian's compiler and linker flags, as a package build gets them.
. "$here/flags.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DCMAKE_INSTALL_PREFIX=/usr >&2
cmake --build "$build" -j"$(nproc)" >&2

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
changelog_version=$(dpkg-parsechangelog -l "$here/changelog" -S Version)
if [ "$version" != "$changelog_version" ]; then
    echo "build-deb.sh: the project is $version, packaging/debian/changelog's last entry $changelog_version" >&2
    exit 1
fi

# The usual source-package layout that Debian's tools work in: debian/ with the package's tree.
work=$build/deb
stage=$work/debian/$package
rm -rf "$work"
mkdir -p "$work/debian"
cp "$here/control" "$here/changelog" "$work/debian/"
DESTDIR=$stage cmake --install "$build" --strip >&2
mkdir -p "$stage/DEBIAN"
# As Debian's own package builds strip: the compiler's notes go too.
strip --remove-section=.comment --remove-section=.note "$stage/usr/bin/$package" \
    "$stage/usr/lib/"*"/$package/"*.so

# The desktop's metadata must pass its validators before anything is packed.
desktop-file-validate "$stage/usr/share/applications/"*.desktop >&2
appstreamcli validate --no-net "$stage/usr/share/metainfo/"*.metainfo.xml >&2

docs=$stage/usr/share/doc/$package
install -d "$docs"
install -m 0644 "$here/copyright" "$docs/copyright"
gzip -9n -c "$here/changelog" > "$docs/changelog.gz"
find "$stage/usr/share/man" -type f -name '*.[0-9]' -exec gzip -9n {} +

# Modes as Debian wants them, whatever the umask was.
find "$stage" -type d -exec chmod 0755 {} +
find "$stage" -type f -exec chmod 0644 {} +
chmod 0755 "$stage/usr/bin/$package"

(
    cd "$work"
    dpkg-shlibdeps -T"debian/$package.substvars" "debian/$package/usr/bin/$package" \
        "debian/$package/usr/lib/"*"/$package/"*.so
    dpkg-gencontrol -p"$package" -P"debian/$package" -T"debian/$package.substvars"
    cd "$stage"
    find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum > DEBIAN/md5sums
    chmod 0644 DEBIAN/md5sums
)

mkdir -p "$out"
deb=$out/${package}_${version}_$(dpkg-architecture -qDEB_HOST_ARCH).deb
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >&2
# Lintian leaves a scratch file behind in TMPDIR: give it a folder of the build's own.
mkdir -p "$work/lintian-tmp"
TMPDIR=$work/lintian-tmp lintian --fail-on error --tag-display-limit 0 "$deb" >&2
echo "$deb"
