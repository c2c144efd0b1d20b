// Nearest-neighbour image painting into the page raster. An image whose sides stay on the
// device axes paints the box between its two mapped corners; one turned or sheared off them
// paints its parallelogram, each pixel sampled through the inverse matrix.

#include "render/raster/image_draw.h"

#include <algorithm>
#include <cmath>

#include "render/raster/fill.h"

namespace {

// The device pixels lo..hi (hi exclusive) an image side from a to b covers: its ends rounded
// to the nearest pixel edge. A side shorter than a pixel may round to nothing; it then covers
// the pixel that holds its middle, which viewers darken. When none of the covered pixels lies
// within the paintable ones, vlo..vhi, while the side does reach into them (a sliver across
// the page's or the clip's edge), it covers the pixel holding the middle of the part inside,
// which viewers darken too. False for a side of no length.
bool rounded_span(double a, double b, long vlo, long vhi, long *lo, long *hi) {
  const double l = std::min(a, b), h = std::max(a, b);
  if (!(h > l)) return false;
  *lo = std::lround(l);
  *hi = std::lround(h);
  if (*lo >= *hi) {
    *lo = static_cast<long>(std::floor((l + h) / 2));
    *hi = *lo + 1;
  }
  const double il = std::max(l, static_cast<double>(vlo));
  const double ih = std::min(h, static_cast<double>(vhi));
  if (std::max(*lo, vlo) >= std::min(*hi, vhi) && ih > il) {
    *lo = static_cast<long>(std::floor((il + ih) / 2));
    *hi = *lo + 1;
  }
  return true;
}

}  // namespace

bool image_box_of(const raster *r, const matrix &m, double sw, double sh, image_box *out) {
  if (!r) return false;
  double x0 = m.e, y0 = m.f;
  double x1 = m.a * sw + m.c * sh + m.e, y1 = m.b * sw + m.d * sh + m.f;
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
    return false;
  // Bounds far outside the raster are cut before rounding so the integers cannot overflow.
  auto bound = [](double v) { return std::clamp(v, -1e9, 1e9); };
  image_box b;
  const pix_box &c = r->clip;
  if (!rounded_span(bound(x0), bound(x1), std::max(0, c.x0), std::min(r->width, c.x1), &b.xlo,
                    &b.xhi) ||
      !rounded_span(bound(y0), bound(y1), std::max(0, c.y0), std::min(r->height, c.y1), &b.ylo,
                    &b.yhi))
    return false;
  // Device y grows downwards: an unmirrored image has its top, y = 1, above its bottom. Turned
  // a quarter, device x follows the image's y (its rows, row 0 at y = 1) and device y its x.
  if (m.b == 0 && m.c == 0) {
    b.mirror_x = m.a < 0;
    b.mirror_y = m.d > 0;
  } else if (m.a == 0 && m.d == 0) {
    b.turned = true;
    b.mirror_x = m.c > 0;
    b.mirror_y = m.b < 0;
  }
  b.ya = std::max<long>({b.ylo, 0, c.y0});
  b.yb = std::min<long>({b.yhi, r->height, c.y1});
  b.xa = std::max<long>({b.xlo, 0, c.x0});
  b.xb = std::min<long>({b.xhi, r->width, c.x1});
  *out = b;
  return true;
}

namespace {

// An image pixel that covers its device pixel fully leaves nothing of what was below: its
// bytes and full alpha are what compositing gives (v / 255.0 scaled back by 255 is v again for
// every byte), so they are written directly; inside a loose clip they only darken. Partial
// coverage is composited.
bool covers(const uint8_t *px, const uint8_t *alpha, size_t s, double opacity) {
  return opacity >= 1 && px[3] == 255 && (!alpha || alpha[s] == 255);
}

void write_opaque(uint8_t *out, uint8_t *out_alpha, const uint8_t *px, bool loose) {
  if (loose) {
    for (int c = 0; c < 3; c++) out[c] = std::min(out[c], px[c]);
  } else {
    out[0] = px[0], out[1] = px[1], out[2] = px[2];
  }
  *out_alpha = 255;
}

void composite_pixel(raster *r, long x, long y, const uint8_t *px, const uint8_t *alpha,
                     size_t s, double opacity) {
  double cov = px[3] / 255.0 * opacity;
  if (alpha) cov *= alpha[s] / 255.0;
  blend_px(r, static_cast<int>(x), static_cast<int>(y), px[0] / 255.0, px[1] / 255.0,
           px[2] / 255.0, cov);
}

void blend_pixel(raster *r, long x, long y, const uint8_t *px, const uint8_t *alpha, size_t s,
                 double opacity) {
  if (!covers(px, alpha, s, opacity)) {
    composite_pixel(r, x, y, px, alpha, s, opacity);
    return;
  }
  if (x < 0 || y < 0 || x >= r->width || y >= r->height) return;
  const size_t i = static_cast<size_t>(y) * static_cast<size_t>(r->width) + static_cast<size_t>(x);
  write_opaque(r->rgb.get() + 3 * i, r->alpha.get() + i, px, r->clip.loose);
}

// Device row y from xa to xb (what lies off the raster is skipped, as compositing skips it),
// pixel x taking sample at(x).
template <class Sample>
void paint_row(raster *r, long y, long xa, long xb, const uint8_t *pixels, const uint8_t *alpha,
               double opacity, Sample at) {
  if (y < 0 || y >= r->height) return;
  xa = std::max<long>(xa, 0), xb = std::min<long>(xb, r->width);
  const size_t row = static_cast<size_t>(y) * static_cast<size_t>(r->width);
  uint8_t *out = r->rgb.get() + 3 * row, *out_alpha = r->alpha.get() + row;
  const bool loose = r->clip.loose;
  for (long x = xa; x < xb; x++) {
    const size_t s = at(x);
    const uint8_t *px = pixels + s * 4;
    if (covers(px, alpha, s, opacity))
      write_opaque(out + 3 * x, out_alpha + x, px, loose);
    else
      composite_pixel(r, x, y, px, alpha, s, opacity);
  }
}

// The image's row 0 is its top edge, at v = sh; a pixel centre is inside when u and v fall in
// the half-open sides. A parallelogram that holds no pixel centre darkens the pixel holding
// its own centre, as viewers paint such slivers; when that pixel cannot be painted, the one
// in the middle of the paintable part of its bounding box.
void draw_transformed(raster *r, const matrix &m, double sw, double sh, int w, int h,
                      const uint8_t *pixels, const uint8_t *alpha_plane, double opacity) {
  const double det = m.a * m.d - m.b * m.c;
  if (!r || !std::isfinite(det) || det == 0 || !(sw > 0) || !(sh > 0)) return;
  const double xs[4] = {m.e, m.a * sw + m.e, m.c * sh + m.e, m.a * sw + m.c * sh + m.e};
  const double ys[4] = {m.f, m.b * sw + m.f, m.d * sh + m.f, m.b * sw + m.d * sh + m.f};
  for (int i = 0; i < 4; i++)
    if (!std::isfinite(xs[i]) || !std::isfinite(ys[i])) return;
  const pix_box &c = r->clip;
  auto bound = [](double v) { return std::clamp(v, -1e9, 1e9); };
  auto lo = [&](const double *v) {
    return static_cast<long>(std::floor(bound(*std::min_element(v, v + 4))));
  };
  auto hi = [&](const double *v) {
    return static_cast<long>(std::ceil(bound(*std::max_element(v, v + 4))));
  };
  const long x0 = std::max<long>({lo(xs), 0, c.x0}), x1 = std::min<long>({hi(xs), r->width, c.x1});
  const long y0 = std::max<long>({lo(ys), 0, c.y0}), y1 = std::min<long>({hi(ys), r->height, c.y1});
  auto sample = [&](double px, double py, long *sc, long *sr) {
    const double dx = px - m.e, dy = py - m.f;
    const double u = (m.d * dx - m.c * dy) / det / sw, v = (m.a * dy - m.b * dx) / det / sh;
    if (!(u >= 0 && u < 1 && v > 0 && v <= 1)) return false;
    *sc = std::min<long>(static_cast<long>(u * w), w - 1);
    *sr = std::min<long>(static_cast<long>((1 - v) * h), h - 1);
    return true;
  };
  bool any = false;
  for (long y = y0; y < y1; y++)
    for (long x = x0; x < x1; x++) {
      long sc = 0, sr = 0;
      if (!sample(x + 0.5, y + 0.5, &sc, &sr)) continue;
      const size_t s = static_cast<size_t>(sr) * static_cast<size_t>(w) + static_cast<size_t>(sc);
      blend_pixel(r, x, y, pixels + s * 4, alpha_plane, s, opacity);
      any = true;
    }
  if (any) return;
  if (x0 >= x1 || y0 >= y1) return;
  long x = static_cast<long>(std::floor(bound((xs[0] + xs[3]) / 2)));
  long y = static_cast<long>(std::floor(bound((ys[0] + ys[3]) / 2)));
  if (x < x0 || x >= x1 || y < y0 || y >= y1) {
    x = (x0 + x1 - 1) / 2;
    y = (y0 + y1 - 1) / 2;
  }
  const size_t s =
      static_cast<size_t>(h / 2) * static_cast<size_t>(w) + static_cast<size_t>(w / 2);
  blend_pixel(r, x, y, pixels + s * 4, alpha_plane, s, opacity);
}

}  // namespace

bool image_axis_aligned(const matrix &m) {
  return (m.b == 0 && m.c == 0) || (m.a == 0 && m.d == 0);
}

namespace {

// The last image sample device pixel v of a box lo..hi over n samples overlaps, where the
// box magnifies: source_index gives the first.
long last_source_index(long v, long lo, long hi, int n) {
  const double scale = static_cast<double>(n) / static_cast<double>(hi - lo);
  const long i = static_cast<long>(std::ceil(static_cast<double>(v + 1 - lo) * scale)) - 1;
  return i < 0 ? 0 : i > n - 1 ? n - 1 : i;
}

// How much an image pixel marks the page: its coverage times its darkness.
inline uint32_t ink_of(const uint8_t *pixels, const uint8_t *alpha_plane, size_t s) {
  const uint8_t *px = pixels + 4 * s;
  const uint32_t cover = px[3] * (alpha_plane ? alpha_plane[s] : 255u);
  return cover * (766u - px[0] - px[1] - px[2]);
}

// draw_pixels for one-bit images on the device axes: along each magnified side a device
// pixel takes the more marking of the two image pixels it may overlap.
void draw_keeping_ink(raster *r, const image_box &b, int w, int h, const uint8_t *pixels,
                      const uint8_t *alpha_plane, double opacity) {
  // Samples along the device's vertical and horizontal axes: image rows and columns, or,
  // turned a quarter, image columns and rows.
  const int ny = b.turned ? w : h, nx = b.turned ? h : w;
  const bool mag_y = b.yhi - b.ylo > ny, mag_x = b.xhi - b.xlo > nx;
  auto span = [](long v, long lo, long hi, int n, bool mirror, bool mag, long *a, long *z) {
    long i = source_index(v, lo, hi, n), j = mag ? last_source_index(v, lo, hi, n) : i;
    if (j < i) j = i;
    if (mirror) {
      const long t = n - 1 - j;
      j = n - 1 - i;
      i = t;
    }
    *a = i;
    *z = j;
  };
  for (long y = b.ya; y < b.yb; y++) {
    long y0 = 0, y1 = 0;
    span(y, b.ylo, b.yhi, ny, b.mirror_y, mag_y, &y0, &y1);
    paint_row(r, y, b.xa, b.xb, pixels, alpha_plane, opacity, [&](long x) {
      long x0 = 0, x1 = 0;
      span(x, b.xlo, b.xhi, nx, b.mirror_x, mag_x, &x0, &x1);
      const long r0 = b.turned ? x0 : y0, r1 = b.turned ? x1 : y1;
      const long c0 = b.turned ? y0 : x0, c1 = b.turned ? y1 : x1;
      size_t best = static_cast<size_t>(r0) * static_cast<size_t>(w) + static_cast<size_t>(c0);
      uint32_t most = ink_of(pixels, alpha_plane, best);
      for (long rr = r0; rr <= r1; rr++)
        for (long cc = c0; cc <= c1; cc++) {
          const size_t s = static_cast<size_t>(rr) * static_cast<size_t>(w) + static_cast<size_t>(cc);
          const uint32_t ink = ink_of(pixels, alpha_plane, s);
          if (ink > most) {
            most = ink;
            best = s;
          }
        }
      return best;
    });
  }
}

}  // namespace

void draw_pixels(raster *r, const matrix &ctm, double sw, double sh, int w, int h,
                 const uint8_t *pixels, const uint8_t *alpha_plane, double opacity,
                 bool keep_ink) {
  if (!r || !pixels || w <= 0 || h <= 0) return;
  if (!image_axis_aligned(ctm)) {
    if (!r->clip_empty) draw_transformed(r, ctm, sw, sh, w, h, pixels, alpha_plane, opacity);
    return;
  }
  image_box b;
  if (!image_box_of(r, ctm, sw, sh, &b)) return;
  if (keep_ink && b.magnifies(w, h)) {
    draw_keeping_ink(r, b, w, h, pixels, alpha_plane, opacity);
    return;
  }
  for (long y = b.ya; y < b.yb; y++) {
    if (b.turned) {
      const size_t col = static_cast<size_t>(b.row(y, w));
      paint_row(r, y, b.xa, b.xb, pixels, alpha_plane, opacity, [&](long x) {
        return static_cast<size_t>(b.col(x, h)) * static_cast<size_t>(w) + col;
      });
      continue;
    }
    const size_t first = static_cast<size_t>(b.row(y, h)) * static_cast<size_t>(w);
    paint_row(r, y, b.xa, b.xb, pixels, alpha_plane, opacity,
              [&](long x) { return first + static_cast<size_t>(b.col(x, w)); });
  }
}

void draw_sampled(raster *r, const image_box &b, const uint8_t *pixels,
                  const uint8_t *alpha_plane, double opacity) {
  if (!r || !pixels) return;
  const size_t w = static_cast<size_t>(b.xb - b.xa);
  const size_t h = static_cast<size_t>(b.yb - b.ya);
  for (long y = b.ya; y < b.yb; y++) {
    if (b.turned) {
      const size_t col = static_cast<size_t>(y - b.ya);
      paint_row(r, y, b.xa, b.xb, pixels, alpha_plane, opacity,
                [&](long x) { return static_cast<size_t>(x - b.xa) * h + col; });
      continue;
    }
    const size_t first = static_cast<size_t>(y - b.ya) * w;
    paint_row(r, y, b.xa, b.xb, pixels, alpha_plane, opacity,
              [&](long x) { return first + static_cast<size_t>(x - b.xa); });
  }
}
