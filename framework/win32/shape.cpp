// Window regions and stay-on-top.
#include <algorithm>
#include <cstring>

#include "framework/core/forms.h"
#include "framework/win32/win32_backend.h"

namespace fw::w32 {

// The framework keeps regions as banded rectangles; Windows takes them as an RGNDATA
// image, from which the real region is made and handed to the window.

namespace {

// The real region for banded rectangles in the form's client coordinates (design
// pixels); 0 when Windows refuses it. SetWindowRgn counts in screen pixels from the
// window's corner, the framework from the client area's. Scaled, the rectangles stay
// banded.
HRGN MakeRegion(FormWindow& w, const std::vector<TRect>& rects) {
  const LONG dx = w.clientOffset.x, dy = w.clientOffset.y, k = Scale();
  const size_t n = rects.size();

  std::vector<unsigned char>& data = w.regionData;
  data.assign(sizeof(RGNDATAHEADER) + n * sizeof(RECT), 0);
  RGNDATAHEADER header{};
  header.dwSize = sizeof(RGNDATAHEADER);
  header.iType = RDH_RECTANGLES;
  header.nCount = DWORD(n);
  header.nRgnSize = DWORD(n * sizeof(RECT));
  RECT* out = reinterpret_cast<RECT*>(data.data() + sizeof(RGNDATAHEADER));
  for (size_t i = 0; i < n; ++i) {
    const TRect r = ScreenRect(rects[i], k);
    out[i] = RECT{r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy};
    RECT& bound = header.rcBound;
    if (i == 0) {
      bound = out[i];
    } else {
      bound.left = std::min(bound.left, out[i].left);
      bound.top = std::min(bound.top, out[i].top);
      bound.right = std::max(bound.right, out[i].right);
      bound.bottom = std::max(bound.bottom, out[i].bottom);
    }
  }
  std::memcpy(data.data(), &header, sizeof header);

  return ::ExtCreateRegion(nullptr, DWORD(data.size()),
                           reinterpret_cast<const RGNDATA*>(data.data()));
}

}  // namespace

bool SetFormShape(FormWindow& w, const std::vector<TRect>* rects) {
  if (!w.hwnd) {
    // Not made yet: kept for when it is (ApplyStoredShape), once Windows has shown that
    // it takes the rectangles.
    if (rects) {
      HRGN rgn = MakeRegion(w, *rects);
      if (!rgn) return false;
      ::DeleteObject(rgn);
      w.shape = *rects;
    }
    w.hasShape = rects != nullptr;
    return true;
  }
  if (!rects) return ::SetWindowRgn(w.hwnd, nullptr, TRUE) != 0;
  HRGN rgn = MakeRegion(w, *rects);
  if (!rgn) return false;
  // On success the window owns the region; on failure it is still ours to delete.
  if (!::SetWindowRgn(w.hwnd, rgn, TRUE)) {
    ::DeleteObject(rgn);
    return false;
  }
  return true;
}

bool ApplyStoredShape(FormWindow& w) {
  if (!w.hasShape) return true;
  w.hasShape = false;
  const std::vector<TRect> rects = std::move(w.shape);
  w.shape.clear();
  return SetFormShape(w, &rects);
}

// A hidden window takes the style when it is shown (SetFormVisible). Under Wine 8 with
// openbox, a window mapped already topmost right after another window went away was at
// times taken to be where the window manager's new frame stood for a moment, (0, 0),
// and moved there.
void SetFormStayOnTop(FormWindow& w, bool onTop) {
  w.onTop = onTop;
  if (!w.hwnd || !::IsWindowVisible(w.hwnd)) return;
  ::SetWindowPos(w.hwnd, onTop ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

}  // namespace fw::w32
