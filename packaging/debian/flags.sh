# Sourced: exports Debian's compiler and linker flags, as a package build of this tree gets them
# (CMake reads them on the first configure of a build folder). The test build takes the same, so
# that the package's build finds nearly all its objects in the compiler cache.
eval "$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
export CXXFLAGS="$CXXFLAGS $CPPFLAGS"
