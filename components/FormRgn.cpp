/*
 * Holds one window region and shapes the parent form with it. Loading builds a region from a
 * stream's bytes and replaces the held one; applying gives the window a copy, so the held region
 * can be applied again. Until a load has succeeded, applying does nothing.
 */
#include "components/FormRgn.h"

#include <cstdint>
#include <vector>

#include "framework/core/errors.h"
#include "framework/core/forms.h"

using namespace fw::win;

TFormRgn::TFormRgn(fw::TComponent* AOwner) : fw::TImage(AOwner) {}

TFormRgn::~TFormRgn() {
  if (FRegion) DeleteObject(FRegion);
}

bool TFormRgn::SetProperty(const std::string& name, const fw::TValue& value,
                           const fw::TLoadContext& ctx) {
  if (name == "TransparentColor") {
    TransparentColor = fw::TColor(uint32_t(value.AsInt(name)));
    return true;
  }
  return fw::TImage::SetProperty(name, value, ctx);
}

void TFormRgn::ApplyRegion() {
  if (!FRegion) return;
  HRGN copy = CreateRectRgn(0, 0, 0, 0);
  if (!copy) throw fw::Exception("CreateRectRgnに失敗しました");
  if (CombineRgn(copy, copy, FRegion, RGN_OR) == 0) {
    DeleteObject(copy);
    throw fw::Exception("CombineRgnに失敗しました");
  }
  if (SetWindowRgn(fw::win::FormHandle(*Parent()), copy, true) == 0) {
    DeleteObject(copy);
    throw fw::Exception("SetWindowRGNに失敗しました");
  }
  // The window owns the copy now.
}

void TFormRgn::LoadRegion(fw::TMemoryStream& Stream) {
  // Puts the stream back at its start, also when an exception leaves the method.
  struct Rewind {
    fw::TMemoryStream& s;
    ~Rewind() { s.SetPosition(0); }
  } rewind{Stream};
  Stream.SetPosition(0);
  std::vector<uint8_t> buffer(static_cast<size_t>(Stream.Size()), 0);
  Stream.Read(buffer.data(), Stream.Size());
  HRGN rgn = ExtCreateRegion(nullptr, static_cast<uint32_t>(buffer.size()), buffer.data());
  if (!rgn) throw fw::Exception("ExtCreateRegionに失敗しました");
  // The old region goes only once the new one exists, so a failed build keeps the previous
  // outline.
  if (FRegion) DeleteObject(FRegion);
  FRegion = rgn;
}

// Shifts the region so that its box starts at (X, Y): a box at (4, 25) sent to (1, 3) moves by
// (-3, -22). When the move throws, the new region is already held, unmoved.
void TFormRgn::LoadRegionAt(fw::TMemoryStream& Stream, int32_t X, int32_t Y) {
  LoadRegion(Stream);
  RECT box;
  if (GetRgnBox(FRegion, &box) == 0) throw fw::Exception("GetRgnBoxに失敗しました");
  // A box far out in the plane may be more than a 32-bit move away: refused like a move
  // that would leave the plane.
  const int64_t dx = int64_t(X) - box.Left, dy = int64_t(Y) - box.Top;
  if (dx < INT32_MIN || dx > INT32_MAX || dy < INT32_MIN || dy > INT32_MAX ||
      OffsetRgn(FRegion, int32_t(dx), int32_t(dy)) == 0)
    throw fw::Exception("リージョンの移動に失敗しました");
}
