// Writes the seed corpora of the fuzz targets into corpus/<target>/ under the folder
// given: real files from assets/ where they are small, the stored designs with small
// pictures in place of the pose frames, and samples of each text format.
//   make_seeds tests/fuzz/corpus
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "components/Register.h"
#include "framework/core/bitmap.h"
#include "framework/core/errors.h"
#include "framework/core/region.h"
#include "framework/core/stream.h"
#include "tools/dfmc/designtext.h"

namespace fs = std::filesystem;

namespace {

const fs::path kSource = PORUMIN_SOURCE_DIR;

std::vector<uint8_t> ReadFile(const fs::path& p) {
  fw::TMemoryStream s;
  s.LoadFromFile(p.string());
  return s.Bytes();
}

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void Write(const fs::path& dir, const std::string& name, const std::string& bytes) {
  fs::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary) << bytes;
}
void Write(const fs::path& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
  Write(dir, name, std::string(bytes.begin(), bytes.end()));
}

// The top-left corner of a picture, small enough for a seed.
std::vector<uint8_t> Corner(const fs::path& bmpFile, int w, int h) {
  fw::Bitmap full = fw::LoadBMPFile(bmpFile.string());
  fw::Bitmap part(w, h);
  fw::TCanvas(part).CopyRect(fw::Rect(0, 0, w, h), fw::TCanvas(full), fw::Rect(0, 0, w, h));
  return fw::WriteBMP(part);
}

// A stored design compiled as the build does, with every picture cut to its corner.
std::vector<uint8_t> CompileDesign(const fs::path& design) {
  const fs::path old = fs::current_path();
  fs::current_path(kSource / "assets");  // embedded files are named relative to it
  fw::DesignObject root = fw::ParseDesignText(ReadText(design), [](const std::string& name) {
    return Corner(kSource / "assets" / name, 6, 4);
  });
  std::vector<uint8_t> data = fw::WriteFormData(root);
  fs::current_path(old);
  return data;
}

std::vector<uint8_t> RegionImage(const std::vector<fw::TRect>& rects) {
  std::vector<uint8_t> out;
  fw::PutLE32(out, 32);
  fw::PutLE32(out, 1);
  fw::PutLE32(out, uint32_t(rects.size()));
  fw::PutLE32(out, uint32_t(16 * rects.size()));
  for (int i = 0; i < 4; ++i) fw::PutLE32(out, 0);
  for (const fw::TRect& r : rects) {
    fw::PutLE32(out, uint32_t(r.Left));
    fw::PutLE32(out, uint32_t(r.Top));
    fw::PutLE32(out, uint32_t(r.Right));
    fw::PutLE32(out, uint32_t(r.Bottom));
  }
  return out;
}

std::string Utf16(const std::string& ascii) {
  std::string out = "\xFF\xFE";
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_seeds CORPUS_DIR\n";
    return 2;
  }
  const fs::path out = fs::absolute(argv[1]);
  try {
    RegisterClockClasses();

    // State files: what saving writes, and the odd ones the reader must take or refuse.
    const fs::path state = out / "statefile";
    Write(state, "saved", std::string("1\r\n300\r\n40\r\n"));
    Write(state, "negative", std::string("0\r\n-5\r\n10\r\n"));
    Write(state, "hex", std::string("0\r\n$12C\r\n0x28\r\n"));
    Write(state, "bare-cr", std::string("1\r300\r40\r"));
    Write(state, "ctrl-z",
          std::string("0\r\n7\r\n8\x1a"
                      "9\r\n"));
    Write(state, "trailing-blank", std::string("1\r\n300 \r\n40\r\n"));
    Write(state, "out-of-range", std::string("0\r\n2147483648\r\n0\r\n"));
    Write(state, "hex-limits", std::string("0\r\n-$80000000\r\n  +0X7fffffff\r\n"));
    Write(state, "bare-lf", std::string("1\n300\n40\n"));

    // Regions: the stored pose outlines, and small ones out of band order with a tail
    // that moves them and a second region to combine with.
    const fs::path region = out / "region";
    for (const char* f : {"mdef1.RG", "mdef2.rg", "mdef3.rg", "mdef4.rg", "mdef5.rg"})
      Write(region, f, ReadFile(kSource / "assets" / f));
    std::vector<uint8_t> mixed =
        RegionImage({{5, 5, 9, 9}, {-3, 0, 4, 2}, {0, 1, 2, 8}, {6, 6, 6, 9}, {8, -2, 12, 5}});
    Write(region, "unordered", mixed);
    for (uint8_t b : {3, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF}) mixed.push_back(b);
    for (uint8_t b : {0xFC, 0xFD, 6, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}) mixed.push_back(b);
    Write(region, "unordered-with-tail", mixed);
    Write(region, "empty", RegionImage({}));

    // Form data: both windows' designs, pictures cut small.
    const fs::path form = out / "formdata";
    Write(form, "Unit1", CompileDesign(kSource / "app" / "Unit1.dfm"));
    Write(form, "Unit2", CompileDesign(kSource / "about" / "Unit2.dfm"));

    // Pictures: the icon, and small ones bottom-up and top-down with odd row padding.
    const fs::path bmp = out / "bmp";
    Write(bmp, "icon48.bmp", ReadFile(kSource / "assets" / "icon48.bmp"));
    std::vector<uint8_t> small = Corner(kSource / "assets" / "imgme1.bmp", 3, 2);
    Write(bmp, "bottom-up.bmp", small);
    const uint32_t h = fw::GetLE32(&small[22]);
    const uint32_t flipped = uint32_t(-int32_t(h));
    for (int i = 0; i < 4; ++i) small[22 + i] = uint8_t(flipped >> (8 * i));
    Write(bmp, "top-down.bmp", small);

    // Link colours.
    const fs::path color = out / "color";
    Write(color, "blue", std::string("0,0,255"));
    Write(color, "hover", std::string("255,0,0"));
    Write(color, "forms", std::string(" +$FF,x10,0X0a"));
    Write(color, "spill", std::string("256,-1,2147483647"));
    Write(color, "extra-comma", std::string("1,2,3,4"));
    Write(color, "missing", std::string("12"));

    // Association commands and targets, split at a NUL.
    const fs::path cmd = out / "cmdline";
    const auto both = [](const std::string& a, const std::string& b) { return a + '\0' + b; };
    Write(cmd, "browser",
          both("\"C:\\Program Files\\Browser\\browser.exe\" -nohome \"%1\"",
               "http://www.example.jp/"));
    Write(cmd, "mailer", both("mail.exe /m:%1", "someone@example.jp"));
    Write(cmd, "shell-like", both("xdg-open %1", "$(touch x); \"q\" `y` | z"));
    Write(cmd, "multibyte", both("\xE3\x80\x80%1", "t"));
    Write(cmd, "backslashes", both("\"a\\\\\" b\\\"c\" d\\\\\\\"e", " x "));
    Write(cmd, "at-start", both("%1 --new", "file:///tmp/a b"));

    // Registry files.
    const fs::path reg = out / "registry";
    const std::string sample =
        "Windows Registry Editor Version 5.00\r\n"
        "\r\n"
        "; link colours\r\n"
        "[HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\Settings]\r\n"
        "\"Anchor Color\"=\"0,128,0\"\r\n"
        "\"Anchor Color Hover\"=\"255,0,0\"\r\n"
        "\"Use Anchor Hover Color\"=\"yes\"\r\n"
        "@=\"default \\\"quoted\\\" \\\\ value\"\r\n"
        "\"Count\"=dword:0000000a\r\n"
        "\"Path\"=hex(2):25,00,41,00,\\\r\n"
        "  00,00\r\n"
        "\"Blob\"=hex:01,02,ff\r\n"
        "\r\n"
        "[-HKEY_CURRENT_USER\\Software\\Gone]\r\n"
        "[HKEY_CLASSES_ROOT\\mailto\\shell\\open\\command]\r\n"
        "@=\"mail.exe /m:%1\"\r\n"
        "\"Old\"=-\r\n";
    Write(reg, "settings.reg", sample);
    Write(reg, "regedit4.reg",
          std::string("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Microsoft\\"
                      "Internet Explorer\\Settings]\n\"Anchor Color\"=dword:1\n"));
    Write(reg, "utf16.reg", Utf16(sample));
    Write(reg, "continued-at-end.reg", std::string("REGEDIT4\n[HKEY_USERS\\x]\n\"a\"=hex:01,\\"));
    Write(reg, "doubled-backslash.reg",
          std::string("REGEDIT4\n[HKEY_USERS\\x]\n\"a\"=hex:01\\\\\n"));
  } catch (const std::exception& e) {
    std::cerr << "make_seeds: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
