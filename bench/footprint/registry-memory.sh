#!/usr/bin/env bash
# What a large registry file costs the running clock: resident memory (now and peak)
# about three seconds after start, and the time to its first frame, with no registry file
# and with a generated one of SIZE_MB megabytes (default 10) of these kinds:
#   utf-8 with the key     UTF-8, holding the browser's link colours among other keys
#   utf-8 without the key  the same without them: the clock appends the browser's key at
#                          start-up, so the file is written too
#   utf-16                 UTF-16 with a byte-order mark, as the registry editor exports
#                          (the same size on disk, so half as many keys)
#   utf-8 one long line    a quarter of the file on one line
# Each run has a home folder of its own. After a run that wrote the file, the script
# checks that the user's file still stands in front of what was appended, byte for byte.
#   bench/footprint/registry-memory.sh [SIZE_MB]      (BUILD=folder picks the build)
set -euo pipefail
cd "$(dirname "$0")/../.."
size_mb=${1:-10}
build=${BUILD:-build}
if [ -z "${REGISTRY_MEMORY_ON_DISPLAY-}" ]; then
  if [ ! -x "$build/porumin-clock" ] || [ ! -x "$build/bench/firstframe" ]; then
    scripts/build.sh "$build"
  fi
  exec scripts/with-desktop.sh openbox env REGISTRY_MEMORY_ON_DISPLAY=1 "$0" "$@"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A registry export of about size_mb MB: vendor keys with texts, numbers and binary values
# continued over lines, and classes-root associations. ie=1 puts the browser's link
# colours in the middle; long=1 puts a quarter of the file on one line.
cat >"$work/generate.awk" <<'AWK'
function out(s) { printf "%s\r\n", s; bytes += length(s) + 2 }
BEGIN {
  out("Windows Registry Editor Version 5.00"); out("")
  for (n = 0; bytes < limit; n++) {
    if (ie && n == 2000) {
      out("[HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\Settings]")
      out("\"Anchor Color\"=\"0,128,0\"")
      out("\"Anchor Color Hover\"=\"255,128,0\"")
      out("")
    }
    if (long && n == 100) {
      line = "\"Notes\"=\""
      while (length(line) < limit / 4) line = line "a note that goes on and on "
      out(line "\"")
    }
    out(sprintf("[HKEY_CURRENT_USER\\Software\\Vendor %d\\Product %d\\Settings %d]", n % 97, n % 13, n))
    out(sprintf("\"Name\"=\"Some product setting number %d\"", n))
    out(sprintf("\"Path\"=\"C:\\\\Program Files\\\\Vendor %d\\\\data\\\\%d.dat\"", n % 97, n))
    out(sprintf("\"Count\"=dword:%08x", n))
    out("\"Blob\"=hex:01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\\")
    out("  16,17,18,19,1a,1b,1c,1d,1e,1f,20,21,22,23,24,25,26,27,28,29,2a,2b,2c,2d,\\")
    out("  2e,2f,30,31,32,33,34,35,36,37,38,39,3a,3b,3c,3d,3e,3f")
    out("")
    out(sprintf("[HKEY_CLASSES_ROOT\\.ext%d]", n))
    out(sprintf("@=\"class%d\"", n))
    out("")
    out(sprintf("[HKEY_CLASSES_ROOT\\class%d\\shell\\open\\command]", n))
    out(sprintf("@=\"\\\"C:\\\\Program Files\\\\App %d\\\\app.exe\\\" \\\"%%1\\\"\"", n))
    out("")
  }
}
AWK
generate() {  # generate IE LONG [BYTES]
  awk -v limit="${3:-$((size_mb * 1024 * 1024))}" -v ie="$1" -v long="$2" -f "$work/generate.awk"
}

kb() { awk -v key="$1:" '$1 == key {print $2}' "/proc/$2/status"; }

run() {  # run NAME [ie long | utf16]
  local name=$1 home=$work/run
  rm -rf "$home"
  mkdir -p "$home/.config/porumin-clock"
  local file=$home/.config/porumin-clock/registry.reg before=$work/before
  rm -f "$before"
  case ${2-} in
    "") ;;
    utf16) { printf '\xff\xfe'; generate 1 0 $((size_mb * 512 * 1024)) | iconv -f UTF-8 -t UTF-16LE; } >"$file" ;;
    *) generate "$2" "$3" >"$file" ;;
  esac
  local bytes=0
  if [ -e "$file" ]; then
    bytes=$(stat -c %s "$file")
    cp "$file" "$before"
  fi
  local pid first
  read -r pid _ first < <(HOME=$home XDG_CONFIG_HOME=$home/.config \
    "$build/bench/firstframe" "$build/porumin-clock")
  sleep 3
  local rss hwm
  rss=$(kb VmRSS "$pid")
  hwm=$(kb VmHWM "$pid")
  kill "$pid"
  local note=""
  if [ -e "$before" ] && ! cmp -s "$before" "$file"; then
    if cmp -s -n "$bytes" "$before" "$file"; then note="  (key appended)"; else note="  (FILE CHANGED)"; fi
  fi
  printf '%-22s %9d bytes   VmRSS %6d kB   VmHWM %6d kB   first frame %7.1f ms%s\n' \
    "$name" "$bytes" "$rss" "$hwm" "$first" "$note"
}

run "no registry file"
run "utf-8 with the key" 1 0
run "utf-8 without the key" 0 0
run "utf-16" utf16
run "utf-8 one long line" 1 1
