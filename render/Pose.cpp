#include "components/FormRgn.h"
#include "components/fileIN.h"
#include "render/ClockFace.h"

namespace Unit1 {

int32_t PoseStep = 0, BlinkStep = 0;

namespace {
// Pose cycle: rest, part way, first extreme, part way, rest, part way, second extreme,
// part way. Each pose frame goes with the region of the same number.
constexpr int PoseTable[8] = {0, 1, 2, 1, 0, 3, 4, 3};
// Blink cycle: open for eleven frames, then half closed, closed, half closed, closed.
constexpr int BlinkTable[15] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 0, 1};
}  // namespace

void DrawPose(fw::TImage* target) {
  fw::TCanvas& c = target->Canvas();
  const int pose = PoseTable[PoseStep];
  c.CopyRect(FrameRect, ClockParts.img[pose]->Canvas(), FrameRect);
  ClockParts.FormRgn1->LoadRegionAt(*ClockParts.fileIN[pose]->Stream, 1, 3);

  const int eyes = BlinkTable[BlinkStep];
  if (eyes >= 0) c.CopyRect(EyeRect, ClockParts.imgme[eyes]->Canvas(), EyeRect);

  ++PoseStep;
  ++BlinkStep;
  if (PoseStep == 8) PoseStep = 0;
  if (BlinkStep == 15) BlinkStep = 0;
}

}  // namespace Unit1
