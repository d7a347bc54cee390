/*
 * Checks the end points that HandPoints gives for the three clock hands against fixed pixel
 * values. The fixture sets the shared centre and radius before each test, and HandPoints is then
 * called with nothing but a time. One table pins all six points at a few times, a second looks at
 * one point per row, and a third compares the same point at two times. The last two choose the
 * point through a pointer to member, so one loop serves different hands.
 */
#include <gtest/gtest.h>

#include "render/ClockFace.h"

using Unit1::HandPoints;
using Unit1::THandPoints;
using fw::TPoint;

namespace {

class Hands : public ::testing::Test {
 protected:
  void SetUp() override {
    // HandPoints takes no dial as an argument, so the expected pixels hold only for these values:
    // a second hand pointing straight up ends at y = 198 - 43 = 155.
    Unit1::ClockCenterX = 150;
    Unit1::ClockCenterY = 198;
    Unit1::ClockRadius = 43;
  }
};

}  // namespace

namespace fw {
// Stands in namespace fw because gtest finds it by argument-dependent lookup; a failed comparison
// then shows coordinates instead of raw bytes.
void PrintTo(const TPoint& p, std::ostream* os) { *os << "(" << p.X << ", " << p.Y << ")"; }
}  // namespace fw

TEST_F(Hands, WorkedExamples) {
  // At 3:00:00 the second and minute tips are straight above the centre, 43 and 34 pixels up,
  // while the hour tip lies 26 to the right, at x = 176.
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

// Single points of note, at times where a rounding or a quarter is exact.
TEST_F(Hands, PointsOfNote) {
  struct Case {
    uint16_t h, m, s;
    TPoint THandPoints::*point;
    const char* which;
    TPoint at;
  };
  // 18.5 is exact for the hour highlight: it rounds to even (18) at every quarter.
  const Case cases[] = {
      {3, 0, 0, &THandPoints::HourInner, "hour inner", {168, 198}},
      {9, 0, 0, &THandPoints::HourInner, "hour inner", {132, 198}},
      {0, 0, 0, &THandPoints::HourInner, "hour inner", {150, 180}},
      {12, 0, 0, &THandPoints::HourInner, "hour inner", {150, 180}},
      {6, 0, 0, &THandPoints::HourInner, "hour inner", {150, 216}},
      {0, 0, 15, &THandPoints::SecondTip, "second tip", {193, 198}},
      {0, 0, 15, &THandPoints::SecondInner, "second inner", {180, 198}},
      {0, 0, 0, &THandPoints::SecondTip, "second tip", {150, 155}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(HandPoints(c.h, c.m, c.s).*c.point, c.at)
        << c.h << ":" << c.m << ":" << c.s << " " << c.which;
}

// Afternoon hours point as the morning's; the hour hand stands still within a minute while
// the minute hand creeps with the seconds.
TEST_F(Hands, WhatMovesAndWhatStands) {
  struct Time {
    uint16_t h, m, s;
  };
  struct Case {
    Time a, b;
    TPoint THandPoints::*point;
    const char* which;
    // False asks only that the two points differ, not by how much or in which direction.
    bool same;
  };
  const Case cases[] = {
      {{15, 47, 0}, {3, 47, 0}, &THandPoints::HourTip, "hour tip", true},
      {{15, 47, 0}, {3, 47, 0}, &THandPoints::HourInner, "hour inner", true},
      {{10, 8, 0}, {10, 8, 59}, &THandPoints::HourTip, "hour tip", true},
      {{10, 8, 0}, {10, 8, 59}, &THandPoints::MinuteTip, "minute tip", false},
      {{10, 8, 59}, {10, 9, 0}, &THandPoints::MinuteTip, "minute tip", true},  // 0.1° short
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a.h << ":" << c.a.m << ":" << c.a.s << " and " << c.b.h
                                    << ":" << c.b.m << ":" << c.b.s << ", " << c.which);
    const TPoint a = HandPoints(c.a.h, c.a.m, c.a.s).*c.point;
    const TPoint b = HandPoints(c.b.h, c.b.m, c.b.s).*c.point;
    if (c.same) {
      EXPECT_EQ(a, b);
    } else {
      EXPECT_NE(a, b);
    }
  }
}
