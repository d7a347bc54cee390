// Fonts, the framework's repaint (drawn off-screen, copied in one step) and frames put
// straight onto a window; ximage.cpp puts the pictures.
#include <cstring>
#include <exception>
#include <functional>
#include <map>
#include <string>

#include "framework/core/forms.h"
#include "framework/x11/x11_backend.h"

#include <FL/fl_draw.H>

namespace fw::x11 {

namespace {

// ---- fonts -----------------------------------------------------------------------------------

// Faces named by the designs that the desktop lacks are drawn with the ones the program
// names for them.
const std::string& FaceFor(const std::string& name) {
  const auto& faces = Program().faces;
  auto it = faces.find(name);
  return it == faces.end() ? name : it->second;
}

}  // namespace

Fl_Font FontFor(const TFont& f) {
  static std::map<std::string, Fl_Font> fonts;
  static Fl_Font next = FL_FREE_FONT;
  // FLTK's Xft names carry the style as a leading letter: ' ' plain, 'B' bold, 'I' italic,
  // 'P' bold italic.
  char style = (f.Style & fsBold) ? ((f.Style & fsItalic) ? 'P' : 'B') : ((f.Style & fsItalic) ? 'I' : ' ');
  std::string key = style + FaceFor(f.Name);
  auto it = fonts.find(key);
  if (it != fonts.end()) return it->second;
  Fl_Font id = next++;
  Fl::set_font(id, strdup(key.c_str()));
  fonts[key] = id;
  return id;
}

namespace {

void SetFlColor(TColor c) {
  c = ColorToRGB(c);
  fl_color(GetRValue(c), GetGValue(c), GetBValue(c));
}

// ---- drawing surfaces ------------------------------------------------------------------------

// The framework's repaint draws into an off-screen pixmap that is then copied in one step.
// Coordinates come in design pixels and are drawn `scale` times as large.
class FlPaintSurface : public TPaintSurface {
 public:
  explicit FlPaintSurface(int scale) : k_(scale) {}
  void FillRect(const TRect& r, TColor c) override {
    if (r.Empty()) return;
    SetFlColor(c);
    const TRect s = ScreenRect(r, k_);
    fl_rectf(s.Left, s.Top, s.Width(), s.Height());
  }
  void DrawBitmap(const Bitmap& b, const TRect& src, int32_t x, int32_t y) override {
    if (src.Empty()) return;
    // The off-screen picture of a repaint is the drawable here; several pictures go in a
    // row, so each travels in its own request rather than through one shared buffer.
    static ImagePutter putter(false);
    putter.Put(fl_display, fl_window, fl_gc, b, src, x, y, k_);
  }
  void TextOut(int32_t x, int32_t y, const std::string& text, const TFont& font) override {
    fl_font(FontFor(font), font.PixelSize() * k_);
    SetFlColor(font.Color);
    x *= k_;
    const int baseline = y * k_ + fl_height() - fl_descent();
    fl_draw(text.c_str(), x, baseline);
    if (font.Style & (fsUnderline | fsStrikeOut)) {
      const int w = int(fl_width(text.c_str()));
      // Lines as thick as a design pixel.
      for (int i = 0; i < k_; ++i) {
        if (font.Style & fsUnderline) fl_xyline(x, baseline + k_ + i, x + w - 1);
        if (font.Style & fsStrikeOut) fl_xyline(x, baseline - fl_height() / 3 + i, x + w - 1);
      }
    }
  }

 private:
  int k_;
};

}  // namespace

TPoint MeasureText(const std::string& text, const TFont& font) {
  const int k = DisplayScale();
  fl_font(FontFor(font), font.PixelSize() * k);
  return {DesignCeil(int32_t(fl_width(text.c_str()) + 0.5), k), DesignCeil(fl_height(), k)};
}

// ---- see-through by alpha --------------------------------------------------------------------

namespace {

// A compositing manager of X owns this selection; under Xwayland a Wayland compositor
// draws the screen whatever the X side says.
bool CompositorRuns() {
  const std::string name = "_NET_WM_CM_S" + std::to_string(fl_screen);
  return XGetSelectionOwner(fl_display, XAtom(name.c_str())) != 0 || Wm().onXwayland;
}

// FLTK draws with one GC, made for the first window it makes current; a window with alpha
// is never made current, and its repaint draws off-screen with this one while FLTK has none.
GC ScreenDepthGc() {
  static GC gc = XCreateGC(fl_display, RootWindow(fl_display, fl_screen), 0, nullptr);
  return gc;
}

}  // namespace

// ---- the putter ------------------------------------------------------------------------------

FormWindow::Putter::~Putter() {
  if (gc_) XFreeGC(fl_display, gc_);
  if (colormap_) XFreeColormap(fl_display, colormap_);
}

// A compositor blends a window of a 32-bit visual by its alpha: clear outside the outline,
// the desktop shows there, and a compositor that draws windows whatever their shape
// (Wm().drawsWindowsUnshaped) or keeps pictures of the parts it last saw (KDE on Wayland)
// shows nothing else. Without a compositor the shape alone does it, on a window as before.
bool FormWindow::Putter::ChooseVisual(XVisualInfo& visual) {
  // Chosen anew whenever the window is made again.
  alpha_ = clearWhole_ = outlinePending = false;
  if (!win_.outline_.Has() || !CompositorRuns()) return false;
  XVisualInfo found{};
  if (!XMatchVisualInfo(fl_display, fl_screen, 32, TrueColor, &found)) return false;
  // The colours where the frames hold them, alpha in the top byte, words in the host's order.
  const uint16_t probe = 1;
  const bool littleEndianHost = *reinterpret_cast<const uint8_t*>(&probe) == 1;
  if (found.red_mask != 0xFF0000 || found.green_mask != 0xFF00 || found.blue_mask != 0xFF ||
      (ImageByteOrder(fl_display) == LSBFirst) != littleEndianHost)
    return false;
  alpha_ = true;
  if (!colormap_)
    colormap_ = XCreateColormap(fl_display, RootWindow(fl_display, fl_screen), found.visual, AllocNone);
  clearWhole_ = Wm().drawsWindowsUnshaped;
  frames_.UseAlphaVisual(found.visual);
  repaints_.UseAlphaVisual(found.visual);
  visual = found;
  return true;
}

void FormWindow::Putter::PutFrame(const Bitmap& bmp, const TRect& src, int32_t x, int32_t y,
                                  int scale, bool whole) {
  if (alpha_) {
    PutClearOutsideOutline(frames_, bmp, src, x, y, scale, whole);
    return;
  }
  win_.make_current();
  frames_.Put(fl_display, fl_xid(&win_), fl_gc, bmp, src, x, y, scale);
}

// Puts with alpha from the outline (the whole window when it has none). Where the
// compositor draws the whole window, the shape is taken off for a whole frame and set
// again after it, in the same batch of requests: every pixel, outside the outline too,
// then holds this frame's, and none of an earlier pose's legs stays behind.
void FormWindow::Putter::PutClearOutsideOutline(ImagePutter& putter, const Bitmap& bmp,
                                                const TRect& src, int32_t x, int32_t y, int scale,
                                                bool whole) {
  const Window xid = fl_xid(&win_);
  if (!gc_) {
    gc_ = XCreateGC(fl_display, xid, 0, nullptr);
    XSetGraphicsExposures(fl_display, gc_, False);
  }
  Outline& outline = win_.outline_;
  std::vector<TRect> all;  // only for a window without an outline: no allocation a tick
  if (!outline.Has()) all.push_back(Rect(0, 0, win_.w(), win_.h()));
  const bool unshape = clearWhole_ && whole && outline.Has();
  win_.frame_.Refresh();  // its round trips before the window is unshaped
  std::function<void()> clear;
  if (unshape) clear = [&outline] { outline.Clear(); };
  putter.Put(fl_display, xid, gc_, bmp, src, x, y, scale,
             outline.Has() ? &outline.Rects() : &all, clear);
  if (unshape) outline.Set();
}

// The repaint, drawn off-screen at the screen's depth, goes onto the window with alpha.
void FormWindow::Putter::CopyToAlphaWindow(Fl_Offscreen from, const TRect& area) {
  XImage* img = XGetImage(fl_display, from, area.Left, area.Top, unsigned(area.Width()),
                          unsigned(area.Height()), AllPlanes, ZPixmap);
  if (!img) return;
  if (img->bits_per_pixel == 32) {
    Bitmap picture(area.Width(), area.Height());
    for (int y = 0; y < picture.Height(); ++y)
      std::memcpy(picture.Row(y), img->data + size_t(y) * img->bytes_per_line, size_t(picture.Width()) * 4);
    const bool whole =
        area.Left <= 0 && area.Top <= 0 && area.Right >= win_.w() && area.Bottom >= win_.h();
    PutClearOutsideOutline(repaints_, picture, Rect(0, 0, picture.Width(), picture.Height()),
                           area.Left, area.Top, 1, whole);
  }
  XDestroyImage(img);
}

// ---- the window's paint ----------------------------------------------------------------------

void FormWindow::flush() {
  // Not made current: see ScreenDepthGc. draw() paints the whole window.
  if (putter_.Alpha()) draw();
  else Fl_Window::flush();
}

// ---- frames put onto windows -----------------------------------------------------------------

void FormWindow::DrawBitmap(const Bitmap& bmp, const TRect& src, int32_t x, int32_t y) {
  if (!shown() || src.Empty()) return;
  TRect part = src;
  int32_t px = x, py = y;
  const bool any = ClipToPicture(bmp, part, px, py);
  const bool whole = any && px <= 0 && py <= 0 && (px + part.Width()) * k_ >= w() &&
                     (py + part.Height()) * k_ >= h();
  if (whole) {
    repaintHeld_ = false;  // the picture covers every pixel that the repaint would draw
  } else if (repaintHeld_) {
    // Only a part of the window: the repaint goes first, as it would have.
    ReleaseHeldRepaint();
    Fl_X::i(this)->flush();
    clear_damage();
  }
  putter_.PutFrame(bmp, src, x, y, k_, whole);
}

void FormWindow::Invalidate() {
  // A repaint asked for while a tick runs waits until the program next waits for events
  // (or handles them): a whole frame that the tick puts before then draws over every
  // pixel of it, and the repaint is dropped. Nothing else shows in between either way.
  if (TTimer::TicksRunning() > 0 && shown()) {
    repaintHeld_ = true;
    RepaintsHeld() = true;
    static const bool checking = (Fl::add_check(&FormWindow::ReleaseHeldRepaints, nullptr), true);
    (void)checking;
    return;
  }
  redraw();
}

void FormWindow::ReleaseHeldRepaint() {
  if (!repaintHeld_) return;
  repaintHeld_ = false;
  redraw();
}

// Before the loop handles events or waits, held repaints become damage to draw.
void FormWindow::ReleaseHeldRepaints(void*) {
  if (!RepaintsHeld()) return;
  RepaintsHeld() = false;
  for (Fl_X* i = Fl_X::first; i; i = i->next)
    if (auto* me = dynamic_cast<FormWindow*>(i->w)) me->ReleaseHeldRepaint();
}

// Some window may hold one.
bool& FormWindow::RepaintsHeld() {
  static bool held = false;
  return held;
}

void FormWindow::RepaintNow(const TRect& area) {
  if (!shown()) return;
  if (!putter_.Alpha()) make_current();
  PaintArea(ScreenRect(area, k_));
}

void FormWindow::draw() {
  // By the first exposure the window manager has framed the window (see ApplyShape).
  if (outline_.Has()) frame_.Refresh();
  PaintArea(Rect(0, 0, w(), h()));
  if (!putter_.Alpha()) draw_children();
}

void FormWindow::PaintArea(const TRect& areaIn) {
  const int W = w(), H = h();
  if (!offscreen_ || offW_ != W || offH_ != H) {
    if (offscreen_) fl_delete_offscreen(offscreen_);
    offscreen_ = fl_create_offscreen(W, H);
    offW_ = W;
    offH_ = H;
    paintCache_.Forget();
  }
  TRect area = areaIn;
  std::exception_ptr failure;
  const TPaintCache::Need need = paintCache_.Check(form_);
  const GC flGc = fl_gc;
  if (putter_.Alpha() && !fl_gc) fl_gc = ScreenDepthGc();
  if (need != TPaintCache::Need::Nothing) {
    if (need == TPaintCache::Need::Whole) area = Rect(0, 0, W, H);
    fl_begin_offscreen(offscreen_);
    fl_push_clip(area.Left, area.Top, area.Width(), area.Height());
    FlPaintSurface surface(k_);
    failure = form_.WindowPaint(surface, DesignRect(area, k_));
    fl_pop_clip();
    fl_end_offscreen();
    paintCache_.Painted(!failure);
    area = areaIn;
  }
  if (putter_.Alpha()) {
    fl_gc = flGc;
    putter_.CopyToAlphaWindow(offscreen_, area);
  } else {
    // The copy's source is all there: no exposure report is wanted back from the server.
    XSetGraphicsExposures(fl_display, fl_gc, False);
    fl_copy_offscreen(area.Left, area.Top, area.Width(), area.Height(), offscreen_, area.Left, area.Top);
    XSetGraphicsExposures(fl_display, fl_gc, True);
  }
  // A failed paint is shown once the window has what could be painted and the
  // off-screen picture is free again: the error box's own loop repaints this window too.
  form_.WindowPaintFailed(failure);
}

}  // namespace fw::x11
