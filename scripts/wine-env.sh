#!/usr/bin/env bash
# Prepares a Wine prefix for running the Windows program the way its Japanese users do:
# a fresh prefix (an old one at the same place is removed), a Japanese locale compiled
# privately beside it (the system's locales stay untouched), and font replacements that
# draw the Japanese faces the program and Wine's own dialogs ask for with the IPA Gothic
# fonts.
#
#   scripts/wine-env.sh <prefix-dir>
#
# Prints the environment to run programs in that prefix with, as shell export lines,
# and writes the same lines to <prefix-dir>.env, to be sourced:
#
#   scripts/wine-env.sh build-win/wine-prefix && . build-win/wine-prefix.env
#   "$PORUMIN_WINE" build-win/porumin-clock.exe
set -euo pipefail

if [[ $# -ne 1 || -z $1 ]]; then
  echo "usage: $0 <prefix-dir>" >&2
  exit 2
fi

# The loader: $PORUMIN_WINE when set (wine64 makes a 64-bit prefix for a 64-bit build),
# else Wine's launcher with a 32-bit prefix.
wine=${PORUMIN_WINE:-wine-stable}
arch=win32
[[ $(basename "$wine") == wine64* ]] && arch=win64

# Debian names the server wineserver-stable unless the wine alternatives are installed.
wineserver=$(command -v wineserver || command -v wineserver-stable || echo wineserver)

for tool in "$wine" "$wineserver" localedef iconv; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$0: '$tool' not found; run scripts/deps.sh test first" >&2
    exit 127
  fi
done

prefix=$(realpath -m "$1")
locales=$(dirname "$prefix")/locale
env_file=$prefix.env
mkdir -p "$(dirname "$prefix")"

# Compiled once: the source does not change between runs.
if [[ ! -e $locales/ja_JP.UTF-8/LC_CTYPE ]]; then
  mkdir -p "$locales"
  # localedef warns about some of the source's definitions and then exits with 1 while
  # still writing a usable locale; what counts is that the locale is there.
  localedef -i ja_JP -f UTF-8 "$locales/ja_JP.UTF-8" >"$locales/localedef.log" 2>&1 || true
  if [[ ! -e $locales/ja_JP.UTF-8/LC_CTYPE ]]; then
    echo "$0: could not compile the ja_JP.UTF-8 locale (is the 'locales' package installed?)" >&2
    sed 's/^/  localedef: /' "$locales/localedef.log" >&2
    exit 1
  fi
fi

run_env=(
  "WINEPREFIX=$prefix"
  "WINEDEBUG=-all"
  # No prompts for Mono and Gecko: the program needs neither.
  "WINEDLLOVERRIDES=mscoree,mshtml="
  "WINEARCH=$arch"
  "PORUMIN_WINE=$wine"
  "LOCPATH=$locales"
  "LC_ALL=ja_JP.UTF-8"
  "TZ=UTC"
)

# A server still running for the old prefix would keep its files open and its registry in
# memory: stop it before the prefix goes.
if [[ -d $prefix ]]; then
  env "${run_env[@]}" "$wineserver" -k 2>/dev/null || true
  rm -rf "$prefix"
fi

# Set up without a display, and wait until the server has ended, so that the next
# program starts a server of its own that knows the display it runs on.
env -u DISPLAY "${run_env[@]}" "$wine" wineboot -i >"$prefix.log" 2>&1 || {
  echo "$0: wineboot failed; its output:" >&2
  sed 's/^/  /' "$prefix.log" >&2
  exit 1
}
env "${run_env[@]}" "$wineserver" -w

# Font replacements in one registry import. regedit reads a version 5 file as UTF-16
# when it starts with the byte-order mark.
reg_utf8="HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements"
reg_file=$prefix/../fonts.reg
{
  printf 'Windows Registry Editor Version 5.00\r\n\r\n[%s]\r\n' "$reg_utf8"
  printf '"%s"="IPAGothic"\r\n' "ＭＳ ゴシック" "MS Gothic"
  for face in "ＭＳ Ｐゴシック" "MS PGothic" "MS UI Gothic" "MS Shell Dlg" "MS Shell Dlg 2" \
    "Tahoma" "MS Sans Serif" "Segoe UI"; do
    printf '"%s"="IPAPGothic"\r\n' "$face"
  done
} | iconv -f UTF-8 -t UTF-16LE | { printf '\xff\xfe'; cat; } >"$reg_file"
# Drive Z: is the Unix root in a fresh prefix.
reg_path=$(realpath "$reg_file")
env -u DISPLAY "${run_env[@]}" "$wine" regedit /S "Z:${reg_path//\//\\}" >>"$prefix.log" 2>&1
env "${run_env[@]}" "$wineserver" -w
rm -f "$reg_file"

# The prefix must now hold the replacements and the Japanese code page.
if ! grep -q 'IPAPGothic' "$prefix/user.reg"; then
  echo "$0: the font replacements did not reach the prefix's registry" >&2
  exit 1
fi
if ! grep -q '"ACP"="932"' "$prefix/system.reg"; then
  echo "$0: the prefix does not use the Japanese code page (932)" >&2
  exit 1
fi

: >"$env_file"
for assignment in "${run_env[@]}"; do
  printf 'export %s=%q\n' "${assignment%%=*}" "${assignment#*=}" >>"$env_file"
done
cat "$env_file"
