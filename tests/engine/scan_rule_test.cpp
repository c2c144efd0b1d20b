// The scan rule on rasters drawn here: paper tone, dust, scanner bands, edge lines and punch
// holes are not ink; a page number, a handwritten line and a light stamp are. Also what each
// parameter moves, and inputs too small or too odd to judge.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/scan_rule.h"
#include "engine/scan_rule_reference.h"

namespace {

// The sheet and its shapes are sized in millimetres through this resolution, so the areas the rule
// reports in mm² come back close to the areas drawn here.
constexpr int k_dpi = k_scan_dpi;

// An A4 sheet at the scan rule's resolution, drawn in luminance with millimetre coordinates.
struct sheet {
  // The width and height are truncated, while pix() below rounds, so a shape drawn up to 210 mm
  // may end a pixel past the last column and is clipped by dot().
  int w = static_cast<int>(210.0 / 25.4 * k_dpi);
  int h = static_cast<int>(297.0 / 25.4 * k_dpi);
  std::vector<uint8_t> px;

  // Each pixel gets the same grey in all three channels and full alpha; the fixed seed makes every
  // sheet with the same paper and noise identical, so expectations do not vary between runs.
  sheet(int paper, int noise) : px(static_cast<size_t>(w) * h * 4, 255) {
    uint32_t seed = 12345;
    for (size_t i = 0; i < px.size(); i += 4) {
      seed = seed * 1103515245u + 12345u;
      // The offset (seed >> 16) % (2 * noise + 1) - noise spans -noise to noise; with noise 3 it
      // is one of -3 … 3.
      int v = paper + (noise ? static_cast<int>((seed >> 16) % (2 * noise + 1)) - noise : 0);
      set(i, v);
    }
  }
  // A grey v at alpha 255 has reference luminance (256 * v + 128) >> 8 = v, then 255 - (255 - v) =
  // v, so the tone set here is the tone the rule sees; clamping keeps paper plus noise near 255 or
  // 0 in range.
  void set(size_t i, int v) {
    v = v < 0 ? 0 : (v > 255 ? 255 : v);
    px[i] = px[i + 1] = px[i + 2] = static_cast<uint8_t>(v);
    px[i + 3] = 255;
  }
  // Millimetres round to the nearest pixel; rect() covers pixels from pix(x0) up to but not
  // including pix(x1).
  int pix(double mm) const { return static_cast<int>(std::lround(mm / 25.4 * k_dpi)); }
  // Pixels outside the sheet are dropped, so shapes near the border are clipped rather than
  // written out of bounds.
  void dot(int x, int y, int v) {
    if (x >= 0 && y >= 0 && x < w && y < h) set((static_cast<size_t>(y) * w + x) * 4, v);
  }
  void rect(double x0, double y0, double x1, double y1, int v) {
    for (int y = pix(y0); y < pix(y1); ++y)
      for (int x = pix(x0); x < pix(x1); ++x) dot(x, y, v);
  }
  // The bounding box uses rounded bounds, but the distance test uses the unrounded centre and
  // radius in pixels.
  void disc(double cx, double cy, double r, int v) {
    for (int y = pix(cy - r); y <= pix(cy + r); ++y)
      for (int x = pix(cx - r); x <= pix(cx + r); ++x) {
        double dx = x - cx / 25.4 * k_dpi, dy = y - cy / 25.4 * k_dpi, rr = r / 25.4 * k_dpi;
        if (dx * dx + dy * dy <= rr * rr) dot(x, y, v);
      }
  }
  // A stroke of the given width from one point to another.
  void stroke(double x0, double y0, double x1, double y1, double width, int v) {
    // Two steps per pixel of length keep successive discs overlapping, so the stroke stays one
    // 8-connected mark; the + 1 keeps the step count above zero for a stroke of no length.
    int steps = pix(std::hypot(x1 - x0, y1 - y0)) * 2 + 1;
    for (int s = 0; s <= steps; ++s) {
      double t = static_cast<double>(s) / steps;
      disc(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, width / 2, v);
    }
  }
  scan_figures judge(const scan_params &p = scan_params{}) const {
    return scan_judge(px.data(), w, h, k_dpi, p);
  }
};

// Six lone pixels at tone 40, dark but spanning a one-pixel box, meant to be tallied as dust
// rather than ink.
void specks(sheet &s) {
  for (int i = 0; i < 6; ++i) s.dot(s.pix(40.0 + 23 * i), s.pix(60.0 + 31 * i), 40);
}
// Both strips touch the border, so the rule counts their part within the margin as artefact and
// only what reaches beyond it as ink.
void band(sheet &s) {
  s.rect(0, 0, 4, 297, 30);
  s.rect(0, 0, 210, 2.5, 30);
}
// Discs 6 mm across fill about π/4 of their box, above the 0.45 the rule asks; they count as
// artefact only while they lie wholly within the margin and touch no border.
void holes(sheet &s) {
  s.disc(12, 99, 3, 25);
  s.disc(12, 198, 3, 25);
}
// A 0.5 mm line about 293 mm long stops short of every border, so it is judged by the line shape:
// at least 25 mm long and about 0.5 mm of area per millimetre of length.
void edge_line(sheet &s) { s.stroke(206.5, 2, 206.5, 295, 0.5, 45); }
// "10" in 10 pt figures, about 2.5 mm tall, at the bottom centre.
void page_number(sheet &s) {
  s.rect(103.0, 282.0, 103.7, 284.6, 35);
  s.rect(104.6, 282.0, 106.3, 282.6, 35);
  s.rect(104.6, 284.0, 106.3, 284.6, 35);
  s.rect(104.6, 282.0, 105.2, 284.6, 35);
  s.rect(105.7, 282.0, 106.3, 284.6, 35);
}
// Each stroke starts where the last ended, so the 30 zigzag strokes form one connected mark about
// 75 mm long at tone 50.
void handwriting(sheet &s) {
  for (int i = 0; i < 30; ++i) {
    double x = 40 + 2.5 * i;
    s.stroke(x, 30 + (i % 2) * 3, x + 2.5, 30 + ((i + 1) % 2) * 3, 0.5, 50);
  }
}
// On paper 246 the dark limit is 0.4 * 246 = 98.4; tones 185 and 190 never reach it, so the frame
// and the eight separate blocks are faint marks that count only when their total reaches
// faint_mm2.
void stamp(sheet &s) {
  s.rect(80, 60, 130, 61, 185);
  s.rect(80, 84, 130, 85, 185);
  s.rect(80, 60, 81, 85, 185);
  s.rect(129, 60, 130, 85, 185);
  for (int i = 0; i < 8; ++i) s.rect(85 + 5.0 * i, 68, 88 + 5.0 * i, 72, 190);
}
// Tone 135 stays above the dark limit, so the fibre is a small faint mark.
void hair(sheet &s) { s.stroke(90, 150, 100, 154, 0.3, 135); }
// The patch covers about half the sheet, yet the 80th percentile from dark still falls on the
// lighter tone, so the paper stays at 246.
void show_through(sheet &s) { s.rect(30, 40, 180, 250, 222); }
// A photograph printed to the sheet's edges over its top half, and one bleeding off the left
// edge only: marks that touch the border but reach well inside it.
void bleed_photo(sheet &s) { s.rect(0, 0, 210, 150, 90); }
void side_photo(sheet &s) { s.rect(0, 120, 60, 160, 60); }

// The draw functions run in order on a fresh sheet of the given paper and noise; blank is the
// expected verdict.
struct page_case {
  const char *name;
  int paper, noise;
  std::vector<void (*)(sheet &)> draw;
  bool blank;
};

TEST(ScanRule, PagesDrawnHere) {
  const std::vector<page_case> cases = {
      {"white", 255, 0, {}, true},
      {"cream with noise and specks", 238, 4, {specks}, true},
      {"band along an edge and the top", 246, 3, {band, specks}, true},
      {"punch holes in the margin", 246, 3, {holes}, true},
      {"edge line near the sheet's edge", 246, 3, {edge_line}, true},
      {"hair fibre", 246, 3, {hair, specks}, true},
      {"faint show-through", 246, 3, {show_through}, true},
      {"everything a blank scan may carry", 240, 3, {band, holes, edge_line, hair, specks},
       true},
      {"page number", 246, 3, {page_number}, false},
      {"page number among specks", 246, 3, {page_number, specks, hair}, false},
      {"handwritten line", 246, 3, {handwriting}, false},
      {"light-grey stamp", 246, 3, {stamp}, false},
      {"photograph printed to the edges", 246, 3, {bleed_photo}, false},
      {"photograph bleeding off one side", 246, 3, {side_photo, band}, false},
  };
  for (const page_case &c : cases) {
    sheet s(c.paper, c.noise);
    for (auto d : c.draw) d(s);
    scan_figures f = s.judge();
    EXPECT_EQ(f.blank, c.blank) << c.name << ": ink " << f.ink_mm2 << " mm2";
    // The 80th percentile sits above the mean by part of the noise spread, so the paper found may
    // differ from the tone drawn by up to noise + 1.
    EXPECT_NEAR(f.paper, c.paper, c.noise + 1.0) << c.name;
    if (c.blank) {
      EXPECT_LT(f.ink_mm2, scan_params{}.max_ink_mm2) << c.name;
    }
  }
}

// Shapes accumulate on one sheet: first a blank scan's artefacts and dust, then the page number on
// top, whose two marks must alone turn the verdict.
TEST(ScanRule, FiguresExplainTheVerdict) {
  sheet s(246, 3);
  band(s);
  holes(s);
  specks(s);
  scan_figures f = s.judge();
  EXPECT_TRUE(f.blank);
  EXPECT_GT(f.artefact_mm2, 100.0);
  EXPECT_GT(f.dust_mm2, 0.0);
  EXPECT_EQ(f.marks, 0);
  page_number(s);
  f = s.judge();
  EXPECT_FALSE(f.blank);
  EXPECT_GE(f.marks, 2);
  EXPECT_GT(f.ink_mm2, 1.0);
  EXPECT_LT(f.ink_mm2, 10.0);
}

TEST(ScanRule, ParametersMoveTheVerdict) {
  sheet number(246, 3);
  page_number(number);
  scan_params p;
  EXPECT_FALSE(number.judge(p).blank);
  // A verdict limit of 50 mm² lies well above the number's roughly 5.5 mm², so the page reads as
  // blank.
  p.max_ink_mm2 = 50;
  EXPECT_TRUE(number.judge(p).blank);
  p = scan_params{};
  // The "1" spans about 0.7 × 2.6 mm and the "0" about 1.7 × 2.6 mm, both boxes under 50 mm², so
  // both become dust.
  p.speck_mm2 = 50;
  EXPECT_TRUE(number.judge(p).blank);

  sheet punched(246, 3);
  holes(punched);
  p = scan_params{};
  EXPECT_TRUE(punched.judge(p).blank);
  // With no margin no mark is marginal, so the discs fall through to the ink branches.
  p.margin_mm = 0;
  EXPECT_FALSE(punched.judge(p).blank);

  sheet stamped(246, 3);
  stamp(stamped);
  p = scan_params{};
  // The limit becomes 246 - 80 = 166, which tones 185 and 190 are not below, so the stamp makes no
  // marks at all.
  p.contrast = 80;
  EXPECT_TRUE(stamped.judge(p).blank);
  p = scan_params{};
  // The stamp's faint ink never reaches 1e6 mm² and is left out of the total.
  p.faint_mm2 = 1e6;
  EXPECT_TRUE(stamped.judge(p).blank);

  sheet dusty(246, 3);
  // Each 0.7 mm square spans a 0.49 mm² box; the twenty together make about 9.8 mm² of dark ink
  // once speck_mm2 no longer files them as dust.
  for (int i = 0; i < 20; ++i) dusty.rect(30 + 7.0 * i, 100, 30.7 + 7.0 * i, 100.7, 30);
  p = scan_params{};
  EXPECT_TRUE(dusty.judge(p).blank);
  p.speck_mm2 = 0;
  EXPECT_FALSE(dusty.judge(p).blank);
}

// The tone most of the page shows is paper only when it is light and near grey; sensor noise
// in each channel apart averages out and leaves white paper neutral.
TEST(ScanRule, PaperIsLightAndNearGrey) {
  struct row {
    const char *name;
    int r, g, b, noise;
    bool paper;
  } rows[] = {
      {"white", 255, 255, 255, 0, true},
      {"white with colour noise", 246, 246, 246, 12, true},
      {"cream", 250, 242, 217, 3, true},
      {"aged", 237, 224, 194, 3, true},
      {"newsprint", 217, 212, 199, 3, true},
      {"dim grey", 170, 170, 170, 3, true},
      {"mid grey", 128, 128, 128, 3, false},
      {"black", 0, 0, 0, 0, false},
      {"red", 255, 0, 0, 0, false},
      {"yellow", 255, 255, 0, 0, false},
      {"light blue", 170, 200, 255, 0, false},
  };
  // A uniform raster carries no marks, so its verdict rests on paper_like alone.
  const int w = 200, h = 260;
  for (const row &c : rows) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    uint32_t seed = 99;
    // Noise is drawn per channel; the tint averages pixels near the paper tone first, so the noisy
    // white stays neutral while light blue shows a spread of 255 - 170 = 85.
    for (size_t i = 0; i < px.size(); i += 4) {
      const int base[3] = {c.r, c.g, c.b};
      for (int k = 0; k < 3; ++k) {
        seed = seed * 1103515245u + 12345u;
        int v = base[k] + (c.noise ? static_cast<int>((seed >> 16) % (2 * c.noise + 1)) - c.noise
                                   : 0);
        px[i + static_cast<size_t>(k)] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      }
      px[i + 3] = 255;
    }
    const scan_figures f = scan_judge(px.data(), w, h, k_dpi, scan_params{});
    EXPECT_EQ(f.paper_like, c.paper) << c.name << " tone " << f.paper << " tint " << f.tint;
    EXPECT_EQ(f.blank, c.paper) << c.name;
  }
}

// Alpha 0 composites to white: 255 - (255 * 0 + 127) / 255 = 255.
TEST(ScanRule, TransparentPixelsArePaper) {
  std::vector<uint8_t> px(static_cast<size_t>(100) * 100 * 4, 0);
  scan_figures f = scan_judge(px.data(), 100, 100, k_dpi, scan_params{});
  EXPECT_TRUE(f.blank);
  EXPECT_EQ(f.paper, 255);
}

TEST(ScanRule, DegenerateInputsAreNotBlank) {
  const uint8_t one[4] = {255, 255, 255, 255};
  scan_params p;
  EXPECT_FALSE(scan_judge(nullptr, 10, 10, k_dpi, p).blank);
  EXPECT_FALSE(scan_judge(one, 0, 1, k_dpi, p).blank);
  EXPECT_FALSE(scan_judge(one, 1, -1, k_dpi, p).blank);
  EXPECT_FALSE(scan_judge(one, 1, 1, 0, p).blank);
  EXPECT_FALSE(scan_judge(one, 1, 1, -75, p).blank);
  // 2^20 × 2^20 pixels lies far over the pixel limit and must be refused before any pixel is read,
  // since the buffer holds only one pixel.
  EXPECT_FALSE(scan_judge(one, 1 << 20, 1 << 20, k_dpi, p).blank);
  // One white pixel gives a margin below one pixel, so m is 0 and the page is paper with no ink.
  EXPECT_TRUE(scan_judge(one, 1, 1, k_dpi, p).blank);
  const uint8_t black[4] = {0, 0, 0, 255};
  // Only returning is checked: the black pixel is itself the paper, and nothing lies below a
  // negative limit.
  scan_judge(black, 1, 1, k_dpi, p);
}

TEST(ScanRule, OddParametersStayBounded) {
  sheet s(246, 3);
  page_number(s);
  band(s);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<double> values = {nan, inf, -inf, -1.0, 0.0, 1e300};
  for (double v : values) {
    scan_params p;
    p.margin_mm = v;
    s.judge(p);
    p = scan_params{};
    p.speck_mm2 = v;
    s.judge(p);
    p = scan_params{};
    p.contrast = v;
    s.judge(p);
    p = scan_params{};
    p.faint_mm2 = v;
    s.judge(p);
    p = scan_params{};
    p.max_ink_mm2 = v;
    scan_figures f = s.judge(p);
    // A NaN limit falls back to 0, and no ink total is below 0.
    if (std::isnan(v)) {
      EXPECT_FALSE(f.blank);
    }
    p = scan_params{};
    p.min_paper_tone = v;
    f = s.judge(p);
    if (std::isnan(v)) {
      // A NaN tone falls back to 256, above any paper tone.
      EXPECT_FALSE(f.paper_like);
    }
    p = scan_params{};
    p.max_paper_tint = v;
    f = s.judge(p);
    if (std::isnan(v)) {
      // A NaN tint falls back to -1, below any tint.
      EXPECT_FALSE(f.paper_like);
    }
  }
  for (double v : values) {
    // The first seven fields of scan_params in declaration order all take the same odd value at
    // once.
    scan_params p{v, v, v, v, v, v, v};
    s.judge(p);
  }
}

// Every raster shape and noise pattern judged, including pages made of ink alone.
TEST(ScanRule, ArbitraryRastersAreSafe) {
  uint32_t seed = 7;
  for (int round = 0; round < 40; ++round) {
    seed = seed * 1103515245u + 12345u;
    int w = 1 + static_cast<int>(seed >> 20) % 200;
    seed = seed * 1103515245u + 12345u;
    int h = 1 + static_cast<int>(seed >> 20) % 200;
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    for (auto &b : px) {
      seed = seed * 1103515245u + 12345u;
      // Odd rounds draw random bytes; even rounds set every byte, alpha included, to 0 or 255.
      b = static_cast<uint8_t>(round % 2 ? seed >> 24 : ((seed >> 24) & 0x80 ? 255 : 0));
    }
    // The resolution runs from 1 to 274 dpi, so millimetre thresholds map to very different pixel
    // counts.
    scan_figures f = scan_judge(px.data(), w, h, 1 + round * 7, scan_params{});
    EXPECT_GE(f.paper, 0);
    EXPECT_LE(f.paper, 255);
    EXPECT_GE(f.ink_mm2, 0);
  }
}

// The judgement read from planes, as the classifier reads the raster, of RGBA pixels.
scan_figures judge_planes(const std::vector<uint8_t> &rgba, int w, int h, int dpi,
                          const scan_params &p) {
  // The RGBA buffer is split into interleaved RGB and a separate alpha plane, the other entry
  // point's input layout.
  const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
  std::vector<uint8_t> rgb(3 * n), alpha(n);
  for (size_t i = 0; i < n; ++i) {
    for (int c = 0; c < 3; ++c) rgb[3 * i + static_cast<size_t>(c)] = rgba[4 * i + static_cast<size_t>(c)];
    alpha[i] = rgba[4 * i + 3];
  }
  return scan_judge_planes(rgb.data(), alpha.data(), w, h, dpi, p);
}

// Every figure the same, the doubles bit for bit.
::testing::AssertionResult same_figures(const scan_figures &a, const scan_figures &b) {
  // Doubles are compared with ==, not a tolerance, so figures that differ only by floating
  // rounding still fail.
  if (a.paper == b.paper && a.tint == b.tint && a.paper_like == b.paper_like &&
      a.ink_mm2 == b.ink_mm2 && a.blank == b.blank && a.marks == b.marks &&
      a.faint_mm2 == b.faint_mm2 && a.dust_mm2 == b.dust_mm2 && a.artefact_mm2 == b.artefact_mm2)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "paper " << a.paper << "/" << b.paper << " tint " << a.tint << "/" << b.tint
         << " ink " << a.ink_mm2 << "/" << b.ink_mm2 << " marks " << a.marks << "/" << b.marks
         << " faint " << a.faint_mm2 << "/" << b.faint_mm2 << " dust " << a.dust_mm2 << "/"
         << b.dust_mm2 << " artefact " << a.artefact_mm2 << "/" << b.artefact_mm2;
}

// The judgement of RGBA pixels and of planes against the whole-page reference.
void expect_as_reference(const std::vector<uint8_t> &rgba, int w, int h, int dpi,
                         const scan_params &p, const std::string &where) {
  // The reference is computed once and both entry points must equal it.
  const scan_figures want = scan_reference::reference_judge(rgba.data(), w, h, dpi, p);
  EXPECT_TRUE(same_figures(scan_judge(rgba.data(), w, h, dpi, p), want)) << where;
  EXPECT_TRUE(same_figures(judge_planes(rgba, w, h, dpi, p), want)) << where << " (planes)";
}

// The drawn pages, with and without see-through pixels and under parameters that move every
// branch of the tally, judged as the reference judges them; judged twice in a row, so that
// work storage left by one page changes nothing on the next.
TEST(ScanRule, FiguresEqualTheReferenceOnDrawnPages) {
  const std::vector<page_case> cases = {
      {"white", 255, 0, {}, true},
      {"everything a blank scan may carry", 240, 3, {band, holes, edge_line, hair, specks},
       true},
      {"page number among specks", 246, 3, {page_number, specks, hair}, false},
      {"handwriting and a stamp", 238, 6, {handwriting, stamp, show_through}, false},
      {"photographs to the edges", 246, 3, {bleed_photo, side_photo, band, holes}, false},
  };
  // Set 0 is the defaults; 1 drops the margin; 2 lowers the contrast and removes the dust class; 3
  // counts all faint ink under a high verdict limit; 4 widens the margin and raises the contrast.
  std::vector<scan_params> params(5);
  params[1].margin_mm = 0;
  params[2].contrast = 20, params[2].speck_mm2 = 0;
  params[3].faint_mm2 = 0, params[3].max_ink_mm2 = 1e6;
  params[4].margin_mm = 40, params[4].contrast = 120;
  for (const page_case &c : cases) {
    sheet s(c.paper, c.noise);
    for (auto d : c.draw) d(s);
    for (size_t k = 0; k < params.size(); ++k)
      for (int round = 0; round < 2; ++round)
        expect_as_reference(s.px, s.w, s.h, k_dpi, params[k],
                            std::string(c.name) + ", parameters " + std::to_string(k));
    // Pixels that are not opaque are composited over paper in every figure.
    uint32_t seed = 3;
    // About half the pixels keep alpha 255, with the bit clear the alpha comes from higher seed
    // bits, so partial coverage appears all over the page.
    for (size_t i = 3; i < s.px.size(); i += 4) {
      seed = seed * 1103515245u + 12345u;
      s.px[i] = static_cast<uint8_t>((seed >> 24) & 1 ? 255 : seed >> 16);
    }
    expect_as_reference(s.px, s.w, s.h, k_dpi, scan_params{},
                        std::string(c.name) + ", see-through");
  }
}

// Random shapes, resolutions and pixels, from speckled ink everywhere to pages one pixel wide,
// and a large page between small ones.
TEST(ScanRule, FiguresEqualTheReferenceOnArbitraryRasters) {
  uint32_t seed = 11;
  // Each call advances the generator and returns its top 24 bits.
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (int round = 0; round < 60; ++round) {
    int w = 1 + static_cast<int>(next() % 300), h = 1 + static_cast<int>(next() % 300);
    // One large page among the small ones exercises work storage far bigger than the rounds around
    // it.
    if (round == 30) w = 2480, h = 3508;
    std::vector<uint8_t> px(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    const int style = round % 4;
    for (size_t i = 0; i < px.size(); i += 4) {
      const uint32_t r = next();
      // Style 0 is black and white, 1 random colour, 2 light grey 233 to 240 with one pixel in
      // sixteen at 20, and 3 grey 192 to 255 with random alpha.
      const uint8_t grey = style == 0   ? ((r & 0x80) ? 255 : 0)
                           : style == 1 ? static_cast<uint8_t>(r)
                           : style == 2 ? static_cast<uint8_t>((r & 0xF) ? 240 - (r >> 20) % 8 : 20)
                                        : static_cast<uint8_t>(255 - (r & 0x3F));
      px[i] = grey;
      px[i + 1] = style == 1 ? static_cast<uint8_t>(r >> 8) : grey;
      px[i + 2] = style == 1 ? static_cast<uint8_t>(r >> 16) : grey;
      px[i + 3] = style == 3 ? static_cast<uint8_t>(r >> 7) : 255;
    }
    scan_params p;
    // Margins run from 0 to 12 mm and the dust box from 0 to 1 mm², while the resolution below
    // runs from 1 to 400 dpi.
    p.margin_mm = (round % 5) * 3.0;
    p.speck_mm2 = (round % 3) * 0.5;
    expect_as_reference(px, w, h, 1 + (round * 37) % 400, p, "round " + std::to_string(round));
  }
}

TEST(ScanRule, PlanesOfNothingAreNotJudged) {
  const uint8_t rgb[3] = {255, 255, 255}, alpha[1] = {255};
  // A missing plane makes the input unjudgeable, so the page is not blank, while both planes of
  // one white pixel judge as paper.
  EXPECT_FALSE(scan_judge_planes(nullptr, alpha, 1, 1, k_dpi, scan_params{}).blank);
  EXPECT_FALSE(scan_judge_planes(rgb, nullptr, 1, 1, k_dpi, scan_params{}).blank);
  EXPECT_TRUE(scan_judge_planes(rgb, alpha, 1, 1, k_dpi, scan_params{}).blank);
}

}  // namespace
