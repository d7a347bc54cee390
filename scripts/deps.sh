#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing the clock need.
# Idempotent; run as root (or through sudo when it is there).
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libfltk1.3-dev libx11-dev libxext-dev libxtst-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb openbox x11-utils xdotool imagemagick
  fonts-ipafont-gothic faketime xclip xdg-utils bc
  clang libclang-rt-14-dev libxres-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=
[ "$(id -u)" -ne 0 ] && SUDO=sudo
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
