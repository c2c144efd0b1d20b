// Clipping: the clip box of W and W*, the clip saved by q and restored by Q at any depth, the
// empty clip, painting and clipping with one path, and one page rendered end to end.

#include "render/raster/clip.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "render/paint_support.h"
#include "pdfcore/document.h"
#include "render/render.h"
#include "support/pdf_builder.h"

namespace {

using namespace paint_test;

const char *k_full = " 0 0 100 100 re f";

// Loads a fixture file from its bytes.
bool load_fixture(const std::string &pdf, pdf_doc &doc) {
  c_ptr<uint8_t> bytes(static_cast<uint8_t *>(std::malloc(pdf.size())));
  if (!bytes) return false;
  std::memcpy(bytes.get(), pdf.data(), pdf.size());
  return doc_load_bytes(std::move(bytes), static_cast<int32_t>(pdf.size()), "fixture", doc) == 0;
}

TEST(Clip, BoxAndRestore) {
  raster r;
  blank(r, 30, 30);
  // The box reaches one pixel past the ceiling of the path's largest coordinates.
  run(r, "q 2.5 3 10 10 re W n" + std::string(k_full) + " Q 1 0 0 rg" + k_full);
  EXPECT_EQ(px(r, 29, 29)[1], 0);
  EXPECT_EQ(px(r, 5, 5)[1], 0);
  raster k;
  blank(k, 30, 30);
  run(k, "q 2.5 3 10 10 re W n" + std::string(k_full));
  EXPECT_TRUE(is_rect(k, 2, 3, 14, 14)) << picture(k);

  // A triangle clips to its bounding rectangle, by either rule.
  for (const char *op : {"W", "W*"}) {
    raster t;
    blank(t, 30, 30);
    run(t, std::string("0 0 m 10 0 l 5 8 l h ") + op + " n" + k_full);
    EXPECT_TRUE(is_rect(t, 0, 0, 11, 9)) << op;
  }
}

// A Q brings back the clip its q saw, however many W operators ran in between; a Q without
// its q restores nothing, and a path with no segment leaves the clip as it was.
TEST(Clip, QRestoresTheClipItsQSaw) {
  struct {
    const char *content;
    pix_box want;
  } cases[] = {
      {"q 0 0 20 20 re W n 10 10 20 20 re W n Q", {0, 0, 30, 30}},
      {"q 0 0 20 20 re W n 10 10 15 15 re W n 2 3 4 5 re W n Q", {0, 0, 30, 30}},
      {"0 0 20 20 re W n q 10 10 5 5 re W n Q", {0, 0, 21, 21}},
      {"q 0 0 20 20 re W n q 10 10 5 5 re W n Q", {0, 0, 21, 21}},
      {"q 0 0 20 20 re W n q 10 10 5 5 re W n Q Q", {0, 0, 30, 30}},
      {"0 0 20 20 re W n Q Q", {0, 0, 21, 21}},  // nothing to restore
      {"W n", {0, 0, 30, 30}},
      {"q W n 5 5 5 5 re W n Q W n", {0, 0, 30, 30}},
  };
  for (const auto &c : cases) {
    raster r;
    blank(r, 30, 30);
    run(r, c.content);
    EXPECT_EQ((std::vector<int>{r.clip.x0, r.clip.y0, r.clip.x1, r.clip.y1}),
              (std::vector<int>{c.want.x0, c.want.y0, c.want.x1, c.want.y1}))
        << c.content;
    EXPECT_EQ(r.clip_empty, 0) << c.content;
  }

  // What follows the Q is painted in full: two clips in one level took the page with them.
  raster p;
  blank(p, 30, 30);
  run(p, "q 0 0 10 10 re W n 5 5 20 20 re W n Q 0 g 2 2 20 20 re f");
  EXPECT_TRUE(is_rect(p, 2, 2, 22, 22)) << picture(p);
}

// Levels deeper than the graphics-state stack holds are counted, not saved: each of their Q
// operators brings back the clip the first unsaved q saw, which is never narrower than the
// right one. The saved levels below them come back exactly.
TEST(Clip, NestingBeyondTheStack) {
  raster r;
  // Level k narrows the right edge to 100 - k.
  std::string s;
  for (int k = 1; k <= 40; k++) s += "q 0 0 " + std::to_string(99 - k) + " 99 re W n ";
  auto fresh = [&r](const std::string &content) {
    blank(r, 100, 100);
    paint_test::run(r, content);
  };
  fresh(s);
  EXPECT_EQ(r.clip.x1, 60);
  std::string back = s + "Q";  // a counted level: the clip of the first counted q
  fresh(back);
  EXPECT_EQ(r.clip.x1, 100 - (k_ctm_stack_size - 1));
  for (int i = 0; i < 40 - k_ctm_stack_size; i++) back += " Q";
  fresh(back);  // the last counted level closed: still that clip
  EXPECT_EQ(r.clip.x1, 100 - (k_ctm_stack_size - 1));
  fresh(back + " Q");  // the deepest saved level comes back exactly
  EXPECT_EQ(r.clip.x1, 100 - (k_ctm_stack_size - 2));
  std::string all = s;
  for (int i = 0; i < 40; i++) all += " Q";
  fresh(all);
  EXPECT_EQ(r.clip.x1, 100);
}

TEST(Clip, EmptyClipStopsEveryPainter) {
  raster r;
  blank(r, 30, 30);
  const std::string empty =
      "q 0 0 5 5 re W n q 20 20 5 5 re W n"
      " 0 0 30 30 re f 0 0 30 30 re f* 0 0 30 30 re B 5 w 0 0 m 30 30 l S 1 1 1 1 re F";
  run(r, empty);
  EXPECT_EQ(r.clip_empty, 1);
  EXPECT_EQ(painted_count(r), 0);
  raster b;
  blank(b, 30, 30);
  run(b, empty + " Q" + k_full);  // the first clip is back
  EXPECT_EQ(b.clip_empty, 0);
  EXPECT_TRUE(is_rect(b, 0, 0, 6, 6));
}

// W and W* paint with the operator that ends the path; the clip applies after it.
TEST(Clip, PaintAndClipInOneGo) {
  raster a;
  blank(a, 30, 30);
  run(a, "2 2 6 6 re W f");
  EXPECT_TRUE(is_rect(a, 2, 2, 8, 8)) << picture(a);
  EXPECT_EQ(a.clip.x1, 9);
  run(a, "1 0 0 rg" + std::string(k_full));
  EXPECT_TRUE(is_rect(a, 2, 2, 9, 9));
  EXPECT_EQ(px(a, 8, 8)[1], 0);

  raster s;
  blank(s, 30, 30);
  run(s, "2.5 2.5 m 20.5 2.5 l W* S 0 g 0 0 30 30 re f*");  // the stroke is not clipped by itself
  EXPECT_TRUE(is_rect(s, 2, 2, 22, 4)) << picture(s);

  // Path operators between W and the painter belong to the same path.
  raster e;
  blank(e, 30, 30);
  run(e, "2 2 4 4 re W 20 20 2 2 re f");
  EXPECT_EQ(e.clip.x1, 23);
  EXPECT_EQ(painted_count(e), 20);

  // W n clips as it always did, and nothing is painted.
  raster n;
  blank(n, 30, 30);
  run(n, "2 2 6 6 re W n");
  EXPECT_EQ(painted_count(n), 0);
  EXPECT_EQ(n.clip.x0, 2);
  EXPECT_EQ(n.clip.x1, 9);
}

TEST(Clip, HostileClipPaths) {
  raster r;
  blank(r, 30, 30);
  // Far and infinite coordinates (the latter taken as 0) are held to the raster.
  run(r, "q 1e30 -1e30 m -1e400 1e400 l W n" + std::string(k_full));
  EXPECT_EQ(r.clip_empty, 0);
  EXPECT_TRUE(is_rect(r, 0, 0, 30, 1));
  blank(r, 30, 30);
  run(r, "0 0 0 0 0 0 cm 0 0 10 10 re W n");
  EXPECT_EQ(r.clip_empty, 0);
  EXPECT_EQ(r.clip.x1, 1);
}

TEST(Clip, RenderedPageEndToEnd) {
  const std::string pdf = simple_pdf({"0 0 0 rg 72 72 100 100 re f"}, "[0 0 300 300]");
  pdf_doc doc;
  ASSERT_TRUE(load_fixture(pdf, doc));
  int w = 0, h = 0;
  c_ptr<uint8_t> px = lsf_render_page(doc, 0, 48, &w, &h);
  ASSERT_TRUE(px);
  ASSERT_EQ(w, 200);
  ASSERT_EQ(h, 200);
  // User 72..172 becomes device 48..114.67 across and, flipped, 85.33..152 down.
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const uint8_t *p = px.get() + 4 * (static_cast<size_t>(y) * w + x);
      bool want = x >= 48 && x <= 114 && y >= 85 && y <= 151;
      ASSERT_EQ(p[0] == 0, want) << x << "," << y;
      ASSERT_EQ(p[3], 255);
    }
}

// Two clips inside one q...Q leave the page after the Q as it was: the fill that follows
// paints in full (poppler: 89.1 % of the page light at 48 dpi).
TEST(Clip, SecondClipInALevelEndsWithItsQ) {
  const std::string pdf = simple_pdf(
      {"q 0 0 10 10 re W n 5 5 20 20 re W n Q 0 g 50 50 60 74 re f"}, "[0 0 200 200]");
  pdf_doc doc;
  ASSERT_TRUE(load_fixture(pdf, doc));
  int w = 0, h = 0;
  c_ptr<uint8_t> px = lsf_render_page(doc, 0, 48, &w, &h);
  ASSERT_TRUE(px);
  int64_t light = 0;
  for (int64_t i = 0; i < int64_t{w} * h; i++) light += px.get()[i * 4] >= 224;
  EXPECT_NEAR(100.0 * static_cast<double>(light) / (int64_t{w} * h), 89.08, 0.75);
}

// A clip path that is not a rectangle on the device axes clips to its box loosely: inside it
// paint only darkens, so light paint never erases what lies in the box outside the path.
TEST(Clip, PathsThatAreNoRectangleNeverEraseOutsideThem) {
  struct {
    const char *path;
    bool rect;
  } cases[] = {
      {"2 2 10 10 re", true},
      {"12 12 -10 -10 re", true},
      {"2 2 m 12 2 l 12 12 l 2 12 l", true},  // closed by the side it leaves out
      {"2 2 m 12 2 l 7 12 l h", false},
      {"2 2 m 12 2 l 12 12 l", false},  // closed by a diagonal
      {"2 2 m 2 12 12 12 12 2 c h", false},
      {"2 2 4 4 re 8 8 4 4 re", false},
  };
  for (const auto &c : cases) {
    raster r;
    blank(r, 20, 20);
    run(r, std::string("0 g 0 0 20 20 re f q ") + c.path + " W n 1 g 0 0 20 20 re f Q");
    // (3, 9): inside the box of every path, outside the triangles and the two small squares.
    const bool erased = px(r, 3, 9)[0] == 255;
    EXPECT_EQ(erased, c.rect) << c.path << "\n" << picture(r);
    EXPECT_EQ(px(r, 15, 15)[0], 0) << c.path;  // outside every box
  }
  // The same clip under a page turned a quarter is still a rectangle on the device.
  path p;
  path_rect(&p, 2, 2, 10, 10);
  const matrix turned = {0, 1, -1, 0, 20, 0}, skewed = {1, 0.5, 0, 1, 0, 0};
  EXPECT_TRUE(path_is_device_rect(&p, &turned));
  EXPECT_FALSE(path_is_device_rect(&p, &skewed));
}

}  // namespace
