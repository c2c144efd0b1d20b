// Generic region decoding with arithmetic coding (T.88 6.2.5) and generic refinement region
// decoding (6.3.5). The generic decoder keeps each template's neighbourhood in three small
// shift registers fed a byte of the rows above at a time, which is where a scanned page's
// time goes; refinement, used on symbols and the odd page, reads its pixels one by one.

#include "jbig2_generic.h"

#include <algorithm>
#include <cstring>

namespace jbig2 {

namespace {

// Per template: the width of the window kept of the row two above, of the row above and of
// the current row, how far each window reaches right of the pixel being decoded, where each
// window sits in the context, and the context that codes SLTP (6.2.5.7).
struct template_shape {
  int w2, lead2, shift2;  // w2 0: the template does not reach two rows up
  int w1, lead1, shift1;
  int w0;
  uint32_t sltp;
  int at_count;
  int at_bit[4];  // where the adaptive pixels sit in the context
  int16_t at_x[4], at_y[4];  // their nominal places, which the windows already hold
};

// The context bits, lowest first, follow the numbering of the templates' figures: the
// current row from x-1 leftwards, then the row above from its rightmost pixel leftwards (the
// first adaptive pixel at its right end), then the row two above likewise.
constexpr template_shape s_shapes[4] = {
    {5, 2, 11, 7, 3, 4, 4, 0x9B25, 4, {4, 10, 11, 15}, {3, -3, 2, -2}, {-1, -1, -2, -2}},
    {4, 2, 9, 6, 3, 3, 3, 0x0795, 1, {3}, {3}, {-1}},
    {3, 1, 7, 5, 2, 2, 2, 0x00E5, 1, {2}, {2}, {-1}},
    {0, 0, 0, 6, 2, 4, 4, 0x0195, 1, {4}, {2}, {-1}},
};

inline uint32_t row_byte(const uint8_t *r, int32_t k, int32_t stride) {
  return k < stride ? r[k] : 0;
}

}  // namespace

uint32_t generic_context_count(int template_id) {
  return template_id == 0 ? 65536u : template_id == 1 ? 8192u : 1024u;
}

namespace {

// The rows of one region, for one template and for nominal or moved adaptive pixels, with or
// without a skip bitmap: each a separate loop, so that the pixel loop holds no test that is
// the same for the whole region. The decoder runs in a local copy, which the compiler can
// keep in registers while contexts are written.
template <int T, bool Nominal, bool Skip>
bool decode_rows(const generic_params &p, mq_decoder &shared, mq_context *ctx, bitmap &img,
                 const bitmap *skip) {
  constexpr template_shape s = s_shapes[T];
  constexpr uint32_t m2 = (uint32_t(1) << s.w2) - 1, m1 = (uint32_t(1) << s.w1) - 1,
                     m0 = (uint32_t(1) << s.w0) - 1;
  uint32_t at_clear = 0;
  for (int i = 0; i < s.at_count; i++) at_clear |= uint32_t(1) << s.at_bit[i];
  const int32_t w = img.width(), h = img.height(), stride = img.stride();
  mq_decoder mq = shared;
  int ltp = 0;
  for (int32_t y = 0; y < h; y++) {
    // Data long run out leave the rest of the region unknown, not white.
    if (mq.exhausted()) {
      shared = mq;
      return false;
    }
    uint8_t *cur = img.row(y);
    if (p.tpgdon) {
      ltp ^= mq.decode(ctx[s.sltp]);
      if (ltp) {
        // A typical row repeats the one above (the first row repeats a white one).
        if (y > 0)
          std::memcpy(cur, img.row(y - 1), static_cast<size_t>(stride));
        else
          std::memset(cur, 0, static_cast<size_t>(stride));
        continue;
      }
    }
    std::memset(cur, 0, static_cast<size_t>(stride));
    const uint8_t *r1 = y >= 1 ? img.row(y - 1) : nullptr;
    const uint8_t *r2 = y >= 2 ? img.row(y - 2) : nullptr;
    const uint8_t *sk = Skip ? skip->row(y) : nullptr;
    // The windows at x = 0: pixels left of the row are 0, those from 0 to the lead come
    // from the row's first byte.
    uint32_t c2 = r2 && s.w2 ? (row_byte(r2, 0, stride) >> (7 - s.lead2)) & m2 : 0;
    uint32_t c1 = r1 ? (row_byte(r1, 0, stride) >> (7 - s.lead1)) & m1 : 0;
    uint32_t c0 = 0;
    for (int32_t k = 0; k < stride; k++) {
      // A row may be millions of pixels wide: the fill is looked for within it too.
      if ((k & 1023) == 1023 && mq.exhausted()) {
        shared = mq;
        return false;
      }
      // Pixel 8k + i of a row above sits at bit 15 - i of these.
      const uint32_t w1 = r1 ? (row_byte(r1, k, stride) << 8) | row_byte(r1, k + 1, stride) : 0;
      const uint32_t w2 =
          r2 && s.w2 ? (row_byte(r2, k, stride) << 8) | row_byte(r2, k + 1, stride) : 0;
      const int32_t xend = std::min<int32_t>(8, w - 8 * k);
      uint32_t out = 0;
      for (int32_t j = 0; j < xend; j++) {
        int d;
        if (Skip && ((sk[k] >> (7 - j)) & 1)) {
          d = 0;
        } else {
          uint32_t c = (c2 << s.shift2) | (c1 << s.shift1) | c0;
          if (!Nominal) {
            const int64_t x = 8 * int64_t(k) + j;
            c &= ~at_clear;
            for (int i = 0; i < s.at_count; i++)
              c |= static_cast<uint32_t>(img.get(x + p.at_x[i], int64_t(y) + p.at_y[i]))
                   << s.at_bit[i];
          }
          d = mq.decode(ctx[c]);
          // An adaptive pixel may lie left in this row: it must be there when it is read.
          if (!Nominal && d) cur[k] |= static_cast<uint8_t>(0x80u >> j);
        }
        out = (out << 1) | static_cast<uint32_t>(d);
        c0 = ((c0 << 1) | static_cast<uint32_t>(d)) & m0;
        c1 = ((c1 << 1) | ((w1 >> (14 - j - s.lead1)) & 1)) & m1;
        if (s.w2) c2 = ((c2 << 1) | ((w2 >> (14 - j - s.lead2)) & 1)) & m2;
      }
      cur[k] = static_cast<uint8_t>(out << (8 - xend));
    }
  }
  shared = mq;
  return true;
}

template <int T>
bool decode_template(const generic_params &p, bool nominal, mq_decoder &mq, mq_context *ctx,
                     bitmap &img, const bitmap *skip) {
  if (nominal && !skip) return decode_rows<T, true, false>(p, mq, ctx, img, skip);
  if (nominal) return decode_rows<T, true, true>(p, mq, ctx, img, skip);
  if (!skip) return decode_rows<T, false, false>(p, mq, ctx, img, skip);
  return decode_rows<T, false, true>(p, mq, ctx, img, skip);
}

}  // namespace

bool decode_generic(const generic_params &p, mq_decoder &mq, mq_contexts &cx, bitmap *out,
                    budget *b) {
  if (p.template_id < 0 || p.template_id > 3) return false;
  if (cx.size() < generic_context_count(p.template_id)) return false;
  bitmap &img = *out;
  if (img.empty()) return true;
  if (!b->take_work(static_cast<uint64_t>(img.width()) * static_cast<uint64_t>(img.height())))
    return false;
  const template_shape &s = s_shapes[p.template_id];
  bool nominal = true;
  for (int i = 0; i < s.at_count; i++)
    if (p.at_x[i] != s.at_x[i] || p.at_y[i] != s.at_y[i]) nominal = false;
  const bitmap *skip = p.skip;
  if (skip && (skip->width() < img.width() || skip->height() < img.height())) skip = nullptr;
  bool ok;
  switch (p.template_id) {
    case 0:
      ok = decode_template<0>(p, nominal, mq, cx.get(), img, skip);
      break;
    case 1:
      ok = decode_template<1>(p, nominal, mq, cx.get(), img, skip);
      break;
    case 2:
      ok = decode_template<2>(p, nominal, mq, cx.get(), img, skip);
      break;
    default:
      ok = decode_template<3>(p, nominal, mq, cx.get(), img, skip);
      break;
  }
  img.clear_pad();
  return ok;
}

uint32_t refine_context_count(int template_id) { return template_id == 0 ? 8192u : 1024u; }

namespace {

// The refinement context of pixel (x, y): pixels of the region being decoded and of the
// reference around (x - dx, y - dy), numbered as the templates' figures number them.
inline uint32_t refine_context(const refine_params &p, const bitmap &img, int64_t x, int64_t y) {
  const bitmap &r = *p.reference;
  const int64_t rx = x - p.dx, ry = y - p.dy;
  if (p.template_id == 0) {
    return static_cast<uint32_t>(img.get(x - 1, y)) | (img.get(x + 1, y - 1) << 1) |
           (img.get(x, y - 1) << 2) | (img.get(x + p.at_x[0], y + p.at_y[0]) << 3) |
           (r.get(rx + 1, ry + 1) << 4) | (r.get(rx, ry + 1) << 5) |
           (r.get(rx - 1, ry + 1) << 6) | (r.get(rx + 1, ry) << 7) | (r.get(rx, ry) << 8) |
           (r.get(rx - 1, ry) << 9) | (r.get(rx + 1, ry - 1) << 10) |
           (r.get(rx, ry - 1) << 11) | (r.get(rx + p.at_x[1], ry + p.at_y[1]) << 12);
  }
  return static_cast<uint32_t>(img.get(x - 1, y)) | (img.get(x + 1, y - 1) << 1) |
         (img.get(x, y - 1) << 2) | (img.get(x - 1, y - 1) << 3) |
         (r.get(rx + 1, ry + 1) << 4) | (r.get(rx, ry + 1) << 5) | (r.get(rx + 1, ry) << 6) |
         (r.get(rx, ry) << 7) | (r.get(rx - 1, ry) << 8) | (r.get(rx, ry - 1) << 9);
}

// Typical prediction: a pixel whose reference neighbourhood is all one colour takes it
// without being coded. -1 when the neighbourhood is mixed.
inline int typical_pixel(const bitmap &r, int64_t rx, int64_t ry) {
  const int v = r.get(rx, ry);
  for (int64_t yy = ry - 1; yy <= ry + 1; yy++)
    for (int64_t xx = rx - 1; xx <= rx + 1; xx++)
      if (r.get(xx, yy) != v) return -1;
  return v;
}

}  // namespace

bool decode_refine(const refine_params &p, mq_decoder &mq, mq_contexts &cx, bitmap *out,
                   budget *b) {
  if (p.template_id < 0 || p.template_id > 1 || !p.reference) return false;
  if (cx.size() < refine_context_count(p.template_id)) return false;
  bitmap &img = *out;
  const int32_t w = img.width(), h = img.height();
  if (img.empty()) return true;
  if (!b->take_work(static_cast<uint64_t>(w) * static_cast<uint64_t>(h))) return false;
  img.fill(0);
  mq_context *ctx = cx.get();
  // SLTP is coded in the context of a neighbourhood whose only black pixel is the reference's
  // centre: the format writes it 0x0010 and 0x0008 in its own order of the template's
  // pixels, which is the centre's place there; here the centre is bit 8 or bit 7.
  const uint32_t sltp = p.template_id == 0 ? 0x0100 : 0x0080;
  int ltp = 0;
  for (int32_t y = 0; y < h; y++) {
    if (mq.exhausted()) return false;
    if (p.tpgron) ltp ^= mq.decode(ctx[sltp]);
    for (int32_t x = 0; x < w; x++) {
      if ((x & 8191) == 8191 && mq.exhausted()) return false;
      int d = -1;
      if (ltp) d = typical_pixel(*p.reference, int64_t(x) - p.dx, int64_t(y) - p.dy);
      if (d < 0) d = mq.decode(ctx[refine_context(p, img, x, y)]);
      if (d) img.set(x, y, 1);
    }
  }
  return true;
}

}  // namespace jbig2
