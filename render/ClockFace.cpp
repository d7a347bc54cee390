#include "render/ClockFace.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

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

void DrawHands(fw::TCanvas& c, const THandPoints& p) {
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

namespace {

// The hands of one second as the pixels they leave. They are drawn once a second onto a
// blank picture and then stamped onto each frame of that second: the pens overwrite what
// is under them and read nothing of it, so the frame comes out the same as if they had
// been drawn onto it, at a fraction of the cost.
class THandsStamp {
 public:
  void Apply(fw::Bitmap& frame, const THandPoints& p) {
    const Key key{p.SecondTip.X, p.SecondTip.Y, p.SecondInner.X, p.SecondInner.Y,
                  p.MinuteTip.X, p.MinuteTip.Y, p.MinuteInner.X, p.MinuteInner.Y,
                  p.HourTip.X, p.HourTip.Y, p.HourInner.X, p.HourInner.Y,
                  ClockCenterX, ClockCenterY, frame.Width(), frame.Height()};
    if (key != key_ || pixels_.empty()) Make(frame.Width(), frame.Height(), p, key);
    if (frame.Empty()) return;
    uint32_t* words = frame.Row(0);  // rows follow each other
    for (const auto& [at, word] : pixels_) words[at] = word;
  }

 private:
  using Key = std::array<int32_t, 16>;
  static constexpr uint32_t kBlank = 0xFFFFFFFFu;  // no colour: pixels are 0x00RRGGBB

  void Make(int width, int height, const THandPoints& p, const Key& key) {
    key_ = key;
    if (blank_.Width() != width || blank_.Height() != height) {
      blank_.SetSize(width, height);
      for (int y = 0; y < height; ++y) std::fill_n(blank_.Row(y), width, kBlank);
    } else if (!blank_.Empty()) {
      uint32_t* words = blank_.Row(0);
      for (const auto& [at, word] : pixels_) words[at] = kBlank;  // blank again
    }
    pixels_.clear();
    fw::TCanvas c(blank_);
    DrawHands(c, p);
    // Only the box around the hands' ends and the centre, widened by far more than a
    // pen's reach, can hold what they drew.
    constexpr int kReach = 8;
    int left = ClockCenterX - 2, right = ClockCenterX + 2, top = ClockCenterY - 2, bottom = ClockCenterY + 2;
    for (const fw::TPoint& q : {p.SecondTip, p.SecondInner, p.MinuteTip, p.MinuteInner, p.HourTip, p.HourInner}) {
      left = std::min(left, q.X), right = std::max(right, q.X);
      top = std::min(top, q.Y), bottom = std::max(bottom, q.Y);
    }
    left = std::max(0, left - kReach), top = std::max(0, top - kReach);
    right = std::min(width - 1, right + kReach), bottom = std::min(height - 1, bottom + kReach);
    for (int y = top; y <= bottom; ++y) {
      const uint32_t* row = blank_.Data() + size_t(y) * width;
      for (int x = left; x <= right; ++x)
        if (row[x] != kBlank) pixels_.emplace_back(uint32_t(size_t(y) * width + x), row[x]);
    }
  }

  Key key_;
  fw::Bitmap blank_;
  std::vector<std::pair<uint32_t, uint32_t>> pixels_;
};

}  // namespace

void DrawClockFace(fw::TImage* target) {
  uint16_t msec;
  fw::DecodeTime(fw::Now(), ClockHour, ClockMin, ClockSec, msec);

  fw::TCanvas& c = target->Canvas();
  DrawPose(target);

  // The hands' ends are worked out once a second too.
  static std::array<int32_t, 6> pointsFor{-1};
  static THandPoints p;
  const std::array<int32_t, 6> now{ClockHour, ClockMin, ClockSec, ClockCenterX, ClockCenterY, ClockRadius};
  if (now != pointsFor) {
    p = HandPoints(ClockHour, ClockMin, ClockSec);
    pointsFor = now;
  }
  static THandsStamp stamp;
  stamp.Apply(c.Picture(), p);
  // The canvas is left as drawing the hands leaves it.
  SetPen(c, fw::RGB(255, 0, 0), 3);
  c.MoveTo(ClockCenterX, ClockCenterY - 1);
}

}  // namespace Unit1
