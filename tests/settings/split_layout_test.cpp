// GetSplitRects: the panel layouts of the live view.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "settings/arithmetic.h"

namespace {

using settings::TArithmetic;
using settings::TRect;

// Gives the layout exactly n places, or none for a negative n. If the chosen layout has more cells
// than n, *result is larger than the returned vector.
std::vector<TRect> layout(const TRect& area, int n, int* result) {
  std::vector<TRect> out(static_cast<std::size_t>(std::max(n, 0)));
  *result = TArithmetic::GetSplitRects(area, n, out);
  return out;
}

TEST(GetSplitRectsTest, WorkedExample) {
  int result = 0;
  // A 3 by 3 grid with a big cell of 2 by 2: 403 / 3 = 134 and 401 / 3 = 133, so the big cell ends
  // at 267 and 265. The last column takes the odd pixel and is 135 wide; the last row takes two
  // and is 135 high.
  const auto r = layout({0, 0, 403, 401}, 6, &result);
  EXPECT_EQ(result, 6);
  const std::vector<TRect> expected{{0, 0, 267, 265},   {268, 0, 402, 132},   {268, 133, 402, 265},
                                    {0, 266, 133, 400}, {134, 266, 267, 400}, {268, 266, 402, 400}};
  EXPECT_EQ(r, expected);
}

TEST(GetSplitRectsTest, CellCountForEveryN) {
  // N and the number of cells of the layout it chooses.
  const std::array<int, 50> cells{0,                                                    // 0
                                  1,  4,  4,  4,                                        // 1..4
                                  6,  6,  9,  9,  9,                                    // 5..9
                                  10, 11, 13, 13, 16, 16, 16,                           // 10..16
                                  19, 19, 19, 22, 22, 22, 25, 25, 25,                   // 17..25
                                  27, 27, 30, 30, 30, 33, 33, 33, 36, 36, 36,           // 26..36
                                  40, 40, 40, 40, 43, 43, 43, 46, 46, 46, 49, 49, 49};  // 37..49
  for (int n = 0; n <= 49; ++n) {
    std::vector<TRect> out(49);
    EXPECT_EQ(TArithmetic::GetSplitRects({13, 12, 770, 571}, n, out), cells[n]) << n;
  }
}

TEST(GetSplitRectsTest, CountsOutsideTheRangeWriteNothing) {
  for (int n : {0, 50, -1}) {
    // The vector is filled with a marker and has room for 50, so a write for n = 50 would show up
    // as a changed marker.
    std::vector<TRect> out(50, TRect{7, 7, 7, 7});
    EXPECT_EQ(TArithmetic::GetSplitRects({0, 0, 100, 100}, n, out), 0) << n;
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](const TRect& r) {
      return r == TRect{7, 7, 7, 7};
    }));
  }
}

TEST(GetSplitRectsTest, SevenWritesSevenCellsOfTheNineGrid) {
  std::vector<TRect> out(9, TRect{-1, -1, -1, -1});
  // The return value is the size of the layout, 9, although only 7 cells are filled.
  ASSERT_EQ(TArithmetic::GetSplitRects({0, 0, 300, 300}, 7, out), 9);
  EXPECT_EQ(out[0], (TRect{0, 0, 99, 99}));
  EXPECT_EQ(out[6], (TRect{0, 200, 99, 299}));
  EXPECT_EQ(out[7], (TRect{-1, -1, -1, -1})) << "only the first N cells are written";
  EXPECT_EQ(out[8], (TRect{-1, -1, -1, -1}));
}

TEST(GetSplitRectsTest, RemainderGoesToTheLastColumnOnly) {
  // Width 103 over 4 columns: 25 each, the last one 28 wide.
  std::vector<TRect> out(16);
  // 103 / 4 = 25 with 3 left over, so the last column runs from 75 to 102. Right and bottom edges
  // of a cell belong to it, hence 24 and not 25 for the first.
  ASSERT_EQ(TArithmetic::GetSplitRects({0, 0, 103, 100}, 16, out), 16);
  EXPECT_EQ(out[0], (TRect{0, 0, 24, 24}));
  EXPECT_EQ(out[2], (TRect{50, 0, 74, 24}));
  EXPECT_EQ(out[3], (TRect{75, 0, 102, 24}));
  EXPECT_EQ(out[15], (TRect{75, 75, 102, 99}));
}

TEST(GetSplitRectsTest, TwelveWritesTwelveCellsOfLayoutThirteen) {
  std::vector<TRect> out(13, TRect{-1, -1, -1, -1});
  // A 4 by 4 grid whose upper left 2 by 2 block is one cell: 16 - 4 + 1 = 13.
  ASSERT_EQ(TArithmetic::GetSplitRects({0, 0, 400, 400}, 12, out), 13);
  EXPECT_EQ(out[0], (TRect{0, 0, 199, 199}));   // the big cell
  EXPECT_EQ(out[1], (TRect{200, 0, 299, 99}));  // then row 0 after it
  EXPECT_EQ(out[2], (TRect{300, 0, 399, 99}));
  EXPECT_EQ(out[3], (TRect{200, 100, 299, 199}));
  EXPECT_EQ(out[5], (TRect{0, 200, 99, 299}));  // row 2 from column 0
  // Row 3, column 2. The cell in column 3 would be the thirteenth and keeps its marker.
  EXPECT_EQ(out[11], (TRect{200, 300, 299, 399}));
  EXPECT_EQ(out[12], (TRect{-1, -1, -1, -1}));
}

TEST(GetSplitRectsTest, ElevenSplitsTheUpperLeftBlockIntoQuarters) {
  int result = 0;
  // In the 4 by 4 grid the upper left 3 by 3 block, 300 pixels wide, is cut into four cells of
  // 150. With the 7 grid cells around it that makes 11.
  const auto r = layout({0, 0, 400, 400}, 11, &result);
  ASSERT_EQ(result, 11);
  const std::vector<TRect> expected{{0, 0, 149, 149},     {150, 0, 299, 149},  {0, 150, 149, 299},
                                    {150, 150, 299, 299}, {300, 0, 399, 99},   {300, 100, 399, 199},
                                    {300, 200, 399, 299}, {0, 300, 99, 399},   {100, 300, 199, 399},
                                    {200, 300, 299, 399}, {300, 300, 399, 399}};
  EXPECT_EQ(r, expected);
}

TEST(GetSplitRectsTest, BigCellsStandSideBySideInTheTopRows) {
  std::vector<TRect> out(40);
  // A 7 by 7 grid with three 2 by 2 cells: 49 - 12 + 3 = 40.
  ASSERT_EQ(TArithmetic::GetSplitRects({0, 0, 700, 700}, 40, out), 40);
  EXPECT_EQ(out[0], (TRect{0, 0, 199, 199}));
  EXPECT_EQ(out[1], (TRect{200, 0, 399, 199}));
  EXPECT_EQ(out[2], (TRect{400, 0, 599, 199}));
  EXPECT_EQ(out[3], (TRect{600, 0, 699, 99}));  // column 6, the only small cell of row 0
  EXPECT_EQ(out[4], (TRect{600, 100, 699, 199}));
  EXPECT_EQ(out[5], (TRect{0, 200, 99, 299}));
}

// Every layout, in odd-sized areas, tiles the area exactly: no cell overlaps another and
// together they cover every pixel (checked with the seam put back).
TEST(GetSplitRectsTest, EveryLayoutTilesItsArea) {
  const TRect areas[] = {{13, 12, 770, 571}, {0, 0, 403, 401}, {-5, 3, 96, 50}, {0, 0, 997, 611}};
  for (const TRect& area : areas) {
    // The area's right and bottom edges are exclusive, unlike those of the cells, so a plain
    // difference gives its size.
    const int width = area.Right - area.Left;
    const int height = area.Bottom - area.Top;
    for (int n = 1; n <= 49; ++n) {
      std::vector<TRect> out(49);
      const int cells = TArithmetic::GetSplitRects(area, n, out);
      ASSERT_GE(cells, n);
      // The first call fills only n cells. Asking again with the layout's own count fills all of
      // them, as with 7, which leads to 9, and must choose the same layout.
      ASSERT_EQ(TArithmetic::GetSplitRects(area, cells, out), cells);
      std::vector<int> cover(static_cast<std::size_t>(width * height), 0);
      for (int i = 0; i < cells; ++i) {
        const TRect& r = out[i];
        ASSERT_LE(r.Left, r.Right) << n << " cell " << i;
        for (int y = r.Top; y <= r.Bottom; ++y) {
          for (int x = r.Left; x <= r.Right; ++x) {
            // Has to come before the count, since a pixel outside the area would index past or
            // before the right place in cover.
            ASSERT_TRUE(x >= area.Left && x < area.Right && y >= area.Top && y < area.Bottom);
            // Counts row by row from the area's corner, so areas with negative coordinates work
            // too: x = -5 with Left = -5 is column 0.
            ++cover[static_cast<std::size_t>((y - area.Top) * width + (x - area.Left))];
          }
        }
      }
      // A count of 0 would be a gap between cells and 2 an overlap.
      EXPECT_TRUE(std::all_of(cover.begin(), cover.end(), [](int c) { return c == 1; }))
          << "layout " << cells << " in " << width << "x" << height;
    }
  }
}

}  // namespace
