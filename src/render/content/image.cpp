// Image decoding: the dictionary read, samples unpacked at 1, 2, 4, 8 and 16 bits with their
// /Decode ranges, converted to RGBA through the colour space the colour module reads: gray,
// RGB, CMYK, a palette, or tints and L*a*b* as a fill in the same space paints them. Every size is
// computed in 64 bits and checked before anything is allocated. An image the raster samples keeps
// only the rows it reads when its filters decode in order, and its soft or explicit mask is
// converted only where it is read.

#include "render/content/image.h"

#include <algorithm>
#include <climits>
#include <new>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pdfcore/syntax.h"
#include "pdfcore/stream_decode.h"
#include "render/content/colour.h"
#include "render/content/interp.h"
#include "codec/jpeg.h"
#include "render/content/tokenizer.h"

namespace {

// What an image's dictionary says of its samples.
struct image_header {
  int width = 0, height = 0;
  int bits = 8;  // per component
  bool stencil = false;
  bool has_space = false;  // a /ColorSpace is given
  colour_space cs;
};

// The image pixels the output is made of: every one, or those of the box's grid.
struct pixel_grid {
  std::vector<uint32_t> rows, cols;  // the grid's image rows and columns; empty for every pixel
  int width = 0, height = 0;         // the output's size in pixels
  bool sampled() const { return !rows.empty(); }
  uint64_t pixels() const { return static_cast<uint64_t>(width) * static_cast<uint64_t>(height); }
  // The image row (column) that output row i (column j) takes.
  uint64_t row(int i) const {
    return sampled() ? rows[static_cast<size_t>(i)] : static_cast<uint64_t>(i);
  }
  uint64_t col(int j) const {
    return sampled() ? cols[static_cast<size_t>(j)] : static_cast<uint64_t>(j);
  }
};

// The samples as the stream's filters leave them.
struct sample_data {
  c_ptr<uint8_t> bytes;
  int32_t len = 0;
  int status = DECODE_FAILED;
};

res_span value_at(const stream_view &v, int32_t p) { return res_span{v.dict.data, p, v.dict.end}; }

// An integer entry: `missing` when the key is absent, -1 when its value is no number or far
// outside any image size.
int int_entry(const stream_view &v, const char *key, int missing) {
  const int32_t p = stream_view_key(v, key);
  if (p < 0) return missing;
  double x = 0;
  if (!value_number(value_at(v, p), &x) || !std::isfinite(x)) return -1;
  return x < -1e9 || x > 1e9 ? -1 : static_cast<int>(x);
}

bool flag_entry(const stream_view &v, const char *key) {
  const int32_t p = stream_view_key(v, key);
  return p >= 0 && kw_at(v.dict.data, p, v.dict.end, "true");
}

c_ptr<uint8_t> alloc_bytes(uint64_t n) {
  if (n == 0 || n > static_cast<uint64_t>(SIZE_MAX / 2)) return nullptr;
  return c_ptr<uint8_t>(static_cast<uint8_t *>(std::malloc(static_cast<size_t>(n))));
}

// The sample of component k of pixel c in a row, at b bits.
inline uint32_t sample_at(const uint8_t *row, uint64_t index, int b) {
  switch (b) {
    case 8:
      return row[index];
    case 16:
      return (static_cast<uint32_t>(row[index * 2]) << 8) | row[index * 2 + 1];
    default: {
      uint64_t bit = index * static_cast<uint64_t>(b);
      uint32_t byte = row[bit >> 3];
      int shift = 8 - b - static_cast<int>(bit & 7);
      return (byte >> shift) & ((1u << b) - 1);
    }
  }
}

// A pixel of gray, RGB or CMYK components. Each component is held to 0..1 before the
// conversion, so a /Decode range past the unit interval saturates component by component.
void device_rgb(colour_kind kind, const double *v, double *rgb) {
  auto u = [](double x) { return std::clamp(x, 0.0, 1.0); };
  if (kind == colour_kind::rgb) {
    for (int i = 0; i < 3; i++) rgb[i] = u(v[i]);
  } else if (kind == colour_kind::cmyk) {
    double k = u(v[3]);
    for (int i = 0; i < 3; i++) rgb[i] = (1 - u(v[i])) * (1 - k);
  } else {
    rgb[0] = rgb[1] = rgb[2] = u(v[0]);
  }
}

// Size, stencil flag and bits per component. False when there is no image to draw; *unreadable
// is set when there is one, at a depth not read here.
bool read_header(const stream_view &v, image_header *h, bool *unreadable) {
  h->width = int_entry(v, "Width", 0);
  h->height = int_entry(v, "Height", 0);
  if (h->width < 1 || h->width > k_image_max_side || h->height < 1 || h->height > k_image_max_side)
    return false;
  h->stencil = flag_entry(v, "ImageMask");
  h->bits = h->stencil ? 1 : int_entry(v, "BitsPerComponent", 8);
  const int b = h->bits;
  if (b != 1 && b != 2 && b != 4 && b != 8 && b != 16) {
    *unreadable = true;
    return false;
  }
  return true;
}

// The colour space an image names, read as any colour space is; the names of an inline
// image's space are looked up in the resources it is drawn with. False when the image cannot
// be drawn in it: an Indexed space whose table cannot be had. A stencil mask has none.
bool resolve_space(const pdf_doc &doc, const stream_view &v, const image_options &opt,
                   image_header *h, bool *unreadable) {
  if (h->stencil) return true;
  const int32_t p = stream_view_key(v, "ColorSpace");
  if (p < 0) return true;
  h->has_space = true;
  const bool inline_names = v.inline_image && opt.resources;
  h->cs = colour_space_read(&doc, value_at(v, p), inline_names ? opt.resources : nullptr,
                            inline_names ? opt.resources_len : 0);
  if (h->cs.kind != colour_kind::indexed) return true;
  if (!h->cs.palette || h->cs.lookup == lookup_state::missing) return false;
  if (h->cs.lookup == lookup_state::damaged) *unreadable = true;
  return true;
}

// With no colour space given, a data length that matches RGB or gray samples at 8 bits
// decides.
colour_space guessed_space(int bits, uint64_t npix, int32_t len) {
  if (bits != 8) return colour_space_device(colour_kind::gray);
  if (static_cast<uint64_t>(len) == npix * 3) return colour_space_device(colour_kind::rgb);
  if (static_cast<uint64_t>(len) == npix) return colour_space_device(colour_kind::gray);
  return colour_space_device(colour_kind::unknown);
}

// The image rows and columns the drawing reads, when they are fewer than the image's pixels;
// otherwise every pixel is output.
pixel_grid plan_grid(const image_header &h, const image_options &opt, bool want_sampled) {
  pixel_grid g;
  const uint64_t npix = static_cast<uint64_t>(h.width) * static_cast<uint64_t>(h.height);
  // A one-bit image magnified along a side is drawn keeping its strokes, from the full image.
  const bool keeps_ink =
      opt.sample_only && h.bits == 1 && opt.sample_only->magnifies(h.width, h.height);
  if (opt.sample_only && want_sampled && !keeps_ink) {
    const image_box &bx = *opt.sample_only;
    const uint64_t nr = bx.yb > bx.ya ? static_cast<uint64_t>(bx.yb - bx.ya) : 0;
    const uint64_t ncl = bx.xb > bx.xa ? static_cast<uint64_t>(bx.xb - bx.xa) : 0;
    if (nr > 0 && ncl > 0 && nr * ncl < npix) {
      // Turned a quarter, the grid's rows are the device's columns.
      const uint64_t gr = bx.turned ? ncl : nr, gc = bx.turned ? nr : ncl;
      g.rows.resize(gr);
      g.cols.resize(gc);
      for (uint64_t i = 0; i < gr; i++) {
        const long d = (bx.turned ? bx.xa : bx.ya) + static_cast<long>(i);
        g.rows[i] = static_cast<uint32_t>(bx.turned ? bx.col(d, h.height) : bx.row(d, h.height));
      }
      for (uint64_t j = 0; j < gc; j++) {
        const long d = (bx.turned ? bx.ya : bx.xa) + static_cast<long>(j);
        g.cols[j] = static_cast<uint32_t>(bx.turned ? bx.row(d, h.width) : bx.col(d, h.width));
      }
    }
  }
  g.width = g.sampled() ? static_cast<int>(g.cols.size()) : h.width;
  g.height = g.sampled() ? static_cast<int>(g.rows.size()) : h.height;
  return g;
}

// JPEG data, recognised by their start whatever the /Filter says, decoded and resampled to the
// dictionary's size when the frame differs. False when the data are no JPEG or the decoder
// refuses them.
bool convert_jpeg(const sample_data &s, const image_header &h, const pixel_grid &g, uint8_t *o) {
  if (s.len < 4 || s.bytes.get()[0] != 0xFF || s.bytes.get()[1] != 0xD8) return false;
  if (g.sampled()) {
    // The decoder maps the grid onto the frame itself and computes only the samples it takes.
    const jpeg_grid jg{static_cast<uint32_t>(h.width), static_cast<uint32_t>(h.height),
                       g.rows.data(), g.rows.size(), g.cols.data(), g.cols.size()};
    jpeg_result part = jpeg_decode_grid(s.bytes.get(), static_cast<uint64_t>(s.len), jg);
    if (!part.data) return false;
    std::memcpy(o, part.data.get(), static_cast<size_t>(part.len));
    return true;
  }
  jpeg_result decoded = jpeg_decode(s.bytes.get(), static_cast<uint64_t>(s.len));
  const int32_t jw = decoded.width, jh = decoded.height;
  c_ptr<uint8_t> jpx = std::move(decoded.data);
  if (!jpx || jw <= 0 || jh <= 0) return false;
  for (int i = 0; i < g.height; i++) {
    uint64_t jr = std::min<uint64_t>(
        g.row(i) * static_cast<uint64_t>(jh) / static_cast<uint64_t>(h.height),
        static_cast<uint64_t>(jh - 1));
    for (int j = 0; j < g.width; j++, o += 4) {
      uint64_t jc = std::min<uint64_t>(
          g.col(j) * static_cast<uint64_t>(jw) / static_cast<uint64_t>(h.width),
          static_cast<uint64_t>(jw - 1));
      std::memcpy(o, jpx.get() + (jr * static_cast<uint64_t>(jw) + jc) * 4, 4);
    }
  }
  return true;
}

// The /Decode ranges, one pair per component; an Indexed image's range is in index units,
// an L*a*b* image's L in 0..100 (its a* and b* are not painted).
struct decode_ranges {
  double lo[k_colour_max_comp], hi[k_colour_max_comp];
  double maxv;  // the largest sample
  double at(int k, uint32_t s) const { return lo[k] + s * (hi[k] - lo[k]) / maxv; }
};

decode_ranges read_decode(const stream_view &v, const image_header &h) {
  decode_ranges r;
  const int nc = h.cs.ncomp;
  r.maxv = static_cast<double>((1u << h.bits) - 1);
  for (int k = 0; k < nc; k++) {
    r.lo[k] = 0;
    r.hi[k] = h.cs.kind == colour_kind::indexed ? r.maxv : 1;
  }
  if (h.cs.kind == colour_kind::lab) r.hi[0] = 100;
  const int32_t p = stream_view_key(v, "Decode");
  if (p < 0 || v.dict.data[p] != '[') return r;
  double vals[2 * k_colour_max_comp];
  int got = 0;
  for (int32_t q; got < 2 * nc && (q = array_item(v.dict.data, p, v.dict.end, got)) >= 0 &&
                  value_number(value_at(v, q), &vals[got]);)
    got++;
  if (got == 2 * nc)
    for (int k = 0; k < nc; k++) {
      r.lo[k] = vals[2 * k];
      r.hi[k] = vals[2 * k + 1];
    }
  return r;
}

// Rows past the data's end all read from one row of zeros: a short stream claiming a huge
// image costs the rows it has, not the rows it claims. Missing samples read as 0, and the page
// is not judged on what was made up. Returns the first row that reads zeros (the height when
// the data are whole), or -1 when there is no memory for the padding.
int64_t pad_samples(sample_data *s, uint64_t stride, int height, bool *unreadable) {
  const uint64_t need = stride * static_cast<uint64_t>(height);
  const uint64_t len = static_cast<uint64_t>(s->len);
  if (len >= need) return height;
  *unreadable = true;
  const uint64_t zero_row = len / stride + 1;  // the partly filled row comes before
  const uint64_t kept = std::min(need, (zero_row + 1) * stride);
  c_ptr<uint8_t> padded = alloc_bytes(kept);
  if (!padded) return -1;
  std::memcpy(padded.get(), s->bytes.get(), static_cast<size_t>(len));
  std::memset(padded.get() + len, 0, static_cast<size_t>(kept - len));
  s->bytes = std::move(padded);
  return static_cast<int64_t>(zero_row);
}

// The image rows a grid reads, kept as the decoded bytes stream past: each row the grid takes is
// copied out when its bytes go by, and nothing else is held. The rows read exactly as
// pad_samples leaves them: bytes past the data's end are zeros, and rows after the partly
// filled one all read one row of zeros.
class row_window final : public decoded_bytes_sink {
 public:
  bool plan(const pixel_grid &g, uint64_t stride, int height) {
    stride_ = stride;
    height_ = height;
    try {
      slot_.assign(static_cast<size_t>(height), -1);
      int32_t kept = 0;
      for (uint32_t r : g.rows)
        if (r < static_cast<uint32_t>(height) && slot_[r] < 0) slot_[r] = kept++;
      rows_.assign(static_cast<size_t>(kept) * stride, 0);
      zeros_.assign(static_cast<size_t>(stride), 0);
    } catch (const std::bad_alloc &) {
      return false;
    }
    return true;
  }

  bool take(const uint8_t *bytes, uint64_t n) override {
    for (int i = 0; seen_ < 4 && static_cast<uint64_t>(i) < n; i++) head_[seen_++] = bytes[i];
    const uint64_t end = static_cast<uint64_t>(height_) * stride_;
    while (n > 0 && pos_ < end) {
      const uint64_t r = pos_ / stride_, at = pos_ % stride_;
      const uint64_t k = std::min(n, stride_ - at);
      if (slot_[r] >= 0)
        std::memcpy(rows_.data() + static_cast<uint64_t>(slot_[r]) * stride_ + at, bytes, k);
      bytes += k;
      n -= k;
      pos_ += k;
    }
    pos_ += n;
    return true;
  }

  // JPEG data are known by their start whatever the filters say; they take the whole road.
  bool jpeg_start() const { return seen_ >= 4 && head_[0] == 0xFF && head_[1] == 0xD8; }

  // The data's length once decoding ended (the bytes handed over before a failure do not
  // count).
  void set_length(uint64_t len) { len_ = len; }

  // pad_samples's answer: the first row that reads zeros.
  uint64_t zero_row(bool *unreadable) const {
    if (len_ >= static_cast<uint64_t>(height_) * stride_) return static_cast<uint64_t>(height_);
    *unreadable = true;
    return len_ / stride_ + 1;
  }

  const uint8_t *row(uint64_t r, uint64_t zero_row) const {
    if (r >= zero_row || slot_[r] < 0) return zeros_.data();
    return rows_.data() + static_cast<uint64_t>(slot_[r]) * stride_;
  }

 private:
  uint64_t stride_ = 1, pos_ = 0, len_ = 0;
  int height_ = 0;
  std::vector<int32_t> slot_;  // for each image row, its place in rows_, or -1
  std::vector<uint8_t> rows_, zeros_;
  uint8_t head_[4] = {};
  int seen_ = 0;
};

enum class streamed { no, rows, failed };

// The grid's rows of an image whose filters decode in order (none, or a lone fax filter), kept
// in *w as they are decoded: a scan's page of fax rows is never held whole. `no` leaves the
// image to the whole decode: no grid, a colour space that the data's length decides or that
// is not drawn from samples, another chain, or data that start as a JPEG does.
streamed decode_streamed(const pdf_doc &doc, const stream_view &img, image_header &h,
                         const pixel_grid &g, row_window *w, bool *unreadable) {
  if (!g.sampled()) return streamed::no;
  if (!h.has_space && !h.stencil) {
    if (h.bits == 8) return streamed::no;
    h.cs = guessed_space(h.bits, 0, 0);
  }
  if (h.cs.kind == colour_kind::unknown || h.cs.kind == colour_kind::pattern)
    return streamed::no;
  const uint64_t stride = (static_cast<uint64_t>(h.width) * static_cast<uint64_t>(h.cs.ncomp) *
                               static_cast<uint64_t>(h.bits) + 7) / 8;
  if (!w->plan(g, stride, h.height)) return streamed::no;
  int64_t len = 0;
  int status = DECODE_FAILED;
  if (!stream_view_decode_to(&doc, img, *w, &len, &status)) return streamed::no;
  if (status == DECODE_FAILED) return streamed::failed;
  if (w->jpeg_start()) return streamed::no;
  if (status != DECODE_OK) *unreadable = true;
  w->set_length(static_cast<uint64_t>(len));
  return streamed::rows;
}

// One pixel from its decoded components.
void convert_pixel(const image_header &h, const double *v, uint8_t *o) {
  const colour_space &cs = h.cs;
  if (h.stencil) {
    o[0] = o[1] = o[2] = 0;
    o[3] = v[0] < 0.5 ? 255 : 0;  // a sample that decodes to 0 marks
    return;
  }
  double rgb[3];
  switch (cs.kind) {
    case colour_kind::indexed: {
      long idx = std::clamp(std::lround(v[0]), 0L, static_cast<long>(cs.palette->hival));
      std::memcpy(o, cs.palette->pixel[idx], 3);
      o[3] = 255;
      return;
    }
    case colour_kind::gray:
    case colour_kind::rgb:
    case colour_kind::cmyk:
      device_rgb(cs.kind, v, rgb);
      break;
    default: {
      // Tints and L*a*b* are painted as a fill in the same space paints them.
      const color c = colour_of_components(cs.kind, cs.ncomp, v);
      color_get(&c, &rgb[0], &rgb[1], &rgb[2]);
    }
  }
  for (int k = 0; k < 3; k++) o[k] = colour_byte(rgb[k]);
  o[3] = 255;
}

// A one-component pixel of at most 8 bits depends on its sample alone: each of the at most
// 256 sample values is converted once, through the same steps, and pixels are looked up.
struct sample_table {
  uint8_t px[256][4];
  void fill(const image_header &h, const decode_ranges &r) {
    for (uint32_t s = 0; s < (1u << h.bits); s++) {
      double v[4] = {r.at(0, s), 0, 0, 0};
      convert_pixel(h, v, px[s]);
    }
  }
};

// Only the grid's pixels, each through the same steps as the whole image's.
template <class RowAt>
void convert_grid(const image_header &h, const decode_ranges &r, const pixel_grid &g,
                  RowAt &&row_at, uint8_t *o) {
  const int nc = h.cs.ncomp, b = h.bits;
  const bool one_sample = nc == 1 && b <= 8;
  sample_table lut;
  if (one_sample) lut.fill(h, r);
  for (int i = 0; i < g.height; i++) {
    const uint8_t *row = row_at(g.row(i));
    for (int j = 0; j < g.width; j++, o += 4) {
      const uint64_t c = g.col(j);
      if (one_sample) {
        std::memcpy(o, lut.px[sample_at(row, c, b)], 4);
        continue;
      }
      double v[k_colour_max_comp];
      for (int k = 0; k < nc; k++) v[k] = r.at(k, sample_at(row, c * nc + k, b));
      convert_pixel(h, v, o);
    }
  }
}

// Every pixel of a one-component image of at most 8 bits, looked up by its sample.
template <class RowAt>
void convert_by_table(const image_header &h, const decode_ranges &r, RowAt &&row_at, uint8_t *o) {
  const int b = h.bits, W = h.width;
  sample_table lut;
  lut.fill(h, r);
  for (int y = 0; y < h.height; y++) {
    const uint8_t *row = row_at(static_cast<uint64_t>(y));
    if (b == 8) {
      for (int c = 0; c < W; c++, o += 4) std::memcpy(o, lut.px[row[c]], 4);
    } else if (b == 1) {
      // Black-and-white scans: eight pixels per byte, taken from the top bit down.
      int c = 0;
      for (; c + 8 <= W; c += 8) {
        const uint8_t byte = row[c >> 3];
        for (int k = 7; k >= 0; k--, o += 4) std::memcpy(o, lut.px[(byte >> k) & 1], 4);
      }
      for (; c < W; c++, o += 4)
        std::memcpy(o, lut.px[sample_at(row, static_cast<uint64_t>(c), b)], 4);
    } else {
      for (int c = 0; c < W; c++, o += 4)
        std::memcpy(o, lut.px[sample_at(row, static_cast<uint64_t>(c), b)], 4);
    }
  }
}

// Every pixel, its components decoded through their ranges and converted one by one.
template <class RowAt>
void convert_each(const image_header &h, const decode_ranges &r, RowAt &&row_at, uint8_t *o) {
  const int nc = h.cs.ncomp, b = h.bits;
  for (int y = 0; y < h.height; y++) {
    const uint8_t *row = row_at(static_cast<uint64_t>(y));
    for (int c = 0; c < h.width; c++, o += 4) {
      double v[k_colour_max_comp];
      for (int k = 0; k < nc; k++)
        v[k] = r.at(k, sample_at(row, static_cast<uint64_t>(c) * nc + k, b));
      convert_pixel(h, v, o);
    }
  }
}

// The samples of each output pixel, decoded through their ranges and converted to RGBA.
// row_at(r) gives the bytes of image row r.
template <class RowAt>
void convert_samples(const image_header &h, const decode_ranges &r, const pixel_grid &g,
                     RowAt &&row_at, uint8_t *o) {
  if (g.sampled())
    convert_grid(h, r, g, row_at, o);
  else if (h.cs.ncomp == 1 && h.bits <= 8)
    convert_by_table(h, r, row_at, o);
  else
    convert_each(h, r, row_at, o);
}

c_ptr<uint8_t> decode_pixels(const pdf_doc &doc, const stream_view &img, int *out_width,
                             int *out_height, c_ptr<uint8_t> *out_alpha, bool *out_stencil,
                             bool *unreadable, const image_options &opt, bool *out_sampled,
                             const pixel_grid *forced);

// Colour key masking: /Mask [min0 max0 min1 max1 ...], one pair per component in sample values
// before /Decode; a pixel whose every component lies within its pair does not paint.
struct colour_key {
  uint32_t lo[k_colour_max_comp], hi[k_colour_max_comp];
};

// Whether the image names a colour key. An array that is not one pair of numbers per
// component is a mask that cannot be read: *unreadable is set and the image stays opaque.
bool read_colour_key(const stream_view &v, const image_header &h, colour_key *key,
                     bool *unreadable) {
  const int32_t p = stream_view_key(v, "Mask");
  if (h.stencil || p < 0 || v.dict.data[p] != '[') return false;
  const int nc = h.cs.ncomp;
  const double maxv = static_cast<double>((1u << h.bits) - 1);
  for (int k = 0; k < 2 * nc; k++) {
    const int32_t q = array_item(v.dict.data, p, v.dict.end, k);
    double x = 0;
    if (q < 0 || !value_number(value_at(v, q), &x) || !std::isfinite(x)) {
      *unreadable = true;
      return false;
    }
    const uint32_t s = static_cast<uint32_t>(std::lround(std::clamp(x, 0.0, maxv)));
    (k % 2 == 0 ? key->lo : key->hi)[k / 2] = s;
  }
  return true;
}

// The alpha plane a colour key makes over the grid's pixels; sample(i, j, k) gives component k
// of output pixel (i, j). Null when the image names no key or there is no memory for the plane.
template <class SampleAt>
c_ptr<uint8_t> colour_key_plane(const stream_view &v, const image_header &h, const pixel_grid &g,
                                SampleAt &&sample, bool *unreadable) {
  colour_key key;
  if (!read_colour_key(v, h, &key, unreadable)) return nullptr;
  c_ptr<uint8_t> plane = alloc_bytes(g.pixels());
  if (!plane) {
    *unreadable = true;
    return nullptr;
  }
  uint8_t *o = plane.get();
  for (int i = 0; i < g.height; i++)
    for (int j = 0; j < g.width; j++, o++) {
      bool keyed = true;
      for (int k = 0; k < h.cs.ncomp && keyed; k++) {
        const uint32_t s = sample(i, j, k);
        keyed = s >= key.lo[k] && s <= key.hi[k];
      }
      *o = keyed ? 0 : 255;
    }
  return plane;
}

// The colour key over samples read from their rows.
template <class RowAt>
c_ptr<uint8_t> keyed_from_samples(const stream_view &v, const image_header &h,
                                  const pixel_grid &g, RowAt &&row_at, bool *unreadable) {
  const int nc = h.cs.ncomp, b = h.bits;
  auto sample = [&](int i, int j, int k) {
    return sample_at(row_at(g.row(i)), g.col(j) * static_cast<uint64_t>(nc) + k, b);
  };
  return colour_key_plane(v, h, g, sample, unreadable);
}

// The colour key over a JPEG's decoded pixels, which are its samples when it is gray or RGB.
// Other JPEG samples are gone once converted: the key is not applied, and the page is not
// judged on the image.
c_ptr<uint8_t> keyed_from_jpeg(const stream_view &v, const image_header &h, const pixel_grid &g,
                               const uint8_t *px, bool *unreadable) {
  const int nc = h.cs.ncomp;
  if (h.bits != 8 || (h.cs.kind != colour_kind::gray && h.cs.kind != colour_kind::rgb)) {
    colour_key ignored;
    if (read_colour_key(v, h, &ignored, unreadable)) *unreadable = true;
    return nullptr;
  }
  auto sample = [&](int i, int j, int k) {
    const uint64_t p = static_cast<uint64_t>(i) * static_cast<uint64_t>(g.width) + j;
    return static_cast<uint32_t>(px[p * 4 + (nc == 1 ? 0 : k)]);
  };
  return colour_key_plane(v, h, g, sample, unreadable);
}


// The mask's pixels that the image's grid reads, when they are fewer than the mask's own: the
// mask is then converted only there, pixel (i, j) of the result being the mask pixel that
// output pixel (i, j) takes. False leaves the mask to be converted whole.
bool mask_grid(const stream_view &mv, const image_header &h, const pixel_grid &g,
               pixel_grid *out) {
  image_header mh;
  bool ignored = false;
  if (!read_header(mv, &mh, &ignored)) return false;
  const uint64_t mpix = static_cast<uint64_t>(mh.width) * static_cast<uint64_t>(mh.height);
  if (g.pixels() >= mpix) return false;
  try {
    out->rows.resize(static_cast<size_t>(g.height));
    out->cols.resize(static_cast<size_t>(g.width));
  } catch (const std::bad_alloc &) {
    return false;
  }
  for (int i = 0; i < g.height; i++)
    out->rows[static_cast<size_t>(i)] = static_cast<uint32_t>(
        g.row(i) * static_cast<uint64_t>(mh.height) / static_cast<uint64_t>(h.height));
  for (int j = 0; j < g.width; j++)
    out->cols[static_cast<size_t>(j)] = static_cast<uint32_t>(
        g.col(j) * static_cast<uint64_t>(mh.width) / static_cast<uint64_t>(h.width));
  out->width = g.width;
  out->height = g.height;
  return true;
}

// How a mask image's decoded pixel says how much of the image paints: a soft mask by its gray
// level. An explicit stencil mask (/ImageMask true) comes back with the answer in its alpha
// byte, a sample of 1 after its /Decode masking out; any other explicit mask image paints as
// its gray level says, white painting: a one-bit DeviceGray /Mask paints where its samples are
// 1, as viewers draw it.
enum class mask_kind { soft, explicit_mask };

uint8_t mask_value(mask_kind kind, bool stencil, const uint8_t *px) {
  return kind == mask_kind::explicit_mask && stencil ? px[3] : px[0];
}

// A mask is an image of its own: decoded as its dictionary says, at its own size and within
// the same bounds, then sampled at each pixel of this one over the same unit square,
// converting only the mask pixels that are read when they are fewer. Null when the mask cannot
// be had, and then *unreadable is set.
c_ptr<uint8_t> mask_plane(const pdf_doc &doc, const stream_view &mv, mask_kind kind,
                          const image_header &h, const pixel_grid &g, bool *unreadable) {
  image_options mopt;
  mopt.no_smask = true;
  int mw = 0, mh = 0;
  bool mst = false, mun = false;
  c_ptr<uint8_t> mask_alpha;
  pixel_grid mg;
  const bool on_grid = mask_grid(mv, h, g, &mg);
  c_ptr<uint8_t> mask = decode_pixels(doc, mv, &mw, &mh, &mask_alpha, &mst, &mun, mopt, nullptr,
                                      on_grid ? &mg : nullptr);
  if (!mask || mun) *unreadable = true;
  c_ptr<uint8_t> plane = mask ? alloc_bytes(g.pixels()) : nullptr;
  if (!plane) {
    *unreadable = true;
    return nullptr;
  }
  if (on_grid) {
    for (uint64_t p = 0; p < g.pixels(); p++)
      plane.get()[p] = mask_value(kind, mst, mask.get() + p * 4);
    return plane;
  }
  for (int i = 0; i < g.height; i++) {
    uint64_t mr = g.row(i) * static_cast<uint64_t>(mh) / static_cast<uint64_t>(h.height);
    for (int j = 0; j < g.width; j++) {
      uint64_t mc = g.col(j) * static_cast<uint64_t>(mw) / static_cast<uint64_t>(h.width);
      plane.get()[static_cast<uint64_t>(i) * g.width + j] =
          mask_value(kind, mst, mask.get() + (mr * static_cast<uint64_t>(mw) + mc) * 4);
    }
  }
  return plane;
}

// A mask that cannot be had leaves the image opaque, and the page unreadable: drawn opaque, an
// image would cover what its mask lets through, and a page drawn so is not judged blank.
// Returns whether the image names a soft mask, which then decides alone: /SMask overrides
// /Mask.
bool apply_soft_mask(const pdf_doc &doc, const stream_view &v, const image_header &h,
                     const pixel_grid &g, c_ptr<uint8_t> *out_alpha, bool *unreadable) {
  const int32_t sp = stream_view_key(v, "SMask");
  if (sp < 0) return false;
  const pdf_obj *mo = obj_find(doc.objs, value_ref(value_at(v, sp)));
  if (!mo || mo->num == v.num) return false;
  stream_view mv;
  if (!stream_view_of(doc, *mo, &mv)) {
    *unreadable = true;
    return true;
  }
  c_ptr<uint8_t> plane = mask_plane(doc, mv, mask_kind::soft, h, g, unreadable);
  if (plane) *out_alpha = std::move(plane);
  return true;
}

// An explicit mask given as a stream: a stencil mask image whose samples of 1 keep the image
// from painting, or another image whose dark samples do. A reference to an object that is not there is a
// mask that cannot be had, not the absence of one: the image stays opaque and the page is not
// judged on it.
void apply_explicit_mask(const pdf_doc &doc, const stream_view &v, const image_header &h,
                         const pixel_grid &g, c_ptr<uint8_t> *out_alpha, bool *unreadable) {
  const int32_t mp = stream_view_key(v, "Mask");
  if (mp < 0 || v.dict.data[mp] == '[' || value_ref(value_at(v, mp)) <= 0) return;
  const pdf_obj *mo = obj_find(doc.objs, value_ref(value_at(v, mp)));
  stream_view mv;
  if (!mo || mo->num == v.num || !stream_view_of(doc, *mo, &mv)) {
    *unreadable = true;
    return;
  }
  c_ptr<uint8_t> plane = mask_plane(doc, mv, mask_kind::explicit_mask, h, g, unreadable);
  if (plane) *out_alpha = std::move(plane);
}

// decode_image, or with `forced` the pixels of that grid whatever the options say.
c_ptr<uint8_t> decode_pixels(const pdf_doc &doc, const stream_view &img, int *out_width,
                             int *out_height, c_ptr<uint8_t> *out_alpha, bool *out_stencil,
                             bool *unreadable, const image_options &opt, bool *out_sampled,
                             const pixel_grid *forced) {
  bool dummy = false;
  if (!unreadable) unreadable = &dummy;
  if (out_sampled) *out_sampled = false;
  if (out_alpha) out_alpha->reset();
  if (out_stencil) *out_stencil = false;
  image_header h;
  if (!read_header(img, &h, unreadable)) return nullptr;
  if (opt.one_bit) *opt.one_bit = h.bits == 1;
  if (!resolve_space(doc, img, opt, &h, unreadable)) {
    *unreadable = true;
    return nullptr;
  }
  const uint64_t npix = static_cast<uint64_t>(h.width) * static_cast<uint64_t>(h.height);
  const pixel_grid planned = forced ? pixel_grid{} : plan_grid(h, opt, out_sampled != nullptr);
  const pixel_grid &g = forced ? *forced : planned;
  c_ptr<uint8_t> out;
  c_ptr<uint8_t> keyed;  // the colour key's plane, made while the samples are at hand
  auto finish = [&](bool with_mask) {
    if (with_mask && !opt.no_smask && !h.stencil && out_alpha &&
        !apply_soft_mask(doc, img, h, g, out_alpha, unreadable)) {
      if (keyed)
        *out_alpha = std::move(keyed);
      else
        apply_explicit_mask(doc, img, h, g, out_alpha, unreadable);
    }
    *out_width = g.width;
    *out_height = g.height;
    if (out_sampled) *out_sampled = g.sampled();
    return std::move(out);
  };
  // A grid sized to a mask is a choice of the caller's: the mask is refused at the size it
  // would be refused at whole.
  const bool too_large = npix > k_image_max_full_pixels && (!g.sampled() || forced);
  row_window window;
  switch (too_large ? streamed::no : decode_streamed(doc, img, h, g, &window, unreadable)) {
    case streamed::failed:
      *unreadable = true;
      return nullptr;
    case streamed::rows: {
      if (opt.source_pixels) *opt.source_pixels = npix;
      out = alloc_bytes(g.pixels() * 4);
      if (!out) {
        *unreadable = true;
        return nullptr;
      }
      const uint64_t zero_row = window.zero_row(unreadable);
      auto row_at = [&](uint64_t r) { return window.row(r, zero_row); };
      convert_samples(h, read_decode(img, h), g, row_at, out.get());
      if (out_alpha && !opt.no_smask) keyed = keyed_from_samples(img, h, g, row_at, unreadable);
      if (out_stencil) *out_stencil = h.stencil;
      return finish(true);
    }
    case streamed::no:
      break;
  }

  sample_data s;
  s.bytes = stream_view_decode(&doc, img, &s.len, &s.status);
  if (!s.bytes) {
    *unreadable = true;
    return nullptr;
  }
  if (opt.source_pixels) *opt.source_pixels = npix;
  // Converted whole, an image takes four bytes a pixel: beyond this many pixels (a soft mask
  // the size of a wall, say) it is not had, and the page is not judged without it.
  if (too_large) {
    *unreadable = true;
    return nullptr;
  }
  out = alloc_bytes(g.pixels() * 4);
  if (!out) {
    *unreadable = true;
    return nullptr;
  }

  // Data the JPEG decoder refuses are read as plain samples below, and the page is not judged
  // on them.
  const bool jpeg = s.len >= 4 && s.bytes.get()[0] == 0xFF && s.bytes.get()[1] == 0xD8;
  if (jpeg && convert_jpeg(s, h, g, out.get())) {
    if (out_alpha && !opt.no_smask) keyed = keyed_from_jpeg(img, h, g, out.get(), unreadable);
    return finish(true);
  }
  if (jpeg || s.status != DECODE_OK) *unreadable = true;

  if (!h.has_space && !h.stencil) h.cs = guessed_space(h.bits, npix, s.len);
  if (h.cs.kind == colour_kind::unknown || h.cs.kind == colour_kind::pattern) {
    *unreadable = true;
    std::memset(out.get(), 255, static_cast<size_t>(g.pixels() * 4));
    return finish(false);
  }
  const uint64_t stride = (static_cast<uint64_t>(h.width) * static_cast<uint64_t>(h.cs.ncomp) *
                               static_cast<uint64_t>(h.bits) + 7) / 8;
  const int64_t zero_row = pad_samples(&s, stride, h.height, unreadable);
  if (zero_row < 0) return nullptr;
  auto row_at = [&](uint64_t r) {
    return s.bytes.get() + stride * std::min(r, static_cast<uint64_t>(zero_row));
  };
  convert_samples(h, read_decode(img, h), g, row_at, out.get());
  if (out_alpha && !opt.no_smask) keyed = keyed_from_samples(img, h, g, row_at, unreadable);
  if (out_stencil) *out_stencil = h.stencil;
  return finish(true);
}

}  // namespace

c_ptr<uint8_t> decode_image(const pdf_doc &doc, const stream_view &img, int *out_width,
                            int *out_height, c_ptr<uint8_t> *out_alpha, bool *out_stencil,
                            bool *unreadable, const image_options &opt, bool *out_sampled) {
  return decode_pixels(doc, img, out_width, out_height, out_alpha, out_stencil, unreadable, opt,
                       out_sampled, nullptr);
}

c_ptr<uint8_t> decode_image(const pdf_doc &doc, const pdf_obj &img, int *out_width,
                            int *out_height, c_ptr<uint8_t> *out_alpha, bool *out_stencil,
                            bool *unreadable, const image_options &opt, bool *out_sampled) {
  stream_view v;
  if (!stream_view_of(doc, img, &v)) {
    if (out_sampled) *out_sampled = false;
    if (out_alpha) out_alpha->reset();
    if (out_stencil) *out_stencil = false;
    return nullptr;
  }
  return decode_image(doc, v, out_width, out_height, out_alpha, out_stencil, unreadable, opt,
                      out_sampled);
}
