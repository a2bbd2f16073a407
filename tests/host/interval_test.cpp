// Interval: containment, emptiness and intersection.

#include <gtest/gtest.h>

#include "host/printers.h"
#include "sdk/interval.h"

namespace {

TEST(Interval, ForeverHoldsEveryTime) {
  EXPECT_EQ(FOREVER.Start(), static_cast<TimeValue>(0x80000000u));
  EXPECT_EQ(FOREVER.End(), 0x7FFFFFFF);
  EXPECT_FALSE(FOREVER.Empty());
  for (TimeValue t : {TIME_NegInfinity, -1, 0, 160, TIME_PosInfinity}) EXPECT_TRUE(FOREVER.InInterval(t));
}

TEST(Interval, EmptyHoldsNoTime) {
  for (const Interval& v : {NEVER, Interval(), Interval(5, 3)}) {
    EXPECT_TRUE(v.Empty());
    for (TimeValue t : {TIME_NegInfinity, 0, 3, 4, 5, TIME_PosInfinity}) EXPECT_FALSE(v.InInterval(t));
    EXPECT_EQ(v, NEVER);
  }
}

TEST(Interval, BothEndsIncluded) {
  const Interval v(0, 160);
  EXPECT_FALSE(v.InInterval(-1));
  EXPECT_TRUE(v.InInterval(0));
  EXPECT_TRUE(v.InInterval(160));
  EXPECT_FALSE(v.InInterval(161));
  Interval w;
  w.SetInstant(7);
  EXPECT_EQ(w, Interval(7, 7));
  EXPECT_TRUE(w.InInterval(7));
  w.Set(1, 2);
  EXPECT_EQ(w, Interval(1, 2));
  w.SetEmpty();
  EXPECT_TRUE(w.Empty());
}

TEST(Interval, Intersection) {
  struct Case {
    Interval a, b, expected;
  };
  const Case cases[] = {
      {FOREVER, FOREVER, FOREVER},
      {FOREVER, Interval(0, 160), Interval(0, 160)},
      {Interval(0, 160), Interval(80, 320), Interval(80, 160)},
      {Interval(0, 160), Interval(160, 320), Interval(160, 160)},
      {Interval(0, 160), Interval(161, 320), NEVER},
      {Interval(0, 160), Interval(20, 40), Interval(20, 40)},
      {Interval(0, 160), NEVER, NEVER},
      {NEVER, FOREVER, NEVER},
      {Interval(-100, -1), Interval(TIME_NegInfinity, -50), Interval(-100, -50)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a & c.b, c.expected) << testing::PrintToString(c.a) << " & " << testing::PrintToString(c.b);
    EXPECT_EQ(c.b & c.a, c.expected);
    Interval v = c.a;
    v &= c.b;
    EXPECT_EQ(v, c.expected);
  }
}

}  // namespace
