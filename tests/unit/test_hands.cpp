#include <gtest/gtest.h>

#include "render/ClockFace.h"

using Unit1::HandPoints;
using Unit1::THandPoints;
using fw::TPoint;

namespace {

class Hands : public ::testing::Test {
 protected:
  void SetUp() override {
    Unit1::ClockCenterX = 150;
    Unit1::ClockCenterY = 198;
    Unit1::ClockRadius = 43;
  }
};

}  // namespace

namespace fw {
void PrintTo(const TPoint& p, std::ostream* os) { *os << "(" << p.X << ", " << p.Y << ")"; }
}  // namespace fw

TEST_F(Hands, WorkedExamples) {
  struct Case {
    uint16_t h, m, s;
    TPoint st, si, mt, mi, ht, hi;
  };
  const Case cases[] = {
      {10, 8, 30, {150, 241}, {150, 228}, {177, 176}, {171, 181}, {129, 184}, {135, 188}},
      {3, 0, 0, {150, 155}, {150, 168}, {150, 164}, {150, 170}, {176, 198}, {168, 198}},
      {9, 0, 0, {150, 155}, {150, 168}, {150, 164}, {150, 170}, {124, 198}, {132, 198}},
      {0, 0, 45, {107, 198}, {120, 198}, {153, 164}, {152, 171}, {150, 172}, {150, 180}},
      {6, 30, 15, {193, 198}, {180, 198}, {149, 232}, {149, 226}, {143, 223}, {145, 216}},
      {21, 47, 13, {192, 189}, {179, 192}, {117, 190}, {123, 192}, {126, 188}, {133, 191}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.h << ":" << c.m << ":" << c.s);
    THandPoints p = HandPoints(c.h, c.m, c.s);
    EXPECT_EQ(p.SecondTip, c.st);
    EXPECT_EQ(p.SecondInner, c.si);
    EXPECT_EQ(p.MinuteTip, c.mt);
    EXPECT_EQ(p.MinuteInner, c.mi);
    EXPECT_EQ(p.HourTip, c.ht);
    EXPECT_EQ(p.HourInner, c.hi);
  }
}

TEST_F(Hands, ExactHalvesRoundToEven) {
  // 18.5 is exact for the hour highlight: it rounds to 18 at every quarter.
  EXPECT_EQ(HandPoints(3, 0, 0).HourInner, (TPoint{168, 198}));
  EXPECT_EQ(HandPoints(9, 0, 0).HourInner, (TPoint{132, 198}));
  EXPECT_EQ(HandPoints(0, 0, 0).HourInner, (TPoint{150, 180}));
  EXPECT_EQ(HandPoints(12, 0, 0).HourInner, (TPoint{150, 180}));
  EXPECT_EQ(HandPoints(6, 0, 0).HourInner, (TPoint{150, 216}));
}

TEST_F(Hands, SecondHandQuarters) {
  EXPECT_EQ(HandPoints(0, 0, 15).SecondTip, (TPoint{193, 198}));
  EXPECT_EQ(HandPoints(0, 0, 15).SecondInner, (TPoint{180, 198}));
  EXPECT_EQ(HandPoints(0, 0, 0).SecondTip, (TPoint{150, 155}));
}

TEST_F(Hands, AfternoonHoursAndMinuteSteps) {
  THandPoints pm = HandPoints(15, 47, 0), am = HandPoints(3, 47, 0);
  EXPECT_EQ(pm.HourTip, am.HourTip);
  EXPECT_EQ(pm.HourInner, am.HourInner);
  // The hour hand stands still within a minute; the minute hand creeps with the seconds.
  EXPECT_EQ(HandPoints(10, 8, 0).HourTip, HandPoints(10, 8, 59).HourTip);
  EXPECT_NE(HandPoints(10, 8, 0).MinuteTip, HandPoints(10, 8, 59).MinuteTip);
  EXPECT_EQ(HandPoints(10, 8, 59).MinuteTip, HandPoints(10, 9, 0).MinuteTip);  // 0.1° short: same pixel
}
