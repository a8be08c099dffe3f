#!/usr/bin/env bash
# Installs the Debian packages a purpose needs, only those that are missing.
#   scripts/deps.sh build   compiler, CMake and the libraries the program links
#   scripts/deps.sh test    the above, plus what the test rings run on and what builds the installers
#   scripts/deps.sh bench   the build, the test desktop and the measuring tools
#   scripts/deps.sh fuzz    the build, and clang 16 with libFuzzer and libc++
#   scripts/deps.sh lint    the build, GoogleTest, clang-format 16 and clang-tidy 16
#   scripts/deps.sh windows the Windows cross build: mingw-w64, Debian's source tools (Brotli's source)
#                           and GoogleTest's source, curl and Python (the WebView2 SDK's download
#                           where there is no dotnet); with `test`, Wine too
#   scripts/deps.sh package the build, the Windows cross build, and what builds and checks the
#                           installers: Debian's packaging tools, lintian, NSIS, the metadata validators
#   scripts/deps.sh screenshots  the build and the test desktop with an XEmbed tray (the README's pictures)
set -euo pipefail

build=(g++ cmake make pkg-config libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev libdbusmenu-glib-dev
       fonts-dejavu-core gstreamer1.0-plugins-base gstreamer1.0-plugins-good)
test=(ccache libgtest-dev libx11-dev libxtst-dev xvfb xauth openbox dbus dbus-daemon xdotool x11-utils imagemagick python3 python3-gi gir1.2-gtk-3.0
      gir1.2-glib-2.0 trayer chromium nodejs playerctl sway grim wtype libwayland-dev wayland-protocols
      gnome-shell mutter gnome-shell-extension-appindicator gjs iproute2 gstreamer1.0-tools pipewire pipewire-pulse
      wireplumber pipewire-bin libpulse0)

bench=(xvfb xauth openbox dbus dbus-daemon xdotool x11-utils python3 chromium libbenchmark-dev libx11-dev
       strace linux-perf gstreamer1.0-tools python3-gi gir1.2-glib-2.0 pipewire pipewire-pulse wireplumber pipewire-bin
       libpulse0 sway wtype libwayland-dev wayland-protocols)
fuzz=(clang-16 libclang-rt-16-dev libc++-16-dev libc++abi-16-dev)
lint=(libgtest-dev clang-format-16 clang-tidy-16)
windows=(g++ cmake make g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
         mingw-w64-x86-64-dev dpkg-dev libbrotli-dev libgtest-dev curl python3)
wine=(wine wine64 xvfb xauth openbox python3)
package=(dpkg-dev file lintian nsis desktop-file-utils appstream librsvg2-bin)
screenshots=(xvfb xauth openbox dbus dbus-daemon xdotool x11-utils imagemagick python3 python3-gi gir1.2-glib-2.0
             trayer)

want=("${build[@]}")
case "${1:-build}" in
    # The tests build and check the installers too: one install for all of it.
    test) want+=("${test[@]}" "${windows[@]}" "${wine[@]}" "${package[@]}") ;;
    bench) want+=("${bench[@]}") ;;
    fuzz) want+=("${fuzz[@]}") ;;
    lint) want+=("${lint[@]}") ;;
    windows) want=("${windows[@]}") ;;
    package) want+=("${windows[@]}" "${package[@]}") ;;
    screenshots) want+=("${screenshots[@]}") ;;
esac

missing=()
for pkg in "${want[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'ok installed' || missing+=("$pkg")
done
# npm ships with some Node.js builds and separately with Debian's.
if [ "${1:-build}" = test ] && ! command -v npm >/dev/null 2>&1; then missing+=(npm); fi
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
