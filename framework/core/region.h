// Window regions with the Win32 region operations' contracts, and RGNDATA byte images.
//
// A region is a set of pixels kept as banded rectangles: sorted by top then left, the
// rectangles of one band share top and bottom and neither overlap nor touch, bands do
// not overlap, and two vertically adjacent bands never carry the same list of edges.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/core/types.h"

namespace fw::win {

using RECT = fw::TRect;
struct RegionObject;
using HRGN = RegionObject*;  // nullptr (0) means none

// Result kinds of CombineRgn and OffsetRgn.
constexpr int ERROR_REGION = 0;  // Win32 ERROR
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;
constexpr int COMPLEXREGION = 3;

// CombineRgn modes.
constexpr int RGN_AND = 1;
constexpr int RGN_OR = 2;
constexpr int RGN_XOR = 3;
constexpr int RGN_DIFF = 4;
constexpr int RGN_COPY = 5;

constexpr uint32_t RDH_RECTANGLES = 1;

HRGN CreateRectRgn(int32_t left, int32_t top, int32_t right, int32_t bottom);
// dest may be one of the sources. Returns the kind of the result, or ERROR_REGION.
int CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode);
// Builds a region from an RGNDATA byte image of `count` bytes. `xform` must be null
// (no transformation). Returns 0 when the bytes are refused: header size not 32, type
// not RDH_RECTANGLES, or fewer than nCount rectangles within `count` bytes. Rectangles
// may come in any order; empty ones are skipped; the result is normalised to bands.
HRGN ExtCreateRegion(const void* xform, uint32_t count, const void* data);
// Writes the box into *box; returns the kind of the region, ERROR_REGION for a bad handle.
int GetRgnBox(HRGN rgn, RECT* box);
int OffsetRgn(HRGN rgn, int32_t dx, int32_t dy);
bool DeleteObject(HRGN rgn);

// The banded rectangles of a region (for the display backend and tests).
const std::vector<RECT>& RegionRects(HRGN rgn);
// The RGNDATA byte image of a region, in banded form with rcBound.
std::vector<uint8_t> GetRegionData(HRGN rgn);
// Builds the banded rectangle list of a pixel mask, row by row (rows of `width` bools).
std::vector<RECT> RectsFromMask(const std::vector<bool>& mask, int width, int height);

// ---- for tests only -------------------------------------------------------------------
// These live in the test library (framework/testing), which the program does not link.

bool EqualRgn(HRGN a, HRGN b);
bool PtInRegion(HRGN rgn, int32_t x, int32_t y);
// Regions alive in this process (leak checks).
size_t LiveRegionCount();

}  // namespace fw::win

// Fault injection for reliability tests.
namespace fw::win::testing {
// Makes the next `count` calls of the named operation ("CreateRectRgn", "CombineRgn",
// "ExtCreateRegion", "GetRgnBox" or "OffsetRgn") fail as the window system would: they
// return 0 and change nothing. Any other name throws std::invalid_argument.
void FailNext(const char* operation, int count = 1);
void ResetFaults();
}  // namespace fw::win::testing
