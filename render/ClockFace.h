// Composes one frame of the clock: the pose picture, the eyes and the hands.
#pragma once
#include <cstdint>

#include "framework/core/controls.h"
#include "framework/core/types.h"

class TFormRgn;
class TfileIN;

// Unit-level state of the clock window's unit that the renderer shares with it.
namespace Unit1 {

extern uint16_t ClockHour, ClockMin, ClockSec;
extern int32_t ClockCenterX, ClockCenterY, ClockRadius;
extern fw::TRect EyeRect, FrameRect;
extern int32_t PoseStep, BlinkStep;

// The clock window's pictures and region components the renderer draws from; the window
// fills this in when it is created.
struct TClockParts {
  fw::TImage* img[5] = {};     // pose frames img1..img5
  fw::TImage* imgme[2] = {};   // eye overlays imgme1, imgme2
  TfileIN* fileIN[5] = {};     // pose regions, fileIN1..fileIN5
  TFormRgn* FormRgn1 = nullptr;
};
extern TClockParts ClockParts;

// Samples the local time, has DrawPose paint the pose, then draws the hands and the
// centre mark into the target.
void DrawClockFace(fw::TImage* target);
// Paints the current pose and eyes, loads the pose's region, advances the counters.
void DrawPose(fw::TImage* target);

// Point at distance d along angle theta from the hands' centre, each component rounded
// to the nearest integer, ties to even.
fw::TPoint HandPoint(long double theta, long double d);

// Where the hands end for a time: each hand's tip and the inner end of its highlight.
struct THandPoints {
  fw::TPoint SecondTip, SecondInner, MinuteTip, MinuteInner, HourTip, HourInner;
};
THandPoints HandPoints(uint16_t Hour, uint16_t Min, uint16_t Sec);
// Draws the hands and the centre mark onto the canvas, leaving its pen as the centre
// mark's. A frame shows exactly what this draws over the pose.
void DrawHands(fw::TCanvas& c, const THandPoints& p);

}  // namespace Unit1
