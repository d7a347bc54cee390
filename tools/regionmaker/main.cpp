// regionmaker: makes the window region of a pose picture.
//
//   regionmaker [--no-trim] [--min-ink N] [--expect-origin X,Y] IN.bmp OUT.rg
//
// The region is the picture's filled silhouette against its pure-white surround, less the
// faint outermost outline pixels, stored as banded RGNDATA in the picture's coordinates.
// --expect-origin fails unless the region's bounding box starts at (X, Y): the program
// re-anchors every pose region by that corner, so all poses must share it.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "framework/core/bitmap.h"
#include "framework/core/stream.h"
#include "tools/regionmaker/silhouette.h"

namespace {

int Usage() {
  std::fprintf(
      stderr, "usage: regionmaker [--no-trim] [--min-ink N] [--expect-origin X,Y] IN.bmp OUT.rg\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  regionmaker::Options options;
  bool checkOrigin = false;
  int originX = 0, originY = 0;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--no-trim") {
      options.trim = false;
    } else if (a == "--min-ink" && i + 1 < argc) {
      char* end = nullptr;
      const long v = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || end == argv[i] || v < 0 || v > 255) return Usage();
      options.minInk = int(v);
    } else if (a == "--expect-origin" && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%d,%d", &originX, &originY) != 2) return Usage();
      checkOrigin = true;
    } else if (!a.empty() && a[0] == '-') {
      return Usage();
    } else {
      files.push_back(a);
    }
  }
  if (files.size() != 2) return Usage();
  try {
    const fw::Bitmap picture = fw::LoadBMPFile(files[0]);
    const std::vector<uint8_t> data = regionmaker::MakeRegionData(picture, options);
    const uint32_t count = fw::GetLE32(data.data() + 8);
    const int32_t left = int32_t(fw::GetLE32(data.data() + 16)),
                  top = int32_t(fw::GetLE32(data.data() + 20));
    const int32_t right = int32_t(fw::GetLE32(data.data() + 24)),
                  bottom = int32_t(fw::GetLE32(data.data() + 28));
    if (checkOrigin && (left != originX || top != originY)) {
      std::fprintf(
          stderr,
          "regionmaker: %s: region box starts at (%d, %d), not at (%d, %d); nothing written\n",
          files[0].c_str(), left, top, originX, originY);
      return 1;
    }
    std::ofstream out(files[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    out.close();
    if (!out) {
      std::fprintf(stderr, "regionmaker: cannot write %s\n", files[1].c_str());
      return 1;
    }
    int bands = 0;
    for (uint32_t i = 0, lastTop = ~0u; i < count; ++i) {
      const uint32_t t = fw::GetLE32(data.data() + 32 + 16 * i + 4);
      if (t != lastTop) ++bands, lastTop = t;
    }
    std::printf(
        "%s: %u rectangles, %d bands, box (%d, %d)-(%d, %d), %zu pixels of the %zu in the "
        "silhouette\n",
        files[1].c_str(), count, bands, left, top, right, bottom,
        regionmaker::RegionMask(picture, options).Count(),
        regionmaker::FilledSilhouette(picture).Count());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "regionmaker: %s: %s\n", files[0].c_str(), e.what());
    return 1;
  }
  return 0;
}
