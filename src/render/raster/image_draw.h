// Painting a decoded image: every device pixel inside the clip whose centre the image covers
// takes its nearest image pixel. An image on the device axes fills the box between its mapped
// corners; a turned or sheared one, its parallelogram.
#pragma once

#include <cstdint>

#include "render/raster/geometry.h"
#include "render/raster/raster.h"

// The nearest image sample for device coordinate v of a box lo..hi over n samples.
inline long source_index(long v, long lo, long hi, int n) {
  const double scale = static_cast<double>(n) / static_cast<double>(hi - lo);
  const long i = static_cast<long>(static_cast<double>(v - lo) * scale);
  return i < 0 ? 0 : i > n - 1 ? n - 1 : i;
}

// Where an image lands on the raster: the device box its unit square maps to (lo inclusive,
// hi exclusive) and the part of it that paints, inside the raster and the clip. row(y, n) is
// the sample of n that device row y takes along the device's vertical axis, col(x, n) that
// device column x takes along its horizontal one. Upright, device row y takes image row
// row(y, height) and column x image column col(x, width); turned a quarter, the image's rows
// run across the device's columns: device column x takes image row col(x, height) and device
// row y image column row(y, width). An image's row 0 is its top, at the unit square's y = 1,
// and its column 0 at x = 0: a matrix that mirrors either side reads that side's samples from
// the other end.
struct image_box {
  long xlo = 0, xhi = 0, ylo = 0, yhi = 0;
  long xa = 0, xb = 0, ya = 0, yb = 0;
  bool mirror_x = false, mirror_y = false;
  bool turned = false;  // a quarter turn: image rows across device columns
  long row(long y, int n) const {
    const long i = source_index(y, ylo, yhi, n);
    return mirror_y ? n - 1 - i : i;
  }
  long col(long x, int n) const {
    const long i = source_index(x, xlo, xhi, n);
    return mirror_x ? n - 1 - i : i;
  }
  // The image row and column device pixel (x, y) takes, for a w x h image.
  long image_row(long x, long y, int h) const { return turned ? col(x, h) : row(y, h); }
  long image_col(long x, long y, int w) const { return turned ? row(y, w) : col(x, w); }
  // Whether a w x h image is magnified along either side.
  bool magnifies(int w, int h) const {
    return turned ? (xhi - xlo > h || yhi - ylo > w) : (xhi - xlo > w || yhi - ylo > h);
  }
};

// The device box of the user-space rectangle (0, 0)-(sw, sh) under the CTM, a side that rounds
// to nothing widened to the pixel holding its middle; false when a side has no extent or is not
// finite, and nothing is painted.
bool image_box_of(const raster *r, const matrix &ctm, double sw, double sh, image_box *out);

// Whether the image's sides stay on the device axes (turned by a multiple of 90 degrees, or
// not at all): only then is where it lands an image_box.
bool image_axis_aligned(const matrix &ctm);

// Paints w x h RGBA pixels over the user-space rectangle (0, 0)-(sw, sh); alpha_plane (w x h
// bytes) may be null. The caller keeps both buffers. With keep_ink (images of one bit a
// sample), a device pixel of an axis-aligned image magnified along a side takes, of the image
// pixels it overlaps along that side (two at most), the one that marks most: the nearest pixel
// alone thins a stroke of one image pixel to as little as one device pixel in three, and a
// line of scanned text on an empty page can then pass for paper.
void draw_pixels(raster *r, const matrix &ctm, double sw, double sh, int w, int h,
                 const uint8_t *pixels, const uint8_t *alpha_plane, double opacity,
                 bool keep_ink = false);

// Paints pixels decoded as the box's grid (decode_image with sample_only): exactly what
// draw_pixels paints from the full image. The grid is (yb - ya) rows of (xb - xa) pixels, or
// for a turned box (xb - xa) rows of (yb - ya), its rows along the image's.
void draw_sampled(raster *r, const image_box &b, const uint8_t *pixels,
                  const uint8_t *alpha_plane, double opacity);
