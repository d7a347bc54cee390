// 24-bit pictures, the BMP file format and a drawing surface with a pen.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/types.h"

namespace fw {

// Memory for a picture's pixels that the picture does not allocate itself, such as
// memory shared with the display server, so that a frame reaches the screen without a
// copy of its own.
class PixelMemory {
 public:
  virtual ~PixelMemory() = default;
  virtual uint32_t* Words() = 0;  // room for the picture's width × height words
};

// A true-colour picture, rows top first, one 32-bit word per pixel: 0x00RRGGBB. In memory
// on a little-endian machine that is blue, green, red, pad: the layout of a true-colour X
// image, so a frame reaches the display without conversion.
class Bitmap {
 public:
  Bitmap() = default;
  Bitmap(int width, int height) { SetSize(width, height); }
  // Copies own their pixels, whatever memory the original's are in.
  Bitmap(const Bitmap& o);
  Bitmap& operator=(const Bitmap& o);
  Bitmap(Bitmap&& o) noexcept;
  Bitmap& operator=(Bitmap&& o) noexcept;

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Empty() const { return width_ == 0 || height_ == 0; }
  // Resizes; new pixels are white, kept pixels stay where they are. The pixels are in the
  // picture's own memory again afterwards.
  void SetSize(int width, int height);

  // Writable access counts as a change (see Version).
  uint32_t* Row(int y) {
    ++version_;
    return data_ + size_t(y) * width_;
  }
  const uint32_t* Row(int y) const { return data_ + size_t(y) * width_; }
  int Stride() const { return width_ * 4; }  // bytes from one row to the next
  const uint32_t* Data() const { return data_; }
  static uint32_t Word(TColor c) { return (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c); }

  TColor Pixel(int x, int y) const;
  void SetPixel(int x, int y, TColor c);  // ignores points outside
  void Fill(const TRect& r, TColor c);     // clipped to the picture

  // Moves the pixels, unchanged, into `memory`, where they stay until the next resize.
  // Only where they live changes, so this is allowed on a picture that is read only.
  void MoveInto(std::unique_ptr<PixelMemory> memory) const;
  // The memory given by MoveInto; null while the picture uses its own.
  PixelMemory* Memory() const { return external_.get(); }

  // Changes whenever the pixels may have changed, so that a copy of them can be reused
  // until then.
  uint64_t Version() const { return version_; }

  bool operator==(const Bitmap& o) const;

 private:
  int width_ = 0, height_ = 0;
  mutable std::vector<uint32_t> own_;
  mutable std::unique_ptr<PixelMemory> external_;
  mutable uint32_t* data_ = nullptr;  // own_ or external_'s words
  uint64_t version_ = 0;
};

// BMP: 24 bits per pixel, no compression, bottom row first unless the height is
// negative, rows padded to four bytes (pad bytes ignored whatever they hold).
// Raises EReadError on anything else or on truncated data.
Bitmap ReadBMP(const uint8_t* data, size_t size);
Bitmap LoadBMPFile(const std::string& path);
// Writes the layout the stored pictures use: 54-byte headers, 11808 pixels per metre,
// zero pad bytes.
std::vector<uint8_t> WriteBMP(const Bitmap& bmp);

enum class TCopyMode { SrcCopy };

struct TPen {
  TColor Color = clBlack;
  int Width = 1;
};

// Clips the part `src` of a picture that is to be drawn with its top-left corner at (x, y)
// to the picture; the corner moves with the part's. False when nothing of it is left.
bool ClipToPicture(const Bitmap& bmp, TRect& src, int32_t& x, int32_t& y);

// `to` becomes the part `src` of `from` (clipped to it) with each pixel drawn as a block of
// k x k pixels.
void ScaleBlocks(const Bitmap& from, const TRect& src, int k, Bitmap& to);

// A drawing surface over one picture.
class TCanvas {
 public:
  explicit TCanvas(Bitmap& target) : bmp_(&target) {}
  void Attach(Bitmap& target) { bmp_ = &target; }
  Bitmap& Picture() { return *bmp_; }

  TPen Pen;
  TCopyMode CopyMode = TCopyMode::SrcCopy;

  void MoveTo(int x, int y) { pos_ = {x, y}; }
  // Draws from the current position to (x, y) with the pen, which then stands there.
  // A width-1 line paints its start point and stops short of its end point; wider pens
  // paint every pixel whose centre lies within half the width of the segment (round caps).
  void LineTo(int x, int y);
  TPoint PenPos() const { return pos_; }
  // Plain pixel copy; the rectangles must have the same size. Clipped to both pictures.
  void CopyRect(const TRect& dest, const TCanvas& source, const TRect& src);

 private:
  Bitmap* bmp_;
  TPoint pos_;
};

}  // namespace fw
