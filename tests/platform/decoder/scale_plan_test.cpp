// How a decoded picture is shrunk to a window's size.
#include "platform/decoder/scale_plan.h"

#include <gtest/gtest.h>

namespace {

using platform::decoder::planScale;
using Filter = platform::decoder::ScalePlan::Filter;
constexpr Filter kArea = Filter::Area;
constexpr Filter kBilinear = Filter::Bilinear;

// The row step depends on the rows it leaves: for 79 output rows, 576 source rows allow a step of
// 2 (288 is at least 158) but not 4 (144 is less). For 278 output rows it stays 1, as 288 is below
// 556.
TEST(ScalePlanTest, RowsAreSteppedOverOnlyWhileTwiceTheOutputsRowsRemain) {
  struct Case {
    const char* name;
    QSize source, output;
    bool planar;
    int rowStep;
    // In these cases the filter follows the rows left per output row: 180 for 79 (about 2.3) stays
    // bilinear even though 1280 columns shrink to 108, while 288 for 79 (about 3.6) averages
    // areas.
    Filter filter;
  };
  const Case cases[] = {
      {"D1 in a 7 x 7 panel", {704, 576}, {108, 79}, true, 2, kArea},
      {"D1 in a 4 x 4 panel", {704, 576}, {188, 139}, true, 2, kBilinear},
      {"D1 in a 2 x 2 panel", {704, 576}, {376, 278}, true, 1, kBilinear},
      {"D1 at its own size", {704, 576}, {704, 576}, true, 1, kBilinear},
      {"D1 enlarged", {704, 576}, {1400, 1100}, true, 1, kBilinear},
      {"CIF in a 7 x 7 panel", {352, 288}, {108, 79}, true, 1, kArea},
      {"720p in a 7 x 7 panel", {1280, 720}, {108, 79}, true, 4, kBilinear},
      {"720p tiny: the step stops at 4", {1280, 720}, {40, 20}, true, 4, kArea},
      {"packed pixels keep every row", {704, 576}, {108, 79}, false, 1, kArea},
      {"no output", {704, 576}, {0, 0}, true, 1, kBilinear},
  };
  for (const Case& c : cases) {
    const auto plan = planScale(c.source, c.output, c.planar);
    EXPECT_EQ(plan.rowStep, c.rowStep) << c.name;
    EXPECT_EQ(plan.filter, c.filter) << c.name;
    EXPECT_EQ(plan.sourceRows, c.source.height() / c.rowStep) << c.name;
  }
}

}  // namespace
