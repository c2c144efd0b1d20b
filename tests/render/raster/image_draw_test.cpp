// Image painting: pixels that cover their device pixel fully are written without compositing,
// and must leave exactly the bytes that compositing each of them gives, whatever lies below,
// the opacity, the image's own alpha or its soft mask, and inside a loose clip.

#include "render/raster/image_draw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "render/paint_support.h"
#include "render/raster/fill.h"

namespace {

using namespace paint_test;

// How the samples' own alpha, the soft mask and the raster below are made for a case.
enum class cover { full, mixed, none };

struct draw_case {
  const char *name;
  double opacity;
  cover sample_alpha;  // the fourth byte of every sample
  cover mask;          // none: no alpha plane
  bool loose;
  bool see_through;    // the raster below holds pixels that are not opaque
};

const draw_case k_cases[] = {
    {"opaque samples", 1.0, cover::full, cover::none, false, false},
    {"opaque samples, loose clip", 1.0, cover::full, cover::none, true, false},
    {"opaque samples over transparent pixels", 1.0, cover::full, cover::none, false, true},
    {"opaque samples, full mask", 1.0, cover::full, cover::full, false, true},
    {"opaque samples, partial mask", 1.0, cover::full, cover::mixed, false, true},
    {"opaque samples, partial mask, loose", 1.0, cover::full, cover::mixed, true, true},
    {"samples with alpha", 1.0, cover::mixed, cover::none, false, true},
    {"samples with alpha, loose", 1.0, cover::mixed, cover::full, true, false},
    {"half opacity", 0.5, cover::full, cover::none, false, true},
    {"nearly opaque", 0.9999999, cover::full, cover::full, true, true},
    {"opacity above one", 1.5, cover::mixed, cover::mixed, false, true},
    {"no opacity", 0.0, cover::full, cover::none, false, false},
    {"opacity not a number", std::numeric_limits<double>::quiet_NaN(), cover::full, cover::none,
     false, false},
};

uint8_t cover_byte(cover c, std::mt19937 &rng) {
  if (c == cover::full) return 255;
  const unsigned v = rng() & 511;
  return v > 255 ? 255 : static_cast<uint8_t>(v);  // half of them full, the rest anything
}

// A background of any bytes, the same in both rasters.
void fill_below(raster &a, raster &b, bool see_through, std::mt19937 &rng) {
  const size_t n = static_cast<size_t>(a.width) * static_cast<size_t>(a.height);
  for (size_t i = 0; i < n; i++) {
    a.alpha.get()[i] = b.alpha.get()[i] = see_through ? cover_byte(cover::mixed, rng) : 255;
    for (int c = 0; c < 3; c++)
      a.rgb.get()[3 * i + c] = b.rgb.get()[3 * i + c] = static_cast<uint8_t>(rng() & 255);
  }
}

// What painting one sample was before opaque samples were written directly.
void composite_sample(raster *r, long x, long y, const uint8_t *px, const uint8_t *mask,
                      size_t s, double opacity) {
  double cov = px[3] / 255.0 * opacity;
  if (mask) cov *= mask[s] / 255.0;
  blend_px(r, static_cast<int>(x), static_cast<int>(y), px[0] / 255.0, px[1] / 255.0,
           px[2] / 255.0, cov);
}

bool same_planes(const raster &a, const raster &b) {
  const size_t n = static_cast<size_t>(a.width) * static_cast<size_t>(a.height);
  return std::memcmp(a.rgb.get(), b.rgb.get(), 3 * n) == 0 &&
         std::memcmp(a.alpha.get(), b.alpha.get(), n) == 0;
}

// Every byte value in every channel: sample x of a row carries x, 255 - x and a scrambled x.
struct samples {
  int w, h;
  std::vector<uint8_t> px, mask;
  samples(int w_, int h_, const draw_case &c, std::mt19937 &rng) : w(w_), h(h_) {
    px.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    mask.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        const size_t s = static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x);
        const int v = (x + 37 * y) & 255;
        px[4 * s] = static_cast<uint8_t>(v);
        px[4 * s + 1] = static_cast<uint8_t>(255 - v);
        px[4 * s + 2] = static_cast<uint8_t>((v * 97 + 11) & 255);
        px[4 * s + 3] = cover_byte(c.sample_alpha, rng);
        mask[s] = cover_byte(c.mask, rng);
      }
  }
  const uint8_t *mask_or_null(const draw_case &c) const {
    return c.mask == cover::none ? nullptr : mask.data();
  }
};

// A byte scaled down to coverage and back up is the byte again, which is why fully covering
// samples may be copied: compositing at full coverage writes to_byte(255 * (v / 255.0)).
TEST(ImageDraw, EveryByteSurvivesFullCoverage) {
  for (int v = 0; v < 256; v++) {
    raster r;
    blank(r, 1, 1);
    blend_px(&r, 0, 0, v / 255.0, v / 255.0, v / 255.0, 1.0);
    ASSERT_EQ(px(r, 0, 0)[0], v);
    ASSERT_EQ(px(r, 0, 0)[2], v);
  }
}

// The sampled grid, reaching past the raster's left and right edges, against compositing
// every sample.
TEST(ImageDraw, SampledGridEqualsCompositingEachPixel) {
  std::mt19937 rng(22);
  for (const draw_case &c : k_cases) {
    image_box b;
    b.xa = -3, b.xb = 256 - 3, b.ya = 0, b.yb = 5;
    const samples img(static_cast<int>(b.xb - b.xa), static_cast<int>(b.yb - b.ya), c, rng);
    raster fast, slow;
    blank(fast, 250, 5);
    blank(slow, 250, 5);
    fill_below(fast, slow, c.see_through, rng);
    fast.clip.loose = slow.clip.loose = c.loose;
    draw_sampled(&fast, b, img.px.data(), img.mask_or_null(c), c.opacity);
    for (long y = b.ya; y < b.yb; y++)
      for (long x = b.xa; x < b.xb; x++) {
        const size_t s = static_cast<size_t>(y - b.ya) * static_cast<size_t>(img.w) +
                         static_cast<size_t>(x - b.xa);
        composite_sample(&slow, x, y, img.px.data() + 4 * s, img.mask_or_null(c), s, c.opacity);
      }
    EXPECT_TRUE(same_planes(fast, slow)) << c.name;
  }
}

// A whole image scaled onto the device axes, mirrored, and placed partly off the raster.
TEST(ImageDraw, ScaledImageEqualsCompositingEachPixel) {
  const matrix placements[] = {
      {300, 0, 0, -7, -20, 7},  // larger than the raster, every sample column used
      {-130, 0, 0, 6, 140, 0},  // mirrored both ways
      {90.5, 0, 0, -3.2, 10.25, 5.5},
  };
  std::mt19937 rng(5);
  for (const draw_case &c : k_cases)
    for (const matrix &m : placements) {
      const samples img(256, 3, c, rng);
      raster fast, slow;
      blank(fast, 260, 8);
      blank(slow, 260, 8);
      fill_below(fast, slow, c.see_through, rng);
      fast.clip.loose = slow.clip.loose = c.loose;
      draw_pixels(&fast, m, 1, 1, img.w, img.h, img.px.data(), img.mask_or_null(c), c.opacity);
      image_box b;
      ASSERT_TRUE(image_box_of(&slow, m, 1, 1, &b));
      for (long y = b.ya; y < b.yb; y++)
        for (long x = b.xa; x < b.xb; x++) {
          const size_t s = static_cast<size_t>(b.row(y, img.h)) * static_cast<size_t>(img.w) +
                           static_cast<size_t>(b.col(x, img.w));
          composite_sample(&slow, x, y, img.px.data() + 4 * s, img.mask_or_null(c), s,
                           c.opacity);
        }
      EXPECT_TRUE(same_planes(fast, slow)) << c.name << " at " << m.a << "," << m.d;
    }
}

}  // namespace
