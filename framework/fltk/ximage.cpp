/*
 * Draws a rectangle of a bitmap on an X drawable, with as few copies as the server allows. Put
 * clips the rectangle, then asks NativeLayout whether the pixels can go out as they are; that call
 * also fills the channel masks Convert needs, so it must come first. The pixels then travel
 * through a shared-memory image kept between calls by EnsureShm, or through a temporary XImage
 * when there is none. Both routes use the default screen's visual and depth.
 */
#include "framework/fltk/ximage.h"

#include <X11/Xutil.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>

namespace fw {

namespace {
bool g_shmFailed = false;
// Xlib's default handler ends the process on an error; this one only records it, so a refused
// attach becomes a fallback.
int CatchShmError(Display*, XErrorEvent*) {
  g_shmFailed = true;
  return 0;
}

// Position of the lowest set bit: 0xFF00 gives 8. An empty mask gives 0, since the loop tests it
// first.
int Shift(unsigned long mask) {
  int s = 0;
  while (mask && !(mask & 1)) mask >>= 1, ++s;
  return s;
}
}  // namespace

ImagePutter::~ImagePutter() { ReleaseShm(); }

bool ImagePutter::NativeLayout(Display* dpy) {
  // Worked out once; -1 means not yet asked, and later calls reuse the answer.
  if (native_ < 0) {
    Visual* v = DefaultVisual(dpy, DefaultScreen(dpy));
    rmask_ = v->red_mask;
    gmask_ = v->green_mask;
    bmask_ = v->blue_mask;
    int n = 0, bpp = 0;
    XPixmapFormatValues* f = XListPixmapFormats(dpy, &n);
    for (int i = 0; i < n; ++i)
      if (f[i].depth == DefaultDepth(dpy, DefaultScreen(dpy))) bpp = f[i].bits_per_pixel;
    if (f) XFree(f);
    const uint16_t probe = 1;
    const bool littleEndianHost = *reinterpret_cast<const uint8_t*>(&probe) == 1;
    native_ = bpp == 32 && rmask_ == 0xFF0000 && gmask_ == 0xFF00 && bmask_ == 0xFF &&
              (ImageByteOrder(dpy) == LSBFirst) == littleEndianHost;
  }
  return native_ == 1;
}

const uint32_t* ImagePutter::Convert(const Bitmap& bmp, const TRect& src) {
  // Another visual: shift each channel into place (rare on today's servers).
  const int w = src.Width(), h = src.Height();
  converted_.resize(size_t(w) * h);
  const int rs = Shift(rmask_), gs = Shift(gmask_), bs = Shift(bmask_);
  auto scale = [](uint32_t v, unsigned long mask, int shift) {
    unsigned long m = mask >> shift;
    // With a 10-bit red mask 0x3FF00000, shift is 20 and m is 1023, so 128 becomes 128 * 1023 /
    // 255 = 513, placed as 0x20100000.
    return (uint32_t(v * m / 255) << shift) & mask;
  };
  for (int y = 0; y < h; ++y) {
    const uint32_t* in = bmp.Row(src.Top + y) + src.Left;
    uint32_t* out = converted_.data() + size_t(y) * w;
    for (int x = 0; x < w; ++x)
      out[x] = scale((in[x] >> 16) & 0xFF, rmask_, rs) | scale((in[x] >> 8) & 0xFF, gmask_, gs) |
               scale(in[x] & 0xFF, bmask_, bs);
  }
  return converted_.data();
}

bool ImagePutter::EnsureShm(Display* dpy, int width, int height) {
  // Both dimensions must fit: a 100x50 image does not serve an 80x60 request and is replaced.
  if (shmImage_ && shmImage_->width >= width && shmImage_->height >= height) return true;
  // One failure is final for this object, so later frames don't repeat the attempt.
  if (shmTried_ && !shmOk_) return false;
  ReleaseShm();
  shmTried_ = true;
  shmOk_ = false;
  if (!XShmQueryExtension(dpy)) return false;
  const int screen = DefaultScreen(dpy);
  shmImage_ = XShmCreateImage(dpy, DefaultVisual(dpy, screen), DefaultDepth(dpy, screen), ZPixmap,
                              nullptr, &shm_, width, height);
  if (!shmImage_) return false;
  shm_.shmid = shmget(IPC_PRIVATE, size_t(shmImage_->bytes_per_line) * height, IPC_CREAT | 0600);
  if (shm_.shmid < 0) {
    XDestroyImage(shmImage_);
    shmImage_ = nullptr;
    return false;
  }
  shm_.shmaddr = shmImage_->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
  shm_.readOnly = True;
  // A server on another machine cannot attach: find out now, quietly.
  g_shmFailed = false;
  // Delivers errors of earlier requests to the previous handler before ours is installed.
  XSync(dpy, False);
  auto old = XSetErrorHandler(CatchShmError);
  Status attached = XShmAttach(dpy, &shm_);
  // XShmAttach only queues the request; this round trip brings back a refusal while our handler
  // still listens.
  XSync(dpy, False);
  XSetErrorHandler(old);
  shmctl(shm_.shmid, IPC_RMID, nullptr);  // gone once both sides detach
  if (!attached || g_shmFailed) {
    shmdt(shm_.shmaddr);
    // XDestroyImage would free() this pointer, which is shared memory and not from the heap.
    shmImage_->data = nullptr;
    XDestroyImage(shmImage_);
    shmImage_ = nullptr;
    return false;
  }
  dpy_ = dpy;
  shmOk_ = true;
  return true;
}

void ImagePutter::ReleaseShm() {
  if (!shmImage_) return;
  if (dpy_) XShmDetach(dpy_, &shm_);
  shmdt(shm_.shmaddr);
  shmImage_->data = nullptr;
  XDestroyImage(shmImage_);
  shmImage_ = nullptr;
}

void ImagePutter::Put(Display* dpy, Drawable d, GC gc, const Bitmap& bmp, const TRect& srcIn, int x,
                      int y) {
  TRect src = srcIn;
  // A negative edge moves the destination too: Left -3 with x 10 becomes Left 0 with x 13.
  if (src.Left < 0) x -= src.Left, src.Left = 0;
  if (src.Top < 0) y -= src.Top, src.Top = 0;
  src.Right = std::min(src.Right, bmp.Width());
  src.Bottom = std::min(src.Bottom, bmp.Height());
  if (src.Empty()) return;
  const int w = src.Width(), h = src.Height();
  const bool native = NativeLayout(dpy);

  if (useShm_ && EnsureShm(dpy, w, h)) {
    const uint32_t* from = native ? nullptr : Convert(bmp, src);
    for (int row = 0; row < h; ++row) {
      const uint32_t* in = native ? bmp.Row(src.Top + row) + src.Left : from + size_t(row) * w;
      // Row by row, because the shared image may be wider than this picture.
      std::memcpy(shmImage_->data + size_t(row) * shmImage_->bytes_per_line, in, size_t(w) * 4);
    }
    XShmPutImage(dpy, d, gc, shmImage_, 0, 0, x, y, unsigned(w), unsigned(h), False);
    return;
  }

  // No shared memory: an image over the picture's own rows (or the converted copy).
  const int screen = DefaultScreen(dpy);
  const uint32_t* data = native ? bmp.Data() : Convert(bmp, src);
  const int stride = native ? bmp.Width() : w;
  XImage* img = XCreateImage(dpy, DefaultVisual(dpy, screen), DefaultDepth(dpy, screen), ZPixmap, 0,
                             reinterpret_cast<char*>(const_cast<uint32_t*>(data)),
                             unsigned(native ? bmp.Width() : w), unsigned(native ? bmp.Height() : h),
                             32, stride * 4);
  if (!img) return;
  if (native) XPutImage(dpy, d, gc, img, src.Left, src.Top, x, y, unsigned(w), unsigned(h));
  else XPutImage(dpy, d, gc, img, 0, 0, x, y, unsigned(w), unsigned(h));
  img->data = nullptr;  // not ours to free
  XDestroyImage(img);
}

}  // namespace fw
