// The framework's repaint (drawn off-screen, copied in one step), frames put straight
// onto a window, fonts and text.
#include <algorithm>
#include <map>
#include <tuple>

#include "framework/core/bitmap.h"
#include "framework/core/forms.h"
#include "framework/win32/win32_backend.h"

namespace fw::w32 {

namespace {

// System colours resolve to the framework's own values, so both platforms look alike.
COLORREF ColorRef(TColor c) { return COLORREF(ColorToRGB(c)); }

// A top-down 32-bit DIB: fw::Bitmap's layout exactly (0x00RRGGBB words, rows top first,
// Width() * 4 bytes apart), so pictures go to GDI as they are.
BITMAPINFO DibInfo(int width, int height) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = -height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  return bi;
}

// The source enlarged (scale above 1); kept, the clock's frame coming five times a second.
Bitmap enlarged;

// Puts part of a picture at (x, y) in design pixels, each pixel a block of the display's
// scale a side.
void PutPicture(HDC dc, const Bitmap& bmp, const TRect& srcIn, int32_t x, int32_t y) {
  TRect src = srcIn;
  if (!ClipToPicture(bmp, src, x, y)) return;
  const int32_t k = Scale();
  if (k == 1) {
    // Only the source's rows are handed over, as a DIB of their own: its first row is
    // then the source's top whichever way a driver counts the rows of a top-down DIB.
    const BITMAPINFO bi = DibInfo(bmp.Width(), src.Height());
    ::SetDIBitsToDevice(dc, x, y, DWORD(src.Width()), DWORD(src.Height()), src.Left, 0, 0,
                        UINT(src.Height()), bmp.Row(src.Top), &bi, DIB_RGB_COLORS);
    return;
  }
  // Enlarged here rather than by StretchDIBits, whose pixels depend on how the driver
  // stretches: this way the screen shows exactly the picture's pixels, each repeated.
  ScaleBlocks(bmp, src, k, enlarged);
  const BITMAPINFO bi = DibInfo(enlarged.Width(), enlarged.Height());
  ::SetDIBitsToDevice(dc, x * k, y * k, DWORD(enlarged.Width()), DWORD(enlarged.Height()), 0, 0, 0,
                      UINT(enlarged.Height()), enlarged.Data(), &bi, DIB_RGB_COLORS);
}

// Takes design pixels and draws at the display's scale.
class GdiSurface : public TPaintSurface {
 public:
  explicit GdiSurface(HDC dc) : dc_(dc), k_(Scale()) {
    ::SetBkMode(dc_, TRANSPARENT);
    ::SetTextAlign(dc_, TA_LEFT | TA_TOP | TA_NOUPDATECP);
  }
  void FillRect(const TRect& r, TColor c) override {
    if (r.Empty()) return;
    const TRect s = ScreenRect(r, k_);
    const RECT rc{s.Left, s.Top, s.Right, s.Bottom};
    ::SetDCBrushColor(dc_, ColorRef(c));
    ::FillRect(dc_, &rc, static_cast<HBRUSH>(::GetStockObject(DC_BRUSH)));
  }
  void DrawBitmap(const Bitmap& bmp, const TRect& src, int32_t x, int32_t y) override {
    PutPicture(dc_, bmp, src, x, y);
  }
  void TextOut(int32_t x, int32_t y, const std::string& text, const TFont& font) override {
    const std::wstring t = Widen(text);
    HGDIOBJ old = ::SelectObject(dc_, FontFor(font));
    ::SetTextColor(dc_, ColorRef(font.Color));
    ::ExtTextOutW(dc_, x * k_, y * k_, 0, nullptr, t.c_str(), UINT(t.size()), nullptr);
    ::SelectObject(dc_, old);
  }

 private:
  HDC dc_;
  int32_t k_;
};

bool EnsureOffscreen(FormWindow& w, int width, int height) {
  if (w.offscreenDC && w.offscreenWidth == width && w.offscreenHeight == height) return true;
  ReleaseOffscreen(w);
  w.offscreenDC = ::CreateCompatibleDC(nullptr);
  const BITMAPINFO bi = DibInfo(width, height);
  void* bits = nullptr;
  w.offscreenBitmap = ::CreateDIBSection(w.offscreenDC, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!w.offscreenDC || !w.offscreenBitmap) {
    ReleaseOffscreen(w);
    return false;
  }
  w.offscreenOld = ::SelectObject(w.offscreenDC, w.offscreenBitmap);
  w.offscreenWidth = width;
  w.offscreenHeight = height;
  w.paintCache.Forget();
  return true;
}

// ---- fonts ----

using FontKey = std::tuple<std::string, int32_t, int32_t, TFontStyles>;

// At namespace scope, so that they outlive the platform object (a function's static
// made after it would be destroyed before it, and the platform releases them).
std::map<FontKey, HFONT> fonts;
HDC measureDC = nullptr;  // screen-compatible, kept for measuring text

}  // namespace

void ReleaseOffscreen(FormWindow& w) {
  if (w.offscreenDC && w.offscreenOld) ::SelectObject(w.offscreenDC, w.offscreenOld);
  if (w.offscreenBitmap) ::DeleteObject(w.offscreenBitmap);
  if (w.offscreenDC) ::DeleteDC(w.offscreenDC);
  w.offscreenDC = nullptr;
  w.offscreenBitmap = nullptr;
  w.offscreenOld = nullptr;
  w.offscreenWidth = w.offscreenHeight = 0;
  w.paintCache.Forget();
}

void PaintFormArea(FormWindow& w, HDC dc, const TRect& area) {
  RECT client{};
  ::GetClientRect(w.hwnd, &client);
  const int width = client.right, height = client.bottom;
  if (width <= 0 || height <= 0 || area.Empty() || !EnsureOffscreen(w, width, height)) return;
  // Painted whole whatever the need: nothing clips the off-screen picture's paint.
  if (w.paintCache.Check(w.form) != TPaintCache::Need::Nothing) {
    GdiSurface surface(w.offscreenDC);
    const std::exception_ptr failure =
        w.form.WindowPaint(surface, Rect(0, 0, DesignCeil(width), DesignCeil(height)));
    w.paintCache.Painted(!failure);
    w.form.WindowPaintFailed(failure);
  }
  ::BitBlt(dc, area.Left, area.Top, area.Width(), area.Height(), w.offscreenDC, area.Left, area.Top,
           SRCCOPY);
}

void DrawFormBitmap(FormWindow& w, const Bitmap& bmp, const TRect& src, int32_t x, int32_t y) {
  if (src.Empty() || !::IsWindowVisible(w.hwnd)) return;
  HDC dc = ::GetDC(w.hwnd);  // the client area, clipped to the window's region
  if (!dc) return;
  PutPicture(dc, bmp, src, x, y);
  ::ReleaseDC(w.hwnd, dc);
}

void InvalidateForm(FormWindow& w) {
  if (w.hwnd) ::InvalidateRect(w.hwnd, nullptr, FALSE);  // (null would mean every window)
}

void RepaintFormNow(FormWindow& w, const TRect& area) {
  if (area.Empty() || !::IsWindowVisible(w.hwnd)) return;
  const TRect s = ScreenRect(area, Scale());
  const RECT r{s.Left, s.Top, s.Right, s.Bottom};
  ::RedrawWindow(w.hwnd, &r, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

HFONT FontFor(const TFont& f) {
  // The height times the scale, whichever way it counts (cell or character height).
  const int32_t height = f.Height * Scale();
  const FontKey key{f.Name, height, f.Charset, f.Style};
  auto it = fonts.find(key);
  if (it != fonts.end()) return it->second;
  // The face by its name (Windows and Wine's font replacements find the Japanese ones),
  // with the design's character set, so that the Japanese texts pick a Japanese face.
  HFONT font = ::CreateFontW(
      height, 0, 0, 0, (f.Style & fsBold) ? FW_BOLD : FW_NORMAL,
      (f.Style & fsItalic) ? TRUE : FALSE, (f.Style & fsUnderline) ? TRUE : FALSE,
      (f.Style & fsStrikeOut) ? TRUE : FALSE, BYTE(f.Charset), OUT_DEFAULT_PRECIS,
      CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, Widen(f.Name).c_str());
  if (!font) return static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));  // not cached
  fonts[key] = font;
  return font;
}

void ReleaseFonts() {
  for (auto& [key, font] : fonts) ::DeleteObject(font);
  fonts.clear();
  if (measureDC) ::DeleteDC(measureDC);
  measureDC = nullptr;
}

TPoint MeasureText(const std::string& text, const TFont& font) {
  if (!measureDC) measureDC = ::CreateCompatibleDC(nullptr);
  if (!measureDC) return {0, font.PixelSize()};
  const std::wstring t = Widen(text);
  HGDIOBJ old = ::SelectObject(measureDC, FontFor(font));
  SIZE size{0, 0};
  ::GetTextExtentPoint32W(measureDC, t.c_str(), int(t.size()), &size);
  ::SelectObject(measureDC, old);
  return {DesignCeil(size.cx), DesignCeil(size.cy)};
}

}  // namespace fw::w32
