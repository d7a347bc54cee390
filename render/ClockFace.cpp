#include "render/ClockFace.h"

#include <cmath>

#include "framework/core/sysutils.h"

namespace Unit1 {

uint16_t ClockHour = 0, ClockMin = 0, ClockSec = 0;
int32_t ClockCenterX = 0, ClockCenterY = 0, ClockRadius = 0;
fw::TRect EyeRect, FrameRect;
TClockParts ClockParts;

namespace {

// Extended precision throughout, as the hands' pixels at exact halves depend on it.
constexpr long double Pi = 3.141592653589793238462643383279502884L;

void SetPen(fw::TCanvas& c, fw::TColor color, int width) {
  c.Pen.Color = color;
  c.Pen.Width = width;
}

// Body of the minute and hour hands: five lines to the tip from the centre and from the
// points two pixels right of, below, left of and above it.
void FiveLines(fw::TCanvas& c, fw::TPoint tip) {
  const int cx = ClockCenterX, cy = ClockCenterY;
  const fw::TPoint starts[5] = {{cx, cy}, {cx + 2, cy}, {cx, cy + 2}, {cx - 2, cy}, {cx, cy - 2}};
  for (const fw::TPoint& s : starts) {
    c.MoveTo(s.X, s.Y);
    c.LineTo(tip.X, tip.Y);
  }
}

}  // namespace

fw::TPoint HandPoint(long double theta, long double d) {
  // lrintl rounds in the current mode, which nothing changes from to-nearest-even.
  return {ClockCenterX + static_cast<int32_t>(std::lrintl(std::cos(theta) * d)),
          ClockCenterY - static_cast<int32_t>(std::lrintl(std::sin(theta) * d))};
}

THandPoints HandPoints(uint16_t h, uint16_t m, uint16_t s) {
  // The order of evaluation follows the drawing: angle first, then the distance, formed
  // on its own, times the cosine or sine.
  const long double R = ClockRadius;
  THandPoints p;
  long double theta = (static_cast<int32_t>(15 - s) * Pi) / 30;
  p.SecondTip = HandPoint(theta, R);
  p.SecondInner = HandPoint(theta, R * 0.7L);
  long double t = m + s / 60.0L;
  theta = ((15 - t) * Pi) / 30;
  p.MinuteTip = HandPoint(theta, R * 0.8L);
  p.MinuteInner = HandPoint(theta, R * 0.64L);
  t = h + m / 60.0L;
  theta = ((3 - t) * Pi) / 6;
  p.HourTip = HandPoint(theta, R * 0.6L);
  p.HourInner = HandPoint(theta, (R - 6) * 0.5L);
  return p;
}

void DrawClockFace(fw::TImage* target) {
  uint16_t msec;
  fw::DecodeTime(fw::Now(), ClockHour, ClockMin, ClockSec, msec);

  fw::TCanvas& c = target->Canvas();
  DrawPose(target);

  const THandPoints p = HandPoints(ClockHour, ClockMin, ClockSec);
  const int cx = ClockCenterX, cy = ClockCenterY;
  const fw::TColor highlight = fw::RGB(240, 240, 0);

  // Second hand: one line; its highlight runs from the tip, where the pen stands, inwards.
  SetPen(c, fw::RGB(0, 0, 240), 3);
  c.MoveTo(cx, cy);
  c.LineTo(p.SecondTip.X, p.SecondTip.Y);
  SetPen(c, highlight, 1);
  c.LineTo(p.SecondInner.X, p.SecondInner.Y);

  SetPen(c, fw::RGB(48, 96, 42), 3);
  FiveLines(c, p.MinuteTip);
  SetPen(c, highlight, 1);
  c.LineTo(p.MinuteInner.X, p.MinuteInner.Y);

  SetPen(c, fw::RGB(42, 64, 32), 3);
  FiveLines(c, p.HourTip);
  SetPen(c, highlight, 1);
  c.LineTo(p.HourInner.X, p.HourInner.Y);

  // Centre mark.
  SetPen(c, fw::RGB(255, 0, 0), 3);
  c.MoveTo(cx + 1, cy);
  c.LineTo(cx - 1, cy);
  c.MoveTo(cx, cy + 1);
  c.LineTo(cx, cy - 1);
}

}  // namespace Unit1
