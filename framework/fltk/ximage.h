// Puts 32-bit pictures onto X drawables without the toolkit's per-pixel conversion:
// through a shared-memory image when the server offers one, else straight from the
// picture's own memory.
#pragma once
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <vector>

#include "framework/core/bitmap.h"

namespace fw {

class ImagePutter {
 public:
  // Shared memory is for pictures put once per frame: the memory is reused by the next
  // Put, which must not come before the server has read it.
  explicit ImagePutter(bool useShm = true) : useShm_(useShm) {}
  ~ImagePutter();
  ImagePutter(const ImagePutter&) = delete;
  ImagePutter& operator=(const ImagePutter&) = delete;

  // Copies `src` of the picture to (x, y) of the drawable with the GC.
  void Put(Display* dpy, Drawable d, GC gc, const Bitmap& bmp, const TRect& src, int x, int y);

 private:
  bool NativeLayout(Display* dpy);
  bool EnsureShm(Display* dpy, int width, int height);
  void ReleaseShm();
  const uint32_t* Convert(const Bitmap& bmp, const TRect& src);

  bool useShm_;
  Display* dpy_ = nullptr;
  int native_ = -1;  // the visual takes 0x00RRGGBB words as they are
  unsigned long rmask_ = 0, gmask_ = 0, bmask_ = 0;
  bool shmTried_ = false, shmOk_ = false;
  XShmSegmentInfo shm_{};
  XImage* shmImage_ = nullptr;
  std::vector<uint32_t> converted_;
};

}  // namespace fw
