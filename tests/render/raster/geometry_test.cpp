// The one matrix type: its composition order, which the renderer and the writer share, and the
// carrying of a point.

#include "render/raster/geometry.h"

#include <gtest/gtest.h>

namespace {

bool same(const matrix &m, const matrix &want) {
  return m.a == want.a && m.b == want.b && m.c == want.c && m.d == want.d && m.e == want.e &&
         m.f == want.f;
}

TEST(MatMult, AppliesTheRightOperandFirstAndMayAlias) {
  matrix scale = {2, 0, 0, 3, 0, 0};
  matrix shift = {1, 0, 0, 1, 10, 20};
  matrix out;
  mat_mult(&out, &scale, &shift);  // shift first, then scale
  EXPECT_TRUE(same(out, matrix{2, 0, 0, 3, 20, 60}));
  matrix a = {1, 2, 3, 4, 5, 6};
  matrix b = {7, 8, 9, 10, 11, 12};
  matrix expect;
  mat_mult(&expect, &a, &b);
  mat_mult(&a, &a, &b);
  EXPECT_TRUE(same(a, expect));
  EXPECT_TRUE(same(expect, matrix{31, 46, 39, 58, 52, 76}));
}

// A point carried through a product lands where carrying it through each factor in turn puts it.
TEST(MatApply, FollowsTheComposition) {
  const matrix a = {1, 2, 3, 4, 5, 6}, b = {7, 8, 9, 10, 11, 12};
  double x, y;
  mat_apply(a, 1, 1, &x, &y);
  EXPECT_EQ(x, 9);
  EXPECT_EQ(y, 12);
  matrix ab;
  mat_mult(&ab, &a, &b);
  double bx, by, px, py;
  mat_apply(b, 2, -1, &bx, &by);
  mat_apply(a, bx, by, &x, &y);
  mat_apply(ab, 2, -1, &px, &py);
  EXPECT_EQ(px, x);
  EXPECT_EQ(py, y);
  mat_apply(k_identity, 2.5, -7, &x, &y);
  EXPECT_EQ(x, 2.5);
  EXPECT_EQ(y, -7);
}

}  // namespace
