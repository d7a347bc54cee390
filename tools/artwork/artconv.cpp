// Converts rendered artwork into the stored formats: a PPM render into a 24-bit BMP with
// the exact header layout the program's pictures use, and a small render plus its alpha
// into the 16-colour program icon (ICO, 32 x 32, 4 bits per pixel with an AND mask).
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/core/bitmap.h"
#include "framework/core/stream.h"

namespace {

// Turns a rendered image into bytes held in memory, then writes them out in one go. The command
// line picks one of two paths, and both parse their inputs into this struct, whose samples lie row
// by row from the top with channels bytes per pixel. The picture path copies the pixels into a
// bitmap and lets the framework encode it; the icon path builds a palette and lays out every
// header field and pixel row by hand. Failures travel as exceptions up to main, so a rejected
// input leaves the output file untouched.
struct NetPbm {
  int width = 0, height = 0, channels = 0;
  std::vector<uint8_t> pixels;
};

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path + ": cannot open");
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Binary PPM (P6) or PGM (P5) with a maximum value of 255.
NetPbm ReadNetPbm(const std::string& path) {
  const std::vector<uint8_t> data = ReadAll(path);
  size_t pos = 0;
  // Skips whitespace and # comment lines, then collects bytes up to the next whitespace, which it
  // leaves unread. At the end of the data it returns an empty string, which the magic test or
  // std::stoi then rejects.
  auto token = [&]() {
    std::string t;
    while (pos < data.size()) {
      if (data[pos] == '#') {
        while (pos < data.size() && data[pos] != '\n') ++pos;
      } else if (std::isspace(data[pos])) {
        ++pos;
      } else {
        break;
      }
    }
    while (pos < data.size() && !std::isspace(data[pos])) t += char(data[pos++]);
    return t;
  };
  NetPbm img;
  const std::string magic = token();
  if (magic == "P6")
    img.channels = 3;
  else if (magic == "P5")
    img.channels = 1;
  else
    throw std::runtime_error(path + ": not a binary PPM or PGM file");
  try {
    img.width = std::stoi(token());
    img.height = std::stoi(token());
    // The empty message is never shown: the handler below catches this throw along with those of
    // std::stoi and replaces them all with one message naming the file.
    if (std::stoi(token()) != 255) throw std::runtime_error("");
  } catch (const std::exception&) {
    throw std::runtime_error(path + ": bad header (need 8-bit samples)");
  }
  ++pos;  // the single whitespace after the maximum value
  const size_t need = size_t(img.width) * img.height * img.channels;
  if (img.width <= 0 || img.height <= 0 || data.size() - pos < need)
    throw std::runtime_error(path + ": truncated pixel data");
  img.pixels.assign(data.begin() + long(pos), data.begin() + long(pos + need));
  return img;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!out) throw std::runtime_error(path + ": cannot write");
}

fw::Bitmap ToBitmap(const NetPbm& img) {
  // The copy below steps three bytes per pixel, so a one-channel image would be read past its end.
  if (img.channels != 3) throw std::runtime_error("expected a colour (PPM) image");
  fw::Bitmap bmp(img.width, img.height);
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      const uint8_t* p = img.pixels.data() + (size_t(y) * img.width + x) * 3;
      bmp.SetPixel(x, y, fw::RGB(p[0], p[1], p[2]));
    }
  return bmp;
}

void MakeBmp(const std::string& ppm, const std::string& bmp) {
  WriteFile(bmp, fw::WriteBMP(ToBitmap(ReadNetPbm(ppm))));
}

// Pixels whose alpha is below half are transparent (AND bit set, colour index 0).
void MakeIco(const std::string& ppm, const std::string& pgm, const std::string& ico) {
  const NetPbm colour = ReadNetPbm(ppm), alpha = ReadNetPbm(pgm);
  if (colour.channels != 3 || alpha.channels != 1 || colour.width != 32 || colour.height != 32 ||
      alpha.width != 32 || alpha.height != 32)
    throw std::runtime_error("the icon needs a 32 x 32 PPM and a 32 x 32 PGM alpha");
  // Maps each colour to its place in the palette, in order of first appearance: the first opaque
  // colour gets 0, the next new one 1, and a repeat reuses its number.
  std::map<uint32_t, int> index;
  std::vector<uint32_t> palette;
  std::vector<int> idx(32 * 32, 0);
  for (int i = 0; i < 32 * 32; ++i) {
    // Skipped before the colour is looked up, so colours hidden under transparency use up none of
    // the 16 palette entries.
    if (alpha.pixels[size_t(i)] < 128) continue;
    const uint8_t* p = &colour.pixels[size_t(i) * 3];
    const uint32_t rgb = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    auto [it, added] = index.emplace(rgb, int(palette.size()));
    if (added) palette.push_back(rgb);
    idx[size_t(i)] = it->second;
  }
  // Has to come before the resize, which would silently cut a longer palette while idx still held
  // numbers too big for 4 bits.
  if (palette.size() > 16)
    throw std::runtime_error("the icon has " + std::to_string(palette.size()) +
                             " colours; quantise it to 16 first");
  palette.resize(16, 0);

  // A row takes 16 bytes at 4 bits per pixel and 4 bytes in the mask; both are multiples of 4, so
  // no row needs padding.
  const uint32_t xorBytes = 32 * 16, andBytes = 32 * 4;
  // Info header, palette, pixels and mask: 40 + 64 + 512 + 128 = 744 bytes.
  const uint32_t resBytes = 40 + 16 * 4 + xorBytes + andBytes;
  std::vector<uint8_t> out;
  fw::PutLE16(out, 0);
  fw::PutLE16(out, 1);  // icon
  fw::PutLE16(out, 1);  // one image
  out.insert(out.end(), {32, 32, 16, 0});
  fw::PutLE16(out, 1);
  fw::PutLE16(out, 4);
  fw::PutLE32(out, resBytes);
  // The image data starts right after the 6-byte file header and the single 16-byte directory
  // entry.
  fw::PutLE32(out, 22);
  fw::PutLE32(out, 40);
  fw::PutLE32(out, 32);
  fw::PutLE32(out, 64);  // colour and mask stacked
  fw::PutLE16(out, 1);
  fw::PutLE16(out, 4);
  fw::PutLE32(out, 0);
  fw::PutLE32(out, xorBytes + andBytes);
  for (int i = 0; i < 4; ++i) fw::PutLE32(out, 0);
  // Stored blue first, then a zero byte: 0x102030 becomes 30 20 10 00.
  for (uint32_t c : palette)
    out.insert(out.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), 0});
  // Rows go bottom up, as in a BMP, with the left pixel of each pair in the high half: indexes 3
  // and 10 give 0x3A.
  for (int y = 31; y >= 0; --y)
    for (int x = 0; x < 32; x += 2)
      out.push_back(uint8_t(idx[size_t(y * 32 + x)] << 4 | idx[size_t(y * 32 + x + 1)]));
  for (int y = 31; y >= 0; --y)
    for (int b = 0; b < 4; ++b) {
      uint8_t bits = 0;
      // The leftmost pixel takes the top bit, so a group with only its first pixel transparent
      // gives 0x80. The threshold must match the one used when the palette was built.
      for (int k = 0; k < 8; ++k)
        if (alpha.pixels[size_t(y * 32 + b * 8 + k)] < 128) bits |= uint8_t(0x80 >> k);
      out.push_back(bits);
    }
  WriteFile(ico, out);
}

int Usage() {
  std::fprintf(stderr,
               "usage: artconv bmp IN.ppm OUT.bmp\n"
               "       artconv ico IN32.ppm ALPHA32.pgm OUT.ico\n");
  // Exit status 2 marks a wrong command line, 1 a conversion that failed.
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() == 3 && args[0] == "bmp") {
      MakeBmp(args[1], args[2]);
    } else if (args.size() == 4 && args[0] == "ico") {
      MakeIco(args[1], args[2], args[3]);
    } else {
      return Usage();
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "artconv: %s\n", e.what());
    return 1;
  }
  return 0;
}
