// The transition routines on small hand-computed frames, and fitting
// pictures onto the show's canvas.
#include "Bitmap.h"
#include "windows/ImageTransition.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// Makes a 24-bit bitmap; each row's 3·w bytes are all set to value. The tests bind a reference to
// the owned bitmap.
std::unique_ptr<TBitmap> Filled(int w, int h, uint8_t value) {
  auto p = std::make_unique<TBitmap>(w, h, pf24bit);
  TBitmap &b = *p;
  for (int y = 0; y < h; ++y)
    std::memset(b.ScanLine(y), value, size_t(3 * w));
  return p;
}

// Row r of the image holds the value base + r in all its bytes.
std::unique_ptr<TBitmap> RowNumbered(int w, int h, int base) {
  // Each row is filled with base + y, so any byte shows which row it came from.
  auto p = std::make_unique<TBitmap>(w, h, pf24bit);
  TBitmap &b = *p;
  for (int y = 0; y < h; ++y)
    std::memset(b.ScanLine(y), base + y, size_t(3 * w));
  return p;
}

// All three bytes of pixel x hold base + x, so byte 3x + k shows which column it came from.
std::unique_ptr<TBitmap> ColumnNumbered(int w, int h, int base) {
  auto p = std::make_unique<TBitmap>(w, h, pf24bit);
  TBitmap &b = *p;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      std::memset(b.ScanLine(y) + 3 * x, base + x, 3);
  return p;
}

} // namespace

// From 0 towards 12 with step 5, the value goes 5, 10, then is capped at 12. The fourth call
// changes nothing and answers 0. ScanLine(1)[5] is the last byte of the second row.
TEST(Transitions, SmoothStepsTowardsTheTarget) {
  auto target_p = Filled(2, 2, 12);
  TBitmap &target = *target_p;
  auto shown_p = Filled(2, 2, 0);
  TBitmap &shown = *shown_p;
  std::vector<int> seen;
  int answer = 1, ticks = 0;
  while (answer == 1 && ticks < 10) {
    answer = SmoothStep(target, shown, 5);
    seen.push_back(shown.ScanLine(1)[5]);
    ++ticks;
  }
  EXPECT_EQ(seen, (std::vector<int>{5, 10, 12, 12}));
  EXPECT_EQ(answer, 0);

  // Black to white with step 5: 51 changing ticks, the 52nd answers 0.
  auto white_p = Filled(3, 1, 255);
  TBitmap &white = *white_p;
  auto black_p = Filled(3, 1, 0);
  TBitmap &black = *black_p;
  int changing = 0;
  while (SmoothStep(white, black, 5) == 1)
    ++changing;
  EXPECT_EQ(changing, 51); // the 52nd call answers 0
  EXPECT_EQ(black.ScanLine(0)[0], 255);
}

// The shown bitmap is changed in place, so each call starts from the previous call's frame.
TEST(Transitions, SlideDownPushesTheOldPictureDown) {
  const int h = 10;
  auto target_p = RowNumbered(2, h, 100);
  TBitmap &target = *target_p;
  auto shown_p = RowNumbered(2, h, 0);
  TBitmap &shown = *shown_p;
  // pos 0: nothing moves, the target's last row appears at the top.
  EXPECT_EQ(SlideDownStep(target, shown, 0, 3), 1);
  EXPECT_EQ(shown.ScanLine(0)[0], 109);
  EXPECT_EQ(shown.ScanLine(1)[0], 1);
  // pos 3: the old rows move down by 3; target rows 6..9 fill rows 0..3.
  EXPECT_EQ(SlideDownStep(target, shown, 3, 3), 1);
  const int expect[h] = {106, 107, 108, 109, 1, 2, 3, 4, 5, 6};
  for (int r = 0; r < h; ++r)
    EXPECT_EQ(shown.ScanLine(r)[3], expect[r]) << r;
  // At pos equal to the height, the call answers 0 and every row equals the target.
  EXPECT_EQ(SlideDownStep(target, shown, h, 3), 0);
  for (int r = 0; r < h; ++r)
    EXPECT_EQ(shown.ScanLine(r)[0], 100 + r);
}

// Positions 0 to 90 answer 1. Position 100, the height, answers 0, giving 11 answers in all.
TEST(Transitions, SlideDownWithStepTenOnAHundredRows) {
  auto target_p = Filled(1, 100, 9);
  TBitmap &target = *target_p;
  auto shown_p = Filled(1, 100, 0);
  TBitmap &shown = *shown_p;
  std::vector<int> answers;
  for (int pos = 0; pos <= 100; pos += 10)
    answers.push_back(SlideDownStep(target, shown, pos, 10));
  EXPECT_EQ(answers, (std::vector<int>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}));
}

// At pos 0, the last column already shows target column 0. At pos 2, target columns 0..2 fill the
// right three columns and old columns 2..6 shift to the left. Byte 3c+2 is the third byte of pixel
// c.
TEST(Transitions, SlideLeftBringsTheNewPictureInFromTheRight) {
  const int w = 8;
  auto target_p = ColumnNumbered(w, 2, 100);
  TBitmap &target = *target_p;
  auto shown_p = ColumnNumbered(w, 2, 0);
  TBitmap &shown = *shown_p;
  EXPECT_EQ(SlideLeftStep(target, shown, 0, 2), 1);
  EXPECT_EQ(shown.ScanLine(0)[3 * (w - 1)], 100);
  EXPECT_EQ(SlideLeftStep(target, shown, 2, 2), 1);
  const int expect[w] = {2, 3, 4, 5, 6, 100, 101, 102};
  for (int c = 0; c < w; ++c)
    EXPECT_EQ(shown.ScanLine(1)[3 * c + 2], expect[c]) << c;
  EXPECT_EQ(SlideLeftStep(target, shown, w, 2), 0);
  EXPECT_EQ(shown.ScanLine(0)[0], 100);
}

// A different height or a non-24-bit frame answers 0 at once and leaves the shown bitmap as it
// was.
TEST(Transitions, MismatchedFramesEndAtOnce) {
  auto a_p = Filled(4, 4, 1);
  TBitmap &a = *a_p;
  auto b_p = Filled(4, 5, 2);
  TBitmap &b = *b_p;
  TBitmap grey(4, 4, pf8bit);
  EXPECT_EQ(SmoothStep(a, b, 5), 0);
  EXPECT_EQ(SlideDownStep(a, b, 0, 5), 0);
  EXPECT_EQ(SlideLeftStep(a, grey, 0, 5), 0);
  EXPECT_EQ(b.ScanLine(0)[0], 2);
}

// For 1000×500, 4:3 gives height 1000·3/4 = 750 with bars of (750−500)/2 = 125 rows. For 600×600,
// width becomes 800 with bars of 100 columns. 800×400 scaled by 1024/800 = 1.28 gives 1024×512
// with bars of 128 rows. 400×600 scaled by 768/600 = 1.28 gives 512 columns with bars of
// (1024−512)/2 = 256.
TEST(Transitions, CanvasFitting) {
  struct Case {
    int w, h;            // picture
    int cw, ch;          // canvas, 0 x 0: framed to 4:3
    int ow, oh;          // result
    int barTop, barLeft; // first picture row and column
  };
  const Case cases[] = {
      {1000, 500, 0, 0, 1000, 750, 125, 0},
      {600, 600, 0, 0, 800, 600, 0, 100},
      {800, 400, 1024, 768, 1024, 768, 128, 0},
      {400, 600, 1024, 768, 1024, 768, 0, 256},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    auto b_p = Filled(c.w, c.h, 200);
    TBitmap &b = *b_p;
    if (c.cw == 0) {
      int w = 0, h = 0;
      LetterboxTo4x3(b, 0x000000FF, w, h); // red bars
      EXPECT_EQ(w, c.ow);
      EXPECT_EQ(h, c.oh);
    } else {
      FitIntoCanvas(b, c.cw, c.ch, 0x000000FF);
    }
    ASSERT_EQ(b.Width(), c.ow);
    ASSERT_EQ(b.Height(), c.oh);
    ASSERT_EQ(b.BitsPerPixel(), 24);
    const uint8_t *corner = b.ScanLine(0);
    // When there are bars, the top-left pixel lies in a bar and must be the fill colour.
    if (c.barTop > 0 || c.barLeft > 0) {
      EXPECT_EQ(corner[0], 0);   // blue
      EXPECT_EQ(corner[2], 255); // red
    }
    // The first picture pixel keeps its fill of 200, and the pixel just above it or just left of
    // it is still the bar colour.
    EXPECT_EQ(b.ScanLine(c.barTop)[3 * c.barLeft], 200);
    if (c.barTop > 0) {
      EXPECT_EQ(b.ScanLine(c.barTop - 1)[3 * c.barLeft + 2], 255);
    }
    if (c.barLeft > 0) {
      EXPECT_EQ(b.ScanLine(c.barTop)[3 * (c.barLeft - 1) + 2], 255);
    }
  }
}
