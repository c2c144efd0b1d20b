// The scan-aware blank judgement: paper tone from the page's own luminance histogram, ink as
// 8-connected marks darker than paper by the contrast, and a tally of the marks that are
// neither dust nor scanner artefacts. What renders the page and what reads its text is elsewhere.
#include "engine/scan_rule.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace {

// Rasters beyond this many pixels are not judged; the renderer stays far below it.
constexpr int64_t k_max_pixels = int64_t{1} << 27;

// A parameter outside its sensible range is pulled into it; a NaN takes the fallback.
double clamp_param(double v, double lo, double hi, double fallback) {
  if (std::isnan(v)) return fallback;
  return v < lo ? lo : (v > hi ? hi : v);
}

// Luminance of a pixel composited over white paper, since an uncovered pixel is paper.
int luminance(const uint8_t *rgb, int a) {
  const int y = (77 * rgb[0] + 150 * rgb[1] + 29 * rgb[2] + 128) >> 8;
  if (a == 255) return y;  // what the formula below gives for an opaque pixel
  return 255 - ((255 - y) * a + 127) / 255;
}

// Where the judgement reads its pixels: an RGBA copy, or the raster's own planes.
struct rgba_pixels {
  const uint8_t *p;
  const uint8_t *rgb(size_t i) const { return p + 4 * i; }
  int alpha(size_t i) const { return p[4 * i + 3]; }
};

struct plane_pixels {
  const uint8_t *colour, *cover;
  const uint8_t *rgb(size_t i) const { return colour + 3 * i; }
  int alpha(size_t i) const { return cover[i]; }
};

// A mark's tally, kept at the root of its labels and merged when two marks meet.
struct mark {
  int32_t area = 0;
  int32_t minx = 0, maxx = 0, miny = 0, maxy = 0;
  int32_t darkest = 255;
  int32_t inner = 0;  // pixels inside the outer margin
  int32_t inner_darkest = 255;
};

void merge(mark &into, mark &from) {
  if (from.area == 0) return;
  if (into.area == 0) {
    into = from;
  } else {
    into.area += from.area;
    into.minx = std::min(into.minx, from.minx), into.maxx = std::max(into.maxx, from.maxx);
    into.miny = std::min(into.miny, from.miny), into.maxy = std::max(into.maxy, from.maxy);
    into.darkest = std::min(into.darkest, from.darkest);
    into.inner += from.inner;
    into.inner_darkest = std::min(into.inner_darkest, from.inner_darkest);
  }
  from = mark{};
}

// Work storage kept from page to page, since pages are judged one at a time: the page's
// luminance, two rows of labels, and for every label its parent and, at a root, its mark's
// tally.
std::vector<uint8_t> s_lum;
std::vector<int32_t> s_rows;
std::vector<int32_t> s_parent;
std::vector<mark> s_marks;

// Storage grown by a huge or very noisy page is handed back when its judgement ends; what an
// A3 sheet at the scan rule's resolution needs is kept.
template <class T>
void trim(std::vector<T> &v) {
  if (v.capacity() * sizeof(T) > (size_t{1} << 22)) std::vector<T>().swap(v);
}

struct scratch_trim {
  ~scratch_trim() {
    trim(s_lum);
    trim(s_rows);
    trim(s_parent);
    trim(s_marks);
  }
};

int32_t find_root(std::vector<int32_t> &parent, int32_t a) {
  while (parent[static_cast<size_t>(a)] != a) {
    int32_t up = parent[static_cast<size_t>(parent[static_cast<size_t>(a)])];
    parent[static_cast<size_t>(a)] = up;
    a = up;
  }
  return a;
}

// Labels are joined under the smaller root, so that a mark's root is its first label and the
// marks are tallied in the order their first pixels were met.
void join(std::vector<int32_t> &parent, std::vector<mark> &marks, int32_t a, int32_t b) {
  a = find_root(parent, a);
  b = find_root(parent, b);
  if (a == b) return;
  if (a > b) std::swap(a, b);
  parent[static_cast<size_t>(b)] = a;
  merge(marks[static_cast<size_t>(a)], marks[static_cast<size_t>(b)]);
}

// Where the paper is looked for: inside the outer margin where the page is big enough,
// because scanner bands live there; else the whole page.
struct region {
  int x0, y0, x1, y1;
};

region paper_region(int w, int h, int m) {
  region r{m, m, w - m, h - m};
  if (r.x1 - r.x0 < w / 4 || r.y1 - r.y0 < h / 4) r = region{0, 0, w, h};
  return r;
}

// The paper is the tone that most of the page's light side shows: the 80th percentile from
// dark, so that up to a fifth of the page may be ink or show-through without moving it, and
// sensor noise lifts it by only a fraction of its spread. The page's luminance is kept in
// s_lum for the marks.
template <class Pixels>
double paper_tone(const Pixels &px, int w, int h, const region &r) {
  // Two histograms taken in turn, so that a run of pixels of one tone does not wait on one
  // counter; their sum is the page's.
  int64_t hist[2][256] = {};
  int64_t total = 0;
  s_lum.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) {
    const size_t row = static_cast<size_t>(y) * static_cast<size_t>(w);
    uint8_t *lum = s_lum.data() + row;
    for (int x = 0; x < w; ++x) {
      const size_t i = row + static_cast<size_t>(x);
      lum[x] = static_cast<uint8_t>(luminance(px.rgb(i), px.alpha(i)));
    }
    if (y < r.y0 || y >= r.y1) continue;
    for (int x = r.x0; x < r.x1; ++x) ++hist[x & 1][lum[x]];
    total += r.x1 - r.x0;
  }
  int64_t want = total - total / 5, seen = 0;
  for (int v = 0; v < 256; ++v) {
    seen += hist[0][v] + hist[1][v];
    if (seen > want) return v;
  }
  return 255;
}

// How far from grey the paper is: the spread between the strongest and the weakest channel of
// the mean colour of the pixels within a few levels of the paper tone. Averaging first lets
// sensor and JPEG noise cancel out, so a noisy white scan stays neutral. The sums are taken
// pixel by pixel in row order while the marks are traced.
struct tint_sum {
  // An opaque pixel adds whole numbers, which a double sums exactly in any order while it stays
  // below 2^53, far above any page's; they are summed as integers until the first pixel that
  // is not opaque, and the double sum goes on from there as it would have.
  int64_t whole[3] = {0, 0, 0};
  bool exact = true;
  double sum[3] = {0, 0, 0};
  int64_t count = 0;
  void add(const uint8_t *rgb, int a) {
    ++count;
    if (a == 255 && exact) {
      for (int c = 0; c < 3; ++c) whole[c] += rgb[c];
      return;
    }
    if (exact) {
      for (int c = 0; c < 3; ++c) sum[c] = static_cast<double>(whole[c]);
      exact = false;
    }
    // Composited over white, as the luminance is.
    for (int c = 0; c < 3; ++c) sum[c] += 255 - (255 - rgb[c]) * a / 255.0;
  }
  double tint() const {
    if (count == 0) return 0;
    double v[3];
    for (int c = 0; c < 3; ++c) v[c] = exact ? static_cast<double>(whole[c]) : sum[c];
    double hi = v[0], lo = v[0];
    for (double x : v) {
      hi = x > hi ? x : hi;
      lo = x < lo ? x : lo;
    }
    return (hi - lo) / static_cast<double>(count);
  }
};

// One pass over the page once its paper tone is known: the tint sums, and the marks darker
// than limit traced as 8-connected labels two rows at a time, each pixel tallied at its
// mark's root as it is met. Marks are left in s_marks, indexed by root.
template <class Pixels>
double trace_marks(const Pixels &px, int w, int h, int m, const region &paper_area,
                   double paper, double limit) {
  // The tone is a whole level, so a pixel is within six levels of it, and below the limit,
  // by whole levels too.
  const int tone = static_cast<int>(paper);
  const int ink_below = static_cast<int>(std::clamp(std::ceil(limit), -1.0, 256.0));
  tint_sum tint;
  s_rows.assign(2 * static_cast<size_t>(w), 0);
  s_parent.assign(1, 0);
  s_marks.assign(1, mark{});
  int32_t *above = s_rows.data(), *here = s_rows.data() + w;
  for (int y = 0; y < h; ++y) {
    const size_t row = static_cast<size_t>(y) * static_cast<size_t>(w);
    const uint8_t *lum = s_lum.data() + row;
    if (y >= paper_area.y0 && y < paper_area.y1)
      for (int x = paper_area.x0; x < paper_area.x1; ++x)
        if (lum[x] >= tone - 6 && lum[x] <= tone + 6) {
          const size_t i = row + static_cast<size_t>(x);
          tint.add(px.rgb(i), px.alpha(i));
        }
    const bool inner_row = y >= m && y < h - m;
    for (int x = 0; x < w; ++x) {
      const int v = lum[x];
      if (v >= ink_below) {
        here[x] = 0;
        continue;
      }
      int32_t got = 0;
      auto take = [&](int32_t l) {
        if (!l) return;
        if (!got) got = l;
        else if (got != l) join(s_parent, s_marks, got, l);
      };
      if (x > 0) take(here[x - 1]);
      if (y > 0) {
        // The pixels above and above-left touch the pixel to the left: when that one is ink
        // they are joined with it already.
        if (!got) {
          if (x > 0) take(above[x - 1]);
          take(above[x]);
        }
        if (x + 1 < w) take(above[x + 1]);
      }
      if (!got) {
        got = static_cast<int32_t>(s_parent.size());
        s_parent.push_back(got);
        s_marks.emplace_back();
      }
      here[x] = got;
      mark &k = s_marks[static_cast<size_t>(find_root(s_parent, got))];
      if (k.area == 0) k.minx = k.maxx = x, k.miny = k.maxy = y;
      ++k.area;
      if (v < k.darkest) k.darkest = v;
      if (inner_row && x >= m && x < w - m) {
        ++k.inner;
        if (v < k.inner_darkest) k.inner_darkest = v;
      }
      k.minx = std::min(k.minx, x), k.maxx = std::max(k.maxx, x);
      k.miny = std::min(k.miny, y), k.maxy = std::max(k.maxy, y);
    }
    std::swap(above, here);
  }
  return tint.tint();
}

template <class Pixels>
scan_figures judge(const Pixels &px, int width, int height, int dpi, const scan_params &p) {
  scan_figures f;
  if (width <= 0 || height <= 0 || dpi <= 0 || dpi > 10000) return f;
  const int64_t n = static_cast<int64_t>(width) * height;
  if (n > k_max_pixels) return f;
  const double px_mm = 25.4 / dpi;
  const double px_mm2 = px_mm * px_mm;
  const double margin_mm = clamp_param(p.margin_mm, 0.0, 1000.0, 0.0);
  const double speck_mm2 = clamp_param(p.speck_mm2, 0.0, 1e9, 0.0);
  const double contrast = clamp_param(p.contrast, 0.0, 255.0, 255.0);
  const double max_ink_mm2 = clamp_param(p.max_ink_mm2, 0.0, 1e12, 0.0);
  const double faint_min_mm2 = clamp_param(p.faint_mm2, 0.0, 1e12, 0.0);
  // A NaN asks for paper that nothing satisfies, so that the page is kept.
  const double min_tone = clamp_param(p.min_paper_tone, 0.0, 256.0, 256.0);
  const double max_tint = clamp_param(p.max_paper_tint, -1.0, 255.0, -1.0);
  const int w = width, h = height;
  // The margin is where a scanner leaves its bands and edges on a letter or A4 sheet; on a
  // card or a label it would cover the page, so it never takes more than a fifth of the
  // shorter side.
  const double shorter_mm = (w < h ? w : h) * px_mm;
  const double mpx = (margin_mm < 0.2 * shorter_mm ? margin_mm : 0.2 * shorter_mm) / px_mm;
  const int m = mpx > w || mpx > h ? (w > h ? w : h) : static_cast<int>(mpx);
  scratch_trim trim_at_end;
  try {
    const region paper_area = paper_region(w, h, m);
    f.paper = paper_tone(px, w, h, paper_area);
    const double limit = f.paper - contrast;
    f.tint = trace_marks(px, w, h, m, paper_area, f.paper, limit);
    // A page painted dark or in a strong colour all over shows that tone most: it is a fill,
    // a photograph or a pattern, not paper, and marks are not measured against it.
    f.paper_like = f.paper >= min_tone && f.tint <= max_tint;
    // Pen and print ink reaches below 40 % of the paper tone somewhere; marks that never do are
    // stamps, hair fibres or blurred show-through, and count only when there is enough of them.
    const double dark_limit = 0.4 * f.paper;
    double dark_ink = 0, faint_ink = 0;
    int dark_marks = 0, faint_marks = 0;
    for (const mark &k : s_marks) {
      if (k.area == 0) continue;
      const double area = static_cast<double>(k.area) * px_mm2;
      const double bw = (k.maxx - k.minx + 1) * px_mm, bh = (k.maxy - k.miny + 1) * px_mm;
      const double longer = bw > bh ? bw : bh, shorter = bw > bh ? bh : bw;
      const bool touches = k.minx == 0 || k.miny == 0 || k.maxx == w - 1 || k.maxy == h - 1;
      const bool marginal = k.maxx < m || k.minx >= w - m || k.maxy < m || k.miny >= h - m;
      // A punch hole is a filled dark disc a few millimetres across; a sheet scanned at
      // unequal resolutions across and along shows it as an ellipse.
      const bool hole = shorter >= 3.0 && longer <= 12.0 && longer <= 2.0 * shorter &&
                        area >= 0.45 * bw * bh;
      // A scanner's edge line is long and thin, however skewed the sheet lies.
      const bool line = longer >= 25.0 && area / longer <= 1.5;
      if (touches) {
        // Scanner bands and edges lie along the border, within the margin; what a mark
        // touching the border reaches beyond the margin, towards the middle of the sheet, is
        // the page's own (a picture printed to the edge) and counts as ink.
        const double inner = static_cast<double>(k.inner) * px_mm2;
        f.artefact_mm2 += area - inner;
        if (inner > 0) {
          if (k.inner_darkest < dark_limit) {
            dark_ink += inner;
            ++dark_marks;
          } else {
            faint_ink += inner;
            ++faint_marks;
          }
        }
      } else if (marginal && (hole || line)) {
        f.artefact_mm2 += area;
      } else if (bw * bh < speck_mm2) {
        // Dust is judged by the box a mark spans, so that a speck blurred over a few pixels
        // stays dust while a digit's strokes, as thin, span a box several times larger.
        f.dust_mm2 += area;
      } else if (k.darkest < dark_limit) {
        dark_ink += area;
        ++dark_marks;
      } else {
        faint_ink += area;
        ++faint_marks;
      }
    }
    f.faint_mm2 = faint_ink;
    double ink = dark_ink;
    f.marks = dark_marks;
    if (faint_ink >= faint_min_mm2) {
      ink += faint_ink;
      f.marks += faint_marks;
    }
    f.ink_mm2 = ink;
    f.blank = f.paper_like && ink < max_ink_mm2;
  } catch (const std::bad_alloc &) {
    f = scan_figures{};
  }
  return f;
}

}  // namespace

scan_figures scan_judge(const uint8_t *rgba, int width, int height, int dpi,
                        const scan_params &p) {
  if (!rgba) return scan_figures{};
  return judge(rgba_pixels{rgba}, width, height, dpi, p);
}

scan_figures scan_judge_planes(const uint8_t *rgb, const uint8_t *alpha, int width, int height,
                               int dpi, const scan_params &p) {
  if (!rgb || !alpha) return scan_figures{};
  return judge(plane_pixels{rgb, alpha}, width, height, dpi, p);
}
