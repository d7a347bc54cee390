#!/usr/bin/env bash
# Installs the clock the ways a user would and checks what lands where:
#  1. `cmake --install` into a scratch prefix: the file list, the desktop entry, the
#     AppStream metadata, the manual page and the icon at every size;
#  2. the Debian package (cpack -G DEB): installed with apt-get, started through its
#     desktop entry's Exec line on a private display, removed again without a trace;
#  3. the Windows zip (cpack -G ZIP) from the 32-bit cross build: its content.
#
#   scripts/test-install.sh [--no-windows] [BUILD [WINDOWS_BUILD]]
#
# BUILD (default build-inst) and WINDOWS_BUILD (default build-inst-win) are configured
# and built here as needed. Needs root (or sudo) for apt-get; a porumin-clock package
# installed before is removed first. Ends with "N passed, N failed"; the exit status
# is 0 only when nothing failed.
set -euo pipefail
cd "$(dirname "$0")/.."

windows=1
if [[ ${1-} == --no-windows ]]; then
  windows=0
  shift
fi
build=${1:-build-inst}
winbuild=${2:-build-inst-win}

APP_ID=io.github.porumin.clock
PACKAGE=porumin-clock
ICON_SIZES=(16 24 32 48 64 128 256)
WINDOW_TIMEOUT=20   # seconds for the started clock to show its window

SUDO=
[ "$(id -u)" -ne 0 ] && SUDO=sudo
export DEBIAN_FRONTEND=noninteractive

passed=0
failed=0
pass() { passed=$((passed + 1)); echo "ok:   $*"; }
fail() { failed=$((failed + 1)); echo "FAIL: $*"; }
# check DESCRIPTION COMMAND...: runs the command, its output shown only when it fails.
check() {
  local what=$1 out line
  shift
  if out=$("$@" 2>&1); then
    pass "$what"
  else
    fail "$what"
    [[ -n $out ]] && while IFS= read -r line; do echo "      $line"; done <<<"$out"
  fi
  return 0
}

summary() { echo "$passed passed, $failed failed"; }

work=$(mktemp -d "${TMPDIR:-/tmp}/test-install.XXXXXX")
installed_by_us=0
cleanup() {
  if [[ $installed_by_us == 1 ]] && dpkg-query -W -f='${Status}' "$PACKAGE" 2>/dev/null |
    grep -q 'install ok installed'; then
    $SUDO apt-get purge -y -qq "$PACKAGE" >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

scripts/deps.sh test

# The files an installation holds, relative to its prefix.
expected_files() {
  echo bin/porumin-clock
  echo "share/applications/$APP_ID.desktop"
  local size
  for size in "${ICON_SIZES[@]}"; do
    echo "share/icons/hicolor/${size}x${size}/apps/$APP_ID.png"
  done
  echo "share/icons/hicolor/scalable/apps/$APP_ID.svg"
  echo share/man/man1/porumin-clock.1
  echo "share/metainfo/$APP_ID.metainfo.xml"
}

# Same files, same names: lists the differences.
same_file_list() {
  local listed=$1
  diff <(expected_files | sort) <(sort "$listed")
}

# A key of the [Desktop Entry] group of a desktop file.
desktop_key() {
  awk -v key="$2" '
    /^\[/ { group = $0; next }
    group == "[Desktop Entry]" && index($0, key "=") == 1 { print substr($0, length(key) + 2); exit }
  ' "$1"
}

desktop_entry_ok() {
  local file=$1 categories
  desktop-file-validate "$file" || return 1
  [[ $(desktop_key "$file" Name) == "ぽるみん時計" ]] || { echo "Name is not ぽるみん時計"; return 1; }
  [[ -n $(desktop_key "$file" Comment) ]] || { echo "no Comment"; return 1; }
  [[ $(desktop_key "$file" Icon) == "$APP_ID" ]] || { echo "Icon is not $APP_ID"; return 1; }
  categories=";$(desktop_key "$file" Categories)"
  [[ $categories == *";Utility;"* && $categories == *";Clock;"* ]] ||
    { echo "Categories lack Utility;Clock;: $categories"; return 1; }
}

metainfo_ok() {
  local file=$1
  appstreamcli validate --no-net "$file" || return 1
  grep -q "<id>$APP_ID</id>" "$file" || { echo "no <id>$APP_ID</id>"; return 1; }
  grep -q "<launchable type=\"desktop-id\">$APP_ID.desktop</launchable>" "$file" ||
    { echo "the launchable does not name $APP_ID.desktop"; return 1; }
  grep -Eq '<image[^>]*>https://[^<]+\.png</image>' "$file" ||
    { echo "no screenshot image at an https address"; return 1; }
}

# The page renders without a warning and says what the brief of a manual page needs.
man_page_ok() {
  local page=$1 text errors="$work/man-errors" phrase
  text=$(LANG=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>"$errors") || return 1
  [[ ! -s $errors ]] || { cat "$errors"; return 1; }
  for phrase in NAME SYNOPSIS DESCRIPTION "MOUSE AND KEYS" FILES "EXIT STATUS" \
    "Left button, drag" "Right button" Ctrl+Z Ctrl+S Ctrl+Q "バージョン表示(A)" \
    Clock.in registry.reg; do
    grep -qF -- "$phrase" <<<"$text" || { echo "the page does not say '$phrase'"; return 1; }
  done
}

icons_ok() {
  local root=$1 size png kind
  for size in "${ICON_SIZES[@]}"; do
    png="$root/share/icons/hicolor/${size}x${size}/apps/$APP_ID.png"
    kind=$(file -b "$png") || return 1
    [[ $kind == "PNG image data, $size x $size,"* ]] || { echo "$png: $kind"; return 1; }
  done
  kind=$(file -b "$root/share/icons/hicolor/scalable/apps/$APP_ID.svg")
  [[ $kind == *SVG* ]] || { echo "scalable icon: $kind"; return 1; }
}

# ---- 1. the Linux build and `cmake --install` --------------------------------------
# Built as a user builds it for installing (Release). Installing builds nothing here:
# only the program and its icons are needed, and they are built just below (the tests
# and benchmarks are not).
echo "== building $build"
if ! { cmake --no-warn-unused-cli -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DPORUMIN_WERROR=ON \
  -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null &&
  cmake --build "$build" -j2 --target porumin-clock icons; }; then
  fail "the Linux program and its icons build"
  summary
  exit 1
fi

echo "== cmake --install into a scratch prefix"
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||') >"$work/prefix-files"
check "cmake --install: the file list" same_file_list "$work/prefix-files"
check "cmake --install: the program is executable" test -x "$prefix/bin/porumin-clock"
check "cmake --install: desktop entry" desktop_entry_ok "$prefix/share/applications/$APP_ID.desktop"
check "cmake --install: AppStream metadata" metainfo_ok "$prefix/share/metainfo/$APP_ID.metainfo.xml"
mkdir -p "$work/tree/usr"
cp -r "$prefix/share" "$work/tree/usr/"
check "cmake --install: metadata, desktop entry and icons agree (appstreamcli validate-tree)" \
  appstreamcli validate-tree --no-net "$work/tree"
check "cmake --install: the manual page renders" man_page_ok "$prefix/share/man/man1/porumin-clock.1"
check "cmake --install: icons at ${ICON_SIZES[*]} and scalable" icons_ok "$prefix"

# ---- 2. the Debian package -----------------------------------------------------------
echo "== cpack -G DEB"
rm -f "$build"/"$PACKAGE"_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/"$PACKAGE"_*.deb)
if [[ ${#debs[@]} -ne 1 || ! -f ${debs[0]} ]]; then
  fail "cpack made one Debian package (found: ${debs[*]})"
  summary
  exit 1
fi
# apt reads a local package as its own unprivileged user: a copy it may read.
chmod 755 "$work"
mkdir -m 755 "$work/deb"
deb="$work/deb/$(basename "${debs[0]}")"
install -m 644 "${debs[0]}" "$deb"

echo "Depends: $(dpkg-deb -f "$deb" Depends)"
depends_from_libraries() {
  local depends
  depends=$(dpkg-deb -f "$deb" Depends)
  [[ $depends == *libc6* && $depends == *libfltk1.3* && $depends == *libx11-6* ]]
}
check "package: dependencies worked out from the linked libraries" depends_from_libraries
dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./usr/||' >"$work/deb-files"
check "package: the file list, under /usr" same_file_list "$work/deb-files"

if dpkg-query -W -f='${Status}' "$PACKAGE" 2>/dev/null | grep -q 'install ok installed'; then
  echo "$PACKAGE is installed already: removing it first, to install it afresh"
  $SUDO apt-get purge -y -qq "$PACKAGE" >/dev/null
fi
echo "== apt-get install $deb"
installed_by_us=1
$SUDO apt-get install -y -qq --no-install-recommends "$deb" >"$work/apt-install.log" 2>&1 ||
  cat "$work/apt-install.log"
check "package: installed" bash -c "dpkg-query -W -f='\${Status}' $PACKAGE | grep -qx 'install ok installed'"
dpkg-query -L "$PACKAGE" >"$work/package-paths"

entry="/usr/share/applications/$APP_ID.desktop"
check "package: desktop entry" desktop_entry_ok "$entry"
check "package: the manual page is found by name" bash -c \
  "LANG=C.UTF-8 man -w porumin-clock | grep -qx /usr/share/man/man1/porumin-clock.1"

# Started the way a desktop starts it: the Exec line's words (field codes dropped) with
# the home folder as working directory, on a display with a window manager. The home
# is a scratch one, so the clock's files land there.
starts_from_menu() {
  local exec_line words argv=() word program
  exec_line=$(desktop_key "$entry" Exec)
  # Quoting and escapes are not expected in this entry's Exec line: plain words.
  [[ -n $exec_line && $exec_line != *[\"\'\\]* ]] || { echo "unexpected Exec line: $exec_line"; return 1; }
  read -r -a words <<<"$exec_line"
  for word in "${words[@]}"; do
    [[ $word == %? ]] || argv+=("$word")
  done
  program=$(PATH=/usr/bin:/bin command -v "${argv[0]}") || { echo "${argv[0]} not on PATH"; return 1; }
  [[ $program == /usr/bin/porumin-clock ]] || { echo "Exec starts $program"; return 1; }
  mkdir -p "$work/home"
  # shellcheck disable=SC2016  # the script below expands its own variables
  scripts/with-desktop.sh openbox env -u XDG_CONFIG_HOME HOME="$work/home" PATH=/usr/bin:/bin \
    bash -c '
      timeout=$1
      shift
      cd "$HOME" || exit 1
      "$@" & pid=$!
      window=
      for ((i = 0; i < timeout * 10; i++)); do
        window=$(xdotool search --onlyvisible --pid "$pid" --name "^ぽるみん時計\$" 2>/dev/null | head -n 1)
        [[ -n $window ]] && break
        kill -0 "$pid" 2>/dev/null || { echo "the clock ended before showing a window"; exit 1; }
        sleep 0.1
      done
      status=0
      if [[ -z $window ]]; then
        echo "no window in $timeout s"; status=1
      else
        echo "window $window: $(xwininfo -id "$window" | grep -E "Width|Height" | tr -s " " | tr "\n" " ")"
        exe=$(readlink "/proc/$pid/exe")
        [[ $exe == /usr/bin/porumin-clock ]] || { echo "the running program is $exe"; status=1; }
      fi
      kill "$pid" 2>/dev/null
      wait "$pid" 2>/dev/null
      exit $status
    ' _ "$WINDOW_TIMEOUT" "${argv[@]}" || return 1
  # A start from the menu leaves only the registry file in the home folder (no Clock.in:
  # nothing was saved).
  [[ -f $work/home/.config/porumin-clock/registry.reg ]] || { echo "no registry file in the home folder"; return 1; }
  [[ ! -e $work/home/Clock.in ]] || { echo "Clock.in written without a save"; return 1; }
}
check "package: started through the desktop entry, the clock shows its window" starts_from_menu

echo "== apt-get purge $PACKAGE"
# What the package put there, before it goes: its files, and its folders.
listed_files=()
listed_dirs=()
while IFS= read -r path; do
  if [[ -d $path && ! -L $path ]]; then listed_dirs+=("$path"); else listed_files+=("$path"); fi
done <"$work/package-paths"
$SUDO apt-get purge -y -qq "$PACKAGE" >"$work/apt-purge.log" 2>&1 || cat "$work/apt-purge.log"
installed_by_us=0

nothing_left() {
  local path left=0
  if dpkg-query -W -f='${Status}' "$PACKAGE" 2>/dev/null | grep -q installed; then
    echo "dpkg still lists $PACKAGE: $(dpkg-query -W -f='${Status}' "$PACKAGE")"
    left=1
  fi
  for path in "${listed_files[@]}"; do
    [[ -e $path || -L $path ]] && { echo "left behind: $path"; left=1; }
  done
  # A folder that stays must hold something of another package's.
  for path in "${listed_dirs[@]}"; do
    [[ -d $path && -z $(ls -A "$path") ]] && { echo "left behind, empty: $path"; left=1; }
  done
  [[ ${#listed_files[@]} -gt 0 ]] || { echo "the package listed no files"; left=1; }
  return "$left"
}
check "package: purged, nothing it installed is left (${#listed_files[@]} files)" nothing_left

# ---- 3. the Windows zip -------------------------------------------------------------
if [[ $windows == 1 ]]; then
  echo "== building $winbuild (32-bit Windows)"
  rm -f "$winbuild"/porumin-clock-*.zip
  if cmake --no-warn-unused-cli -S . -B "$winbuild" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake \
    -DPORUMIN_WERROR=ON -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null &&
    cmake --build "$winbuild" -j2 --target porumin-clock; then
    (cd "$winbuild" && cpack -G ZIP >/dev/null)
  else
    fail "the Windows program builds"
  fi
  zips=("$winbuild"/porumin-clock-*-win32.zip)
  if [[ ${#zips[@]} -eq 1 && -f ${zips[0]} ]]; then
    zip=${zips[0]}
    echo "-- $(basename "$zip"):"
    unzip -l "$zip"
    top=$(basename "$zip" .zip)
    zip_content_ok() {
      diff <(printf '%s\n' "$top/porumin-clock.exe" "$top/readme.txt") \
        <(unzip -Z1 "$zip" | grep -v '/$' | sort)
    }
    check "zip: the program and the read-me, in one folder" zip_content_ok
    unzip -q "$zip" -d "$work/zip"
    exe_ok() {
      local kind
      kind=$(file -b "$work/zip/$top/porumin-clock.exe")
      [[ $kind == "PE32 executable (GUI) Intel 80386"* ]] || { echo "$kind"; return 1; }
    }
    check "zip: porumin-clock.exe is a 32-bit Windows GUI program" exe_ok
    readme_ok() {
      local readme="$work/zip/$top/readme.txt" phrase
      [[ $(head -c 3 "$readme" | od -An -tx1 | tr -d ' ') == efbbbf ]] || { echo "no byte-order mark"; return 1; }
      [[ $(grep -c $'\r$' "$readme") == $(wc -l <"$readme") ]] || { echo "not CR LF throughout"; return 1; }
      for phrase in ぽるみん時計 porumin-clock.exe Clock.in 起動 アンインストール Starting Removing; do
        grep -qF "$phrase" "$readme" || { echo "the read-me does not say '$phrase'"; return 1; }
      done
    }
    check "zip: read-me in Japanese and English, CR LF with a byte-order mark" readme_ok
  else
    fail "cpack made one 32-bit Windows zip (found: ${zips[*]})"
  fi
fi

summary
[[ $failed -eq 0 ]]
