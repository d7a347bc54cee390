// Puts 32-bit pictures onto X drawables without the toolkit's per-pixel conversion:
// through shared memory when the server offers it, else straight from the picture's own
// memory.
#pragma once
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <functional>
#include <memory>
#include <vector>

#include "framework/core/bitmap.h"

namespace fw {

class ImagePutter {
 public:
  // Pictures put through shared memory: the server reads them when it gets to the
  // request, so a picture must not change before then. A picture that is put whole, as
  // a frame is at every tick, moves into memory shared with the server and is put from
  // there without a copy; the frames come 200 ms apart, far longer than the server takes.
  explicit ImagePutter(bool useShm = true) : useShm_(useShm) {}
  ~ImagePutter();
  ImagePutter(const ImagePutter&) = delete;
  ImagePutter& operator=(const ImagePutter&) = delete;

  // Copies `src` of the picture to (x, y) of the drawable with the GC. With a scale above
  // 1, each of its pixels becomes a block of scale x scale pixels there. With `opaque`,
  // the drawable is of the visual given to UseAlphaVisual and the pixels carry alpha:
  // opaque inside those rectangles (drawable points, YX-banded), clear everywhere else;
  // `justBefore` runs right before the request that draws, after any round trip.
  void Put(Display* dpy, Drawable d, GC gc, const Bitmap& bmp, const TRect& src, int x, int y,
           int scale = 1, const std::vector<TRect>* opaque = nullptr,
           const std::function<void()>& justBefore = {});
  // A 32-bit visual with an alpha channel, laid out 0xAARRGGBB, for the puts with alpha.
  void UseAlphaVisual(Visual* visual) { alphaVisual_ = visual; }

  // A shared-memory segment, attached to the server until Detach.
  struct Segment;

 private:
  bool NativeLayout(Display* dpy);
  std::shared_ptr<Segment> NewSegment(Display* dpy, int width, int height, Visual* visual = nullptr,
                                      int depth = 0);
  void PutOpaqueWithin(Display* dpy, Drawable d, GC gc, const Bitmap& bmp, const TRect& src, int x,
                    int y, const std::vector<TRect>& opaque, const std::function<void()>& justBefore);
  const Segment* SharedWith(Display* dpy, const Bitmap& bmp);
  const uint32_t* Convert(const Bitmap& bmp, const TRect& src);

  bool useShm_;
  int native_ = -1;  // the visual takes 0x00RRGGBB words as they are
  unsigned long rmask_ = 0, gmask_ = 0, bmask_ = 0;
  bool shmFailed_ = false;  // the server cannot share memory with this program
  bool picturesUnshareable_ = false;  // the server's image rows are laid out otherwise
  std::shared_ptr<Segment> scratch_;  // for converted pixels and parts of pictures
  Visual* alphaVisual_ = nullptr;
  std::shared_ptr<Segment> alphaScratch_;  // pictures with alpha, for alphaVisual_
  std::vector<std::shared_ptr<Segment>> pictures_;  // segments that pictures live in
  std::vector<uint32_t> converted_;
  Bitmap scaled_;  // the last picture put at a scale above 1
};

}  // namespace fw
