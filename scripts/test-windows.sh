#!/usr/bin/env bash
# The Windows program's tests, under Wine:
#  1. builds the release program, the 32-bit porumin-clock.exe (build-win), and checks the
#     file itself: PE32 for Intel 80386, GUI subsystem, only Windows' own DLLs imported,
#     the icon "MAINICON" and the version record 2.0.5.0 in Japanese;
#  2. runs the unit tests, cross-built for Windows, in a fresh Wine prefix;
#  3. runs the GUI tests (a Linux test program, from the Linux build) against the real
#     program in a fresh Wine prefix with a Japanese locale, on a private X display, and
#     those of monitors that come and go on a private Xorg screen of two monitors.
#
#   scripts/test-windows.sh [--arch i686|x86_64] [linux-build-dir]
#
# Steps 2 and 3 run the 32-bit program where this machine runs 32-bit code. Where it does
# not (a kernel without IA-32 emulation), they run the same sources built for 64-bit
# Windows (build-win64) under 64-bit Wine; --arch chooses either way. Screenshots go to
# <linux-build-dir>/screenshots/wine.
set -euo pipefail
cd "$(dirname "$0")/.."

arch=
if [[ ${1-} == --arch ]]; then
  arch=$2
  shift 2
fi
linux_build=${1:-build}

# ---- 1. the release program ---------------------------------------------------------------
release=build-win
cmake -S . -B "$release" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake \
  -DPORUMIN_WERROR=ON >/dev/null
cmake --build "$release" -j2 --target porumin-clock -- --no-print-directory >/dev/null

exe=$release/porumin-clock.exe
fail() { echo "test-windows: $*" >&2; exit 1; }
file -b "$exe" | grep -q '^PE32 executable (GUI) Intel 80386' ||
  fail "$exe is not a 32-bit GUI program: $(file -b "$exe")"
dlls=$(i686-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
for dll in $dlls; do
  case $dll in
    kernel32.dll | user32.dll | gdi32.dll | shell32.dll | advapi32.dll | comctl32.dll | msvcrt.dll) ;;
    *) fail "$exe imports $dll, which is not part of Windows" ;;
  esac
done
resources=$(i686-w64-mingw32-windres -i "$exe" -O rc)
grep -q '^"MAINICON" 14' <<<"$resources" || fail "$exe carries no icon MAINICON"
grep -q 'FILEVERSION 2, 0, 5, 0' <<<"$resources" || fail "$exe has no file version 2.0.5.0"
grep -q 'PRODUCTVERSION 2, 0, 5, 0' <<<"$resources" || fail "$exe has no product version 2.0.5.0"
grep -q 'BLOCK "041103A4"' <<<"$resources" || fail "$exe has no Japanese version texts (0411, 932)"
scripts/check-shipped-code.sh i686-w64-mingw32-nm "$exe" >/dev/null ||
  fail "$exe fails the check for design compiler or test code (see above)"
echo "test-windows: $exe is a 32-bit GUI program with its icon and version record," \
  "importing only: $(echo $dlls), carrying no design compiler or test code"

# ---- which build the tests run ----------------------------------------------------------------
if [[ -z $arch ]]; then
  if WINEDEBUG=-all wine-stable --version >/dev/null 2>&1; then
    arch=i686
  else
    arch=x86_64
    echo "test-windows: this machine runs no 32-bit code (Wine's i386 loader does not start):" \
      "the tests run the same sources built for 64-bit Windows, under 64-bit Wine"
  fi
fi
case $arch in
  i686) tested=$release ;;
  x86_64)
    tested=build-win64
    cmake -S . -B "$tested" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
      -DPORUMIN_WERROR=ON >/dev/null
    ;;
  *) fail "unknown architecture '$arch' (i686 or x86_64)" ;;
esac
cmake --build "$tested" -j2 -- --no-print-directory >/dev/null
wine=$(sed -n 's/^PORUMIN_WINE:FILEPATH=//p' "$tested/CMakeCache.txt")
[[ -n $wine && $wine != *NOTFOUND ]] || fail "no Wine loader for $arch"
export PORUMIN_WINE=$wine

status=0
# ---- 2. unit tests ----------------------------------------------------------------------------
ctest --test-dir "$tested" --output-on-failure || status=1

# ---- 3. GUI tests -----------------------------------------------------------------------------
cmake -S . -B "$linux_build" -DPORUMIN_WERROR=ON >/dev/null
cmake --build "$linux_build" -j2 --target wine_tests -- --no-print-directory >/dev/null
scripts/wine-env.sh "$tested/wine-prefix" >/dev/null
# shellcheck source=/dev/null
. "$tested/wine-prefix.env"
export PORUMIN_WINDOWS_EXE=$PWD/$tested/porumin-clock.exe
scripts/with-desktop.sh openbox ctest --test-dir "$linux_build" -L "^wine$" --output-on-failure ||
  status=1
# The same program on a screen of two monitors that come and go (an Xorg server, which
# takes root).
if [[ $(id -u) == 0 ]]; then
  cmake --build "$linux_build" -j2 --target wine_monitor_tests -- --no-print-directory >/dev/null
  scripts/with-desktop.sh --monitors openbox \
    ctest --test-dir "$linux_build" -L wine-monitors --output-on-failure || status=1
else
  echo "test-windows: the monitors' tests skipped: their Xorg server takes root"
fi
# The prefix's server and helper programs end with the run.
"$(command -v wineserver || command -v wineserver-stable)" -k 2>/dev/null || true
exit "$status"
