#include "framework/x11/ximage.h"

#include <X11/Xutil.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>

#include "framework/x11/argb.h"

namespace fw {

namespace {
bool g_shmFailed = false;
int CatchShmError(Display*, XErrorEvent*) {
  g_shmFailed = true;
  return 0;
}

int Shift(unsigned long mask) {
  int s = 0;
  while (mask && !(mask & 1)) mask >>= 1, ++s;
  return s;
}
}  // namespace

struct ImagePutter::Segment {
  Display* dpy = nullptr;
  XShmSegmentInfo info{};
  XImage* image = nullptr;  // the whole segment as an image
  bool attached = false;

  ~Segment() {
    Detach();
    if (image) {
      image->data = nullptr;  // the segment's, not the image's
      XDestroyImage(image);
    }
    if (info.shmaddr) shmdt(info.shmaddr);
  }
  // The server lets go of the segment once it has handled the requests before this one.
  void Detach() {
    if (attached) XShmDetach(dpy, &info);
    attached = false;
  }
};

namespace {
// A picture's pixels in a segment shared with the server.
class SharedPixels : public PixelMemory {
 public:
  explicit SharedPixels(std::shared_ptr<ImagePutter::Segment> segment) : segment_(std::move(segment)) {}
  uint32_t* Words() override;
  const ImagePutter::Segment& segment() const { return *segment_; }

 private:
  std::shared_ptr<ImagePutter::Segment> segment_;
};
uint32_t* SharedPixels::Words() { return reinterpret_cast<uint32_t*>(segment_->info.shmaddr); }
}  // namespace

ImagePutter::~ImagePutter() {
  // The pictures keep their memory; only the server lets go of it.
  if (scratch_) scratch_->Detach();
  if (alphaScratch_) alphaScratch_->Detach();
  for (auto& s : pictures_) s->Detach();
}

bool ImagePutter::NativeLayout(Display* dpy) {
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

std::shared_ptr<ImagePutter::Segment> ImagePutter::NewSegment(Display* dpy, int width, int height,
                                                              Visual* visual, int depth) {
  if (shmFailed_ || !XShmQueryExtension(dpy)) {
    shmFailed_ = true;
    return nullptr;
  }
  auto seg = std::make_shared<Segment>();
  seg->dpy = dpy;
  const int screen = DefaultScreen(dpy);
  seg->image = XShmCreateImage(dpy, visual ? visual : DefaultVisual(dpy, screen),
                               unsigned(visual ? depth : DefaultDepth(dpy, screen)), ZPixmap,
                               nullptr, &seg->info, unsigned(width), unsigned(height));
  // A segment that cannot be had now is not asked for again at every put.
  if (seg->image) seg->info.shmid = shmget(IPC_PRIVATE, size_t(seg->image->bytes_per_line) * height, IPC_CREAT | 0600);
  if (!seg->image || seg->info.shmid < 0) {
    shmFailed_ = true;
    return nullptr;
  }
  void* addr = shmat(seg->info.shmid, nullptr, 0);
  if (addr == reinterpret_cast<void*>(-1)) {
    shmctl(seg->info.shmid, IPC_RMID, nullptr);
    shmFailed_ = true;
    return nullptr;
  }
  seg->info.shmaddr = seg->image->data = static_cast<char*>(addr);
  seg->info.readOnly = True;
  // A server on another machine cannot attach: find out now, quietly.
  g_shmFailed = false;
  XSync(dpy, False);
  auto old = XSetErrorHandler(CatchShmError);
  Status attached = XShmAttach(dpy, &seg->info);
  XSync(dpy, False);
  XSetErrorHandler(old);
  shmctl(seg->info.shmid, IPC_RMID, nullptr);  // gone once both sides let go
  if (!attached || g_shmFailed) {
    shmFailed_ = true;
    return nullptr;
  }
  seg->attached = true;
  return seg;
}

// The segment the picture lives in, after moving it there if it is not yet; null when
// it cannot be shared.
const ImagePutter::Segment* ImagePutter::SharedWith(Display* dpy, const Bitmap& bmp) {
  if (auto* mine = dynamic_cast<SharedPixels*>(bmp.Memory())) {
    const Segment& seg = mine->segment();
    if (seg.dpy == dpy && seg.attached) return &seg;
  }
  // Small pictures are not worth a segment of their own.
  if (bmp.Width() < 64 || bmp.Height() < 64 || picturesUnshareable_) return nullptr;
  auto seg = NewSegment(dpy, bmp.Width(), bmp.Height());
  if (!seg) return nullptr;
  // Rows must follow each other in the segment as they do in the picture.
  if (seg->image->bytes_per_line != bmp.Stride()) {
    picturesUnshareable_ = true;
    return nullptr;
  }
  // Segments whose pictures have gone or moved on are let go of.
  std::erase_if(pictures_, [](const std::shared_ptr<Segment>& s) {
    if (s.use_count() > 1) return false;
    s->Detach();
    return true;
  });
  pictures_.push_back(seg);
  bmp.MoveInto(std::make_unique<SharedPixels>(seg));
  return seg.get();
}

void ImagePutter::Put(Display* dpy, Drawable d, GC gc, const Bitmap& bmp, const TRect& srcIn, int x,
                      int y, int scale, const std::vector<TRect>* opaque,
                      const std::function<void()>& justBefore) {
  if (scale > 1) {
    // Clipped here, so that the blocks land where the picture's pixels would.
    TRect src = srcIn;
    if (!ClipToPicture(bmp, src, x, y)) return;
    ScaleBlocks(bmp, src, scale, scaled_);
    if (scaled_.Empty()) return;
    Put(dpy, d, gc, scaled_, Rect(0, 0, scaled_.Width(), scaled_.Height()), x * scale, y * scale,
        1, opaque, justBefore);
    return;
  }
  TRect src = srcIn;
  if (!ClipToPicture(bmp, src, x, y)) return;
  if (opaque && alphaVisual_) {
    PutOpaqueWithin(dpy, d, gc, bmp, src, x, y, *opaque, justBefore);
    return;
  }
  const int w = src.Width(), h = src.Height();
  const bool native = NativeLayout(dpy);

  if (useShm_ && native) {
    if (const Segment* seg = SharedWith(dpy, bmp)) {
      XShmPutImage(dpy, d, gc, seg->image, src.Left, src.Top, x, y, unsigned(w), unsigned(h), False);
      return;
    }
  }
  if (useShm_ && !shmFailed_) {
    if (!scratch_ || scratch_->image->width < w || scratch_->image->height < h) {
      if (scratch_) scratch_->Detach();
      scratch_ = NewSegment(dpy, w, h);
    }
    if (scratch_) {
      const uint32_t* from = native ? nullptr : Convert(bmp, src);
      for (int row = 0; row < h; ++row) {
        const uint32_t* in = native ? bmp.Row(src.Top + row) + src.Left : from + size_t(row) * w;
        std::memcpy(scratch_->image->data + size_t(row) * scratch_->image->bytes_per_line, in, size_t(w) * 4);
      }
      XShmPutImage(dpy, d, gc, scratch_->image, 0, 0, x, y, unsigned(w), unsigned(h), False);
      return;
    }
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

// The alpha is written along with the pixels, into memory of the putter's own: the
// picture stays as the program drew it. One pass over the part put, made while the
// words are copied anyway.
void ImagePutter::PutOpaqueWithin(Display* dpy, Drawable d, GC gc, const Bitmap& bmp, const TRect& src,
                               int x, int y, const std::vector<TRect>& opaque,
                               const std::function<void()>& justBefore) {
  const int w = src.Width(), h = src.Height();
  const uint32_t* from = bmp.Row(src.Top) + src.Left;
  if (useShm_ && !shmFailed_) {
    if (!alphaScratch_ || alphaScratch_->image->width < w || alphaScratch_->image->height < h) {
      if (alphaScratch_) alphaScratch_->Detach();
      alphaScratch_ = NewSegment(dpy, w, h, alphaVisual_, 32);
    }
    if (alphaScratch_) {
      XImage* img = alphaScratch_->image;
      x11::CopyOpaqueWithin(from, bmp.Width(), w, h, x, y, opaque,
                            reinterpret_cast<uint32_t*>(img->data), img->bytes_per_line / 4);
      if (justBefore) justBefore();
      XShmPutImage(dpy, d, gc, img, 0, 0, x, y, unsigned(w), unsigned(h), False);
      return;
    }
  }
  converted_.resize(size_t(w) * h);
  x11::CopyOpaqueWithin(from, bmp.Width(), w, h, x, y, opaque, converted_.data(), w);
  XImage* img = XCreateImage(dpy, alphaVisual_, 32, ZPixmap, 0, reinterpret_cast<char*>(converted_.data()),
                             unsigned(w), unsigned(h), 32, w * 4);
  if (!img) return;
  if (justBefore) justBefore();
  XPutImage(dpy, d, gc, img, 0, 0, x, y, unsigned(w), unsigned(h));
  img->data = nullptr;  // not ours to free
  XDestroyImage(img);
}

}  // namespace fw
