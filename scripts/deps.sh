#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing the clock need: the
# Linux program, and the native 32-bit Windows program (cross-built with mingw-w64 and
# tested under Wine, which needs the i386 architecture; where no 32-bit code runs, the
# tests use a 64-bit build under 64-bit Wine).
# Idempotent; run as root (or through sudo when it is there).
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libfltk1.3-dev libx11-dev libxext-dev libxtst-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb openbox x11-utils xdotool imagemagick
  fonts-ipafont-gothic faketime xclip xdg-utils bc
  clang libclang-rt-14-dev libxres-dev
  g++-mingw-w64-i686 g++-mingw-w64-x86-64-posix googletest
  wine wine32:i386 wine64 fonts-wine locales
  # packaging: the icon sizes, checks of the menu entry and metainfo, the Debian package
  librsvg2-bin desktop-file-utils appstream dpkg-dev file man-db unzip
  # other desktops: GNOME's compositor with Xwayland (drawn in software), an X11 compositor
  mutter xwayland dbus-daemon libgl1-mesa-dri picom
)

SUDO=
[ "$(id -u)" -ne 0 ] && SUDO=sudo
export DEBIAN_FRONTEND=noninteractive

foreign_needed=0
dpkg --print-foreign-architectures | grep -qx i386 || foreign_needed=1

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && [ $foreign_needed -eq 0 ] && exit 0

[ $foreign_needed -eq 1 ] && $SUDO dpkg --add-architecture i386
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
