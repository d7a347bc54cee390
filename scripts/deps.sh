#!/usr/bin/env bash
# Installs the Debian packages for one purpose:
#
#   scripts/deps.sh run    building and running the clock: compiler, CMake, the FLTK and
#                          X11 libraries it links, the IPA Gothic font its windows are drawn
#                          with, xdg-open for the About window's links; and Xvfb, openbox,
#                          xdpyinfo and ImageMagick's import for the screenshot taken on a
#                          private display when there is none
#   scripts/deps.sh test   all of that, and what the tests, benchmarks and packaging checks
#                          need: GoogleTest, Google Benchmark, XTest, Clang, the Windows
#                          program (cross-built with mingw-w64 and tested under Wine, which
#                          needs the i386 architecture; where no 32-bit code runs, the tests
#                          use a 64-bit build under 64-bit Wine), other desktops' window managers and compositors,
#                          an Xorg server with monitors to plug in and out
#
# Idempotent: nothing is fetched when everything is there. Run as root (or through sudo
# when it is there).
set -euo pipefail

usage() {
  echo "usage: $0 run|test" >&2
  exit 2
}
[ $# -eq 1 ] || usage

run_packages=(
  build-essential cmake pkg-config
  libfltk1.3-dev libx11-dev libxext-dev libxrandr-dev
  fonts-ipafont-gothic xdg-utils
  # the screenshot on a private display
  xvfb openbox x11-utils imagemagick
)

test_packages=(
  libxtst-dev libgtest-dev libgmock-dev libbenchmark-dev
  xdotool faketime xclip bc
  clang libclang-rt-14-dev libxres-dev
  g++-mingw-w64-i686 g++-mingw-w64-x86-64-posix googletest
  wine wine32:i386 wine64 fonts-wine locales
  # packaging: the icon sizes, checks of the menu entry and metainfo, the Debian package
  librsvg2-bin desktop-file-utils appstream dpkg-dev file man-db unzip
  # other desktops: GNOME's compositor with Xwayland (drawn in software), an X11 compositor
  mutter xwayland dbus-daemon libgl1-mesa-dri picom
  # and the window managers of Xfce, KDE Plasma (X11 and Wayland, with its window
  # decoration), MATE and Cinnamon, with the settings schemas marco and muffin need;
  # ps ends everything a desktop's session started
  xfwm4 kwin-x11 kwin-style-breeze kwin-wayland marco mate-settings-daemon-common
  muffin cinnamon-settings-daemon procps
  # a screen of several monitors that come and go: Xorg's dummy driver, and xrandr
  xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils
)

case $1 in
  run) packages=("${run_packages[@]}"); foreign=() ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}"); foreign=(i386) ;;
  *) usage ;;
esac

SUDO=
[ "$(id -u)" -ne 0 ] && SUDO=sudo
export DEBIAN_FRONTEND=noninteractive

missing_arches=()
for arch in "${foreign[@]}"; do
  dpkg --print-foreign-architectures | grep -qx "$arch" || missing_arches+=("$arch")
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && [ ${#missing_arches[@]} -eq 0 ] && exit 0

for arch in "${missing_arches[@]}"; do
  $SUDO dpkg --add-architecture "$arch"
done
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
