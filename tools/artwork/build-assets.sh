#!/usr/bin/env bash
# Regenerates every committed picture, region and icon under assets/ from assets/src/.
#
#   tools/artwork/build-assets.sh [BUILD_DIR]
#
# Needs rsvg-convert (librsvg2-bin) and ImageMagick; builds the two small C++ helpers
# (artconv, regionmaker) in BUILD_DIR (default: build-artwork at the top of the tree).
# The output depends only on the sources and those tools, so running it twice gives the
# same bytes. The normal build never runs this: it uses the committed files.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build-artwork}
src=$root/assets/src
out=$root/assets

for tool in rsvg-convert convert; do
  command -v "$tool" >/dev/null || { echo "build-assets: $tool is missing" >&2; exit 1; }
done

cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" --target artconv regionmaker -j2 >/dev/null
artconv=$build/tools/artconv
regionmaker=$build/tools/regionmaker

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Renders the figure with one legs group and one eyes layer shown.
render() {  # legs-id eyes-id out.png
  printf '.legs { display: none !important; }\n#%s { display: inline !important; }\n' "$1" >"$tmp/show.css"
  printf '.eyes { display: none !important; }\n#%s { display: inline !important; }\n' "$2" >>"$tmp/show.css"
  rsvg-convert --background-color=white --stylesheet="$tmp/show.css" -w 229 -h 256 \
    "$src/porumin.svg" -o "$3"
}

# PNG -> plain 8-bit RGB -> BMP with the stored header layout.
to_bmp() {  # in.png out.bmp [crop geometry]
  local crop=()
  [[ $# -gt 2 ]] && crop=(-crop "$3" +repage)
  convert "$1" "${crop[@]}" -alpha off -depth 8 "ppm:$tmp/pic.ppm"
  "$artconv" bmp "$tmp/pic.ppm" "$2"
}

# Stripped, timestamp-free PNG so reruns give identical bytes.
png_out() {  # ImageMagick args... out.png
  local args=("$@") n=$#
  convert "${args[@]:0:n-1}" -strip -define png:exclude-chunks=date,time "${args[n-1]}"
}

# Pose frames and their regions.
region_names=(mdef1.RG mdef2.rg mdef3.rg mdef4.rg mdef5.rg)
for p in 1 2 3 4 5; do
  render "legs$p" eyes-open "$tmp/img$p.png"
  to_bmp "$tmp/img$p.png" "$out/img$p.bmp"
  "$regionmaker" --expect-origin 1,3 "$out/img$p.bmp" "$out/${region_names[p - 1]}"
done

# Eye overlays: the top-left 66 x 55 of the rest frame with the other eye layers.
render legs1 eyes-half "$tmp/half.png"
render legs1 eyes-closed "$tmp/closed.png"
to_bmp "$tmp/half.png" "$out/imgme1.bmp" 66x55+0+0
to_bmp "$tmp/closed.png" "$out/imgme2.bmp" 66x55+0+0

# Icons: 16 colours for the Windows build, a PNG for the desktop, a BMP for the window
# whose pure white is see-through.
rsvg-convert -w 32 -h 32 "$src/icon.svg" -o "$tmp/icon32.png"
convert "$tmp/icon32.png" -alpha extract -depth 8 "pgm:$tmp/icon32.pgm"
# The 16 colours: the flat colours of the drawing and the blends its outline makes with them.
palette=(3b2530 b99ad8 7a6290 ffe6d5 9d8382 f8b4b0 d9892f e0445a 8e3545 fff4dc e2b27a
  8f6c55 fffdf8 d9606a c9b9a8 5a4050)
convert "${palette[@]/#/xc:#}" +append "$tmp/palette.png"
convert "$tmp/icon32.png" -background '#3b2530' -alpha remove +dither -remap "$tmp/palette.png" \
  -depth 8 "ppm:$tmp/icon32.ppm"
"$artconv" ico "$tmp/icon32.ppm" "$tmp/icon32.pgm" "$out/MAINICON.ico"
rsvg-convert -w 64 -h 64 "$src/icon.svg" -o "$tmp/icon64.png"
png_out "$tmp/icon64.png" "$out/icon.png"
rsvg-convert --background-color=white -w 48 -h 48 "$src/icon.svg" -o "$tmp/icon48.png"
to_bmp "$tmp/icon48.png" "$out/icon48.bmp"

# Contact sheet for review: the cycle as shown, the blink states pasted on the rest
# frame, the icons at 64, 48 and 32 pixels.
cycle=()
for p in 1 2 3 2 1 4 5 4; do cycle+=("$out/img$p.bmp"); done
convert "$out/img1.bmp" "$out/imgme1.bmp" -geometry +0+0 -composite "$tmp/blink1.png"
convert "$out/img1.bmp" "$out/imgme2.bmp" -geometry +0+0 -composite "$tmp/blink2.png"
convert -background '#d8d8d8' "${cycle[@]}" -bordercolor '#d8d8d8' -border 4 +append "$tmp/row1.png"
convert -background '#d8d8d8' "$out/img1.bmp" "$tmp/blink1.png" "$tmp/blink2.png" \
  \( -size 229x256 xc:white "$out/icon.png" -geometry +24+96 -composite \
     "$out/icon48.bmp" -geometry +104+104 -composite \
     "$out/MAINICON.ico" -geometry +168+112 -composite \) \
  -bordercolor '#d8d8d8' -border 4 +append -gravity west -extent "$(identify -format %w "$tmp/row1.png")x264" \
  "$tmp/row2.png"
png_out "$tmp/row1.png" "$tmp/row2.png" -append "$out/contact-sheet.png"

echo "build-assets: assets regenerated in $out"
