// The JBIG2 writer for tests: the MQ encoder mirrors the decoder's procedures step for step,
// and every region coder forms its contexts from the same pixels, in the same bit order, as the
// decoder does, so that what is written here reads back only through a correct decoder.
#include "support/jbig2_writer.h"

#include <algorithm>
#include <cstdlib>

namespace jb2w {

namespace {

// Table E.1: Qe, the next index after an MPS and after an LPS, and whether an LPS swaps the
// MPS.
struct qe_row {
  uint16_t qe;
  uint8_t nmps, nlps, sw;
};
constexpr qe_row kQe[47] = {
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},
    {0x0521, 5, 29, 0},  {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},
    {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0}, {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0},
    {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1}, {0x5401, 16, 14, 0},
    {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0},
    {0x1C01, 25, 22, 0}, {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0},
    {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0}, {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0},
    {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0}, {0x02A1, 36, 33, 0},
    {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0},
    {0x0005, 45, 42, 0}, {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
};

int32_t floor_div(int32_t a, int32_t b) {
  int32_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

int ceil_log2(uint32_t n) {
  int k = 0;
  while ((uint64_t(1) << k) < n) ++k;
  return k;
}

}  // namespace

// ---- Bitmaps

bitmap random_bitmap(int32_t w, int32_t h, uint32_t seed, double density) {
  bitmap b(w, h);
  uint64_t s = seed * 0x9E3779B97F4A7C15ull + 1;
  const uint32_t cut = uint32_t(density * 4294967295.0);
  for (auto &p : b.px) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    p = uint32_t(s >> 32) < cut ? 1 : 0;
  }
  return b;
}

bitmap pattern_bitmap(int32_t w, int32_t h, int kind) {
  bitmap b(w, h);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      int v = 0;
      switch (kind % 4) {
        case 0: v = ((x / 3) + (y / 5)) % 2; break;                        // checks
        case 1: v = (y / 4) % 3 == 0 ? (x * 7 / 5) % 2 : 0; break;         // stripes, blank rows
        case 2: v = x > w / 4 && x < 3 * w / 4 && y > h / 3 && y < 2 * h / 3; break;  // box
        default: v = ((x * x + y * 3) % 11) < 4; break;
      }
      b.set(x, y, v);
    }
  }
  return b;
}

bitmap from_rows(const std::vector<std::string> &rows) {
  int32_t w = 0;
  for (const auto &r : rows) w = std::max<int32_t>(w, int32_t(r.size()));
  bitmap b(w, int32_t(rows.size()));
  for (size_t y = 0; y < rows.size(); ++y)
    for (size_t x = 0; x < rows[y].size(); ++x)
      b.set(int32_t(x), int32_t(y), rows[y][x] == '#' || rows[y][x] == 'X');
  return b;
}

std::vector<uint8_t> pack(const bitmap &b) {
  const size_t stride = (size_t(b.w) + 7) / 8;
  std::vector<uint8_t> out(stride * size_t(b.h));
  for (int32_t y = 0; y < b.h; ++y)
    for (int32_t x = 0; x < b.w; ++x)
      if (b.get(x, y)) out[size_t(y) * stride + size_t(x) / 8] |= uint8_t(0x80u >> (x & 7));
  return out;
}

void compose(bitmap *dst, const bitmap &src, int32_t x0, int32_t y0, int op) {
  for (int32_t y = 0; y < src.h; ++y) {
    for (int32_t x = 0; x < src.w; ++x) {
      const int32_t dx = x0 + x, dy = y0 + y;
      if (dx < 0 || dy < 0 || dx >= dst->w || dy >= dst->h) continue;
      const int s = src.get(x, y), d = dst->get(dx, dy);
      int v = 0;
      switch (op) {
        case 0: v = d | s; break;
        case 1: v = d & s; break;
        case 2: v = d ^ s; break;
        case 3: v = !(d ^ s); break;
        default: v = s; break;
      }
      dst->set(dx, dy, v);
    }
  }
}

bitmap crop(const bitmap &b, int32_t x0, int32_t y0, int32_t w, int32_t h) {
  bitmap out(w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) out.set(x, y, b.get(x0 + x, y0 + y));
  return out;
}

// ---- The MQ encoder: INITENC, CODEMPS / CODELPS, RENORME, BYTEOUT and FLUSH.

mq_encoder::mq_encoder() : out_(1, 0) {}

void mq_encoder::encode(mq_context &cx, int bit) {
  const qe_row &r = kQe[cx.index];
  const uint32_t qe = r.qe;
  a_ -= qe;
  if (bit == cx.mps) {
    if ((a_ & 0x8000) == 0) {
      if (a_ < qe) a_ = qe;
      else c_ += qe;
      cx.index = r.nmps;
      renorm();
    } else {
      c_ += qe;
    }
  } else {
    if (a_ < qe) c_ += qe;
    else a_ = qe;
    if (r.sw) cx.mps = uint8_t(1 - cx.mps);
    cx.index = r.nlps;
    renorm();
  }
}

void mq_encoder::renorm() {
  do {
    a_ <<= 1;
    c_ <<= 1;
    if (--ct_ == 0) byte_out();
  } while ((a_ & 0x8000) == 0);
}

void mq_encoder::byte_out() {
  if (out_.back() == 0xFF) {
    out_.push_back(uint8_t(c_ >> 20));
    c_ &= 0xFFFFF;
    ct_ = 7;
    return;
  }
  if (c_ < 0x8000000) {
    out_.push_back(uint8_t(c_ >> 19));
    c_ &= 0x7FFFF;
    ct_ = 8;
    return;
  }
  ++out_.back();
  if (out_.back() == 0xFF) {
    c_ &= 0x7FFFFFF;
    out_.push_back(uint8_t(c_ >> 20));
    c_ &= 0xFFFFF;
    ct_ = 7;
  } else {
    out_.push_back(uint8_t(c_ >> 19));
    c_ &= 0x7FFFF;
    ct_ = 8;
  }
}

std::vector<uint8_t> mq_encoder::finish() {
  // SETBITS: as many 1 bits in C as the interval allows, so that the decoder's 0xFF fill
  // past the end reads inside it.
  const uint32_t temp = c_ + a_;
  c_ |= 0xFFFF;
  if (c_ >= temp) c_ -= 0x8000;
  c_ <<= ct_;
  byte_out();
  c_ <<= ct_;
  byte_out();
  std::vector<uint8_t> data(out_.begin() + 1, out_.end());
  if (!data.empty() && data.back() == 0xFF) data.pop_back();
  data.push_back(0xFF);
  data.push_back(0xAC);
  return data;
}

// ---- Integer encoders

namespace {

void int_bit(mq_encoder &mq, contexts &cx, uint32_t *prev, int bit) {
  mq.encode(cx[*prev], bit);
  *prev = *prev < 256 ? ((*prev << 1) | uint32_t(bit))
                      : ((((*prev << 1) | uint32_t(bit)) & 511) | 256);
}

void int_bits(mq_encoder &mq, contexts &cx, uint32_t *prev, uint32_t v, int n) {
  for (int i = n - 1; i >= 0; --i) int_bit(mq, cx, prev, int((v >> i) & 1));
}

// Table A.1: the prefix of each magnitude range and the bits after it.
void int_code(mq_encoder &mq, contexts &cx, int sign, uint32_t mag) {
  uint32_t prev = 1;
  int_bit(mq, cx, &prev, sign);
  struct range {
    uint32_t low;
    uint32_t prefix;
    int prefix_len;
    int bits;
  };
  static constexpr range kRanges[] = {{0, 0, 1, 2},     {4, 2, 2, 4},     {20, 6, 3, 6},
                                      {84, 14, 4, 8},   {340, 30, 5, 12}, {4436, 31, 5, 32}};
  for (size_t i = 0; i < 6; ++i) {
    const range &r = kRanges[i];
    const bool last = i == 5;
    if (last || mag < kRanges[i + 1].low) {
      int_bits(mq, cx, &prev, r.prefix, r.prefix_len);
      int_bits(mq, cx, &prev, mag - r.low, r.bits);
      return;
    }
  }
}

}  // namespace

void int_encoder::encode(mq_encoder &mq, int32_t v) {
  if (v < 0) int_code(mq, cx, 1, uint32_t(-int64_t(v)));
  else int_code(mq, cx, 0, uint32_t(v));
}

void int_encoder::encode_oob(mq_encoder &mq) { int_code(mq, cx, 1, 0); }

void id_encoder::encode(mq_encoder &mq, uint32_t id) {
  uint32_t prev = 1;
  for (int i = len - 1; i >= 0; --i) {
    const int bit = int((id >> i) & 1);
    mq.encode(cx[prev], bit);
    prev = (prev << 1) | uint32_t(bit);
  }
}

// ---- Generic regions

size_t generic_context_count(int t) { return t == 0 ? 65536 : t == 1 ? 8192 : 1024; }

namespace {

uint32_t generic_context(const bitmap &b, int32_t x, int32_t y, const generic_options &o) {
  auto p = [&](int32_t dx, int32_t dy) { return uint32_t(b.get(x + dx, y + dy)); };
  auto at = [&](int i) { return p(o.at_x[i], o.at_y[i]); };
  uint32_t c = 0;
  switch (o.template_id) {
    case 0:
      c = p(-1, 0) | p(-2, 0) << 1 | p(-3, 0) << 2 | p(-4, 0) << 3 | at(0) << 4 |
          p(2, -1) << 5 | p(1, -1) << 6 | p(0, -1) << 7 | p(-1, -1) << 8 | p(-2, -1) << 9 |
          at(1) << 10 | at(2) << 11 | p(1, -2) << 12 | p(0, -2) << 13 | p(-1, -2) << 14 |
          at(3) << 15;
      break;
    case 1:
      c = p(-1, 0) | p(-2, 0) << 1 | p(-3, 0) << 2 | at(0) << 3 | p(2, -1) << 4 |
          p(1, -1) << 5 | p(0, -1) << 6 | p(-1, -1) << 7 | p(-2, -1) << 8 | p(2, -2) << 9 |
          p(1, -2) << 10 | p(0, -2) << 11 | p(-1, -2) << 12;
      break;
    case 2:
      c = p(-1, 0) | p(-2, 0) << 1 | at(0) << 2 | p(1, -1) << 3 | p(0, -1) << 4 |
          p(-1, -1) << 5 | p(-2, -1) << 6 | p(1, -2) << 7 | p(0, -2) << 8 | p(-1, -2) << 9;
      break;
    default:
      c = p(-1, 0) | p(-2, 0) << 1 | p(-3, 0) << 2 | p(-4, 0) << 3 | at(0) << 4 |
          p(1, -1) << 5 | p(0, -1) << 6 | p(-1, -1) << 7 | p(-2, -1) << 8 | p(-3, -1) << 9;
      break;
  }
  return c;
}

// The pseudo-pixel contexts of typical prediction (SLTP), templates 0 to 3.
constexpr uint32_t kSltp[4] = {0x9B25, 0x0795, 0x00E5, 0x0195};

bool same_row(const bitmap &b, int32_t y) {
  for (int32_t x = 0; x < b.w; ++x)
    if (b.get(x, y) != b.get(x, y - 1)) return false;
  return true;
}

}  // namespace

void encode_generic(mq_encoder &mq, contexts &cx, const bitmap &src, const generic_options &o,
                    const bitmap *skip) {
  bitmap b = src;
  if (skip)
    for (size_t i = 0; i < b.px.size(); ++i)
      if (skip->px[i]) b.px[i] = 0;
  int ltp = 0;
  for (int32_t y = 0; y < b.h; ++y) {
    if (o.tpgdon) {
      const int typical = same_row(b, y) ? 1 : 0;
      mq.encode(cx[kSltp[o.template_id]], typical ^ ltp);
      ltp = typical;
      if (typical) continue;
    }
    for (int32_t x = 0; x < b.w; ++x) {
      if (skip && skip->get(x, y)) continue;
      mq.encode(cx[generic_context(b, x, y, o)], b.get(x, y));
    }
  }
}

std::vector<uint8_t> generic_data(const bitmap &b, const generic_options &o) {
  mq_encoder mq;
  contexts cx(generic_context_count(o.template_id));
  encode_generic(mq, cx, b, o);
  return mq.finish();
}

// ---- Refinement

size_t refine_context_count(int t) { return t == 0 ? 8192 : 1024; }

namespace {

// The reference pixel at (x - dx + ox, y - dy + oy), offsets at the ends of int32 included.
int ref_pixel(const bitmap &ref, int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t ox,
              int32_t oy) {
  const int64_t rx = int64_t(x) - dx + ox, ry = int64_t(y) - dy + oy;
  if (rx < 0 || ry < 0 || rx >= ref.w || ry >= ref.h) return 0;
  return ref.get(int32_t(rx), int32_t(ry));
}

uint32_t refine_context(const bitmap &cur, const bitmap &ref, int32_t x, int32_t y, int32_t dx,
                        int32_t dy, const refine_options &o) {
  auto c = [&](int32_t ox, int32_t oy) { return uint32_t(cur.get(x + ox, y + oy)); };
  auto r = [&](int32_t ox, int32_t oy) { return uint32_t(ref_pixel(ref, x, y, dx, dy, ox, oy)); };
  if (o.template_id == 0) {
    return c(-1, 0) | c(1, -1) << 1 | c(0, -1) << 2 | c(o.at_x[0], o.at_y[0]) << 3 |
           r(1, 1) << 4 | r(0, 1) << 5 | r(-1, 1) << 6 | r(1, 0) << 7 | r(0, 0) << 8 |
           r(-1, 0) << 9 | r(1, -1) << 10 | r(0, -1) << 11 | r(o.at_x[1], o.at_y[1]) << 12;
  }
  return c(-1, 0) | c(1, -1) << 1 | c(0, -1) << 2 | c(-1, -1) << 3 | r(1, 1) << 4 |
         r(0, 1) << 5 | r(1, 0) << 6 | r(0, 0) << 7 | r(-1, 0) << 8 | r(0, -1) << 9;
}

// The reference pixel that predicts (x, y) when its 3 x 3 neighbourhood is one colour; -1
// when it is not.
int refine_prediction(const bitmap &ref, int32_t x, int32_t y, int32_t dx, int32_t dy) {
  const int v = ref_pixel(ref, x, y, dx, dy, 0, 0);
  for (int oy = -1; oy <= 1; ++oy)
    for (int ox = -1; ox <= 1; ++ox)
      if (ref_pixel(ref, x, y, dx, dy, ox, oy) != v) return -1;
  return v;
}

}  // namespace

void encode_refine(mq_encoder &mq, contexts &cx, const bitmap &t, const bitmap &ref, int32_t dx,
                   int32_t dy, const refine_options &o) {
  int ltp = 0;
  // SLTP borrows the context of the neighbourhood whose only black pixel is the reference
  // pixel under the current one, in either template.
  const uint32_t sltp = o.template_id == 0 ? 0x0100 : 0x0080;
  for (int32_t y = 0; y < t.h; ++y) {
    if (o.tpgron) {
      int typical = 1;
      for (int32_t x = 0; x < t.w && typical; ++x) {
        const int v = refine_prediction(ref, x, y, dx, dy);
        if (v >= 0 && v != t.get(x, y)) typical = 0;
      }
      mq.encode(cx[sltp], typical ^ ltp);
      ltp = typical;
    }
    for (int32_t x = 0; x < t.w; ++x) {
      if (ltp && refine_prediction(ref, x, y, dx, dy) >= 0) continue;
      mq.encode(cx[refine_context(t, ref, x, y, dx, dy, o)], t.get(x, y));
    }
  }
}

// ---- Segments

void put32(std::vector<uint8_t> *v, uint32_t x) {
  for (int s = 24; s >= 0; s -= 8) v->push_back(uint8_t(x >> s));
}
void put16(std::vector<uint8_t> *v, uint16_t x) {
  v->push_back(uint8_t(x >> 8));
  v->push_back(uint8_t(x));
}

std::vector<uint8_t> region_info(int32_t w, int32_t h, const region_placement &at) {
  std::vector<uint8_t> v;
  put32(&v, uint32_t(w));
  put32(&v, uint32_t(h));
  put32(&v, uint32_t(at.x));
  put32(&v, uint32_t(at.y));
  v.push_back(uint8_t(at.combop & 7));
  return v;
}

uint32_t stream::segment(uint8_t type, const std::vector<uint8_t> &data,
                         const std::vector<uint32_t> &refs, const header_options &h) {
  const uint32_t number = next_++;
  const uint32_t page = h.page >= 0 ? uint32_t(h.page) : page_;
  const bool long_page = h.long_page || page > 255;
  put32(&out_, number);
  out_.push_back(uint8_t((h.deferred_non_retain ? 0x80 : 0) | (long_page ? 0x40 : 0) |
                         (type & 0x3F)));
  if (refs.size() <= 4 && !h.long_refs) {
    out_.push_back(uint8_t(refs.size() << 5));
  } else {
    put32(&out_, 0xE0000000u | uint32_t(refs.size()));
    for (size_t i = 0; i < (refs.size() + 8) / 8; ++i) out_.push_back(0);
  }
  for (uint32_t r : refs) {
    if (number <= 256) out_.push_back(uint8_t(r));
    else if (number <= 65536) put16(&out_, uint16_t(r));
    else put32(&out_, r);
  }
  if (long_page) put32(&out_, page);
  else out_.push_back(uint8_t(page));
  if (h.unknown_length) put32(&out_, 0xFFFFFFFFu);
  else if (h.length_override >= 0) put32(&out_, uint32_t(h.length_override));
  else put32(&out_, uint32_t(data.size()));
  out_.insert(out_.end(), data.begin(), data.end());
  return number;
}

uint32_t stream::page_info(const page_options &p, const header_options &h) {
  std::vector<uint8_t> d;
  put32(&d, p.width);
  put32(&d, p.height);
  put32(&d, 0);
  put32(&d, 0);
  d.push_back(uint8_t(1 | (p.refinements ? 2 : 0) | (p.default_pixel ? 4 : 0) |
                      ((p.default_combop & 3) << 3) | (p.aux_buffers ? 0x20 : 0) |
                      (p.combop_override ? 0x40 : 0)));
  put16(&d, uint16_t((p.striped ? 0x8000 : 0) | (p.max_stripe & 0x7FFF)));
  return segment(page_information, d, {}, h);
}

uint32_t stream::end_of_stripe(uint32_t last_row) {
  std::vector<uint8_t> d;
  put32(&d, last_row);
  return segment(end_of_stripe_seg, d);
}

uint32_t stream::end_of_page() { return segment(end_of_page_seg, {}); }
uint32_t stream::end_of_file() { return segment(end_of_file_seg, {}, {}, {.page = 0}); }

namespace {

void put_generic_flags(std::vector<uint8_t> *d, const generic_options &o) {
  d->push_back(uint8_t((o.template_id << 1) | (o.tpgdon ? 8 : 0)));
  const int n = o.template_id == 0 ? 4 : 1;
  for (int i = 0; i < n; ++i) {
    d->push_back(uint8_t(o.at_x[i]));
    d->push_back(uint8_t(o.at_y[i]));
  }
}

}  // namespace

uint32_t stream::generic_region(const bitmap &b, const region_placement &at,
                                const generic_options &o, uint8_t type,
                                const header_options &h) {
  std::vector<uint8_t> d = region_info(b.w, b.h, at);
  put_generic_flags(&d, o);
  const std::vector<uint8_t> coded = generic_data(b, o);
  d.insert(d.end(), coded.begin(), coded.end());
  return segment(type, d, {}, h);
}

uint32_t stream::mmr_region(int32_t w, int32_t h, const region_placement &at,
                            const std::vector<uint8_t> &coded, uint8_t type) {
  std::vector<uint8_t> d = region_info(w, h, at);
  d.push_back(1);  // MMR: no template, no adaptive pixels
  d.insert(d.end(), coded.begin(), coded.end());
  return segment(type, d);
}

uint32_t stream::refine_region(const bitmap &b, const bitmap &reference,
                               const region_placement &at, const refine_options &o,
                               int64_t reference_segment, uint8_t type) {
  std::vector<uint8_t> d = region_info(b.w, b.h, at);
  d.push_back(uint8_t(o.template_id | (o.tpgron ? 2 : 0)));
  if (o.template_id == 0)
    for (int i = 0; i < 2; ++i) {
      d.push_back(uint8_t(o.at_x[i]));
      d.push_back(uint8_t(o.at_y[i]));
    }
  mq_encoder mq;
  contexts cx(refine_context_count(o.template_id));
  encode_refine(mq, cx, b, reference, 0, 0, o);
  const std::vector<uint8_t> coded = mq.finish();
  d.insert(d.end(), coded.begin(), coded.end());
  std::vector<uint32_t> refs;
  if (reference_segment >= 0) refs.push_back(uint32_t(reference_segment));
  return segment(type, d, refs);
}

// ---- Huffman coding with the standard tables

namespace {

// A table line: prefix length, range length, range low end, and what the line codes.
enum line_kind { normal_line, lower_line, upper_line, oob_line };
struct table_line {
  int prefix_len;
  int range_len;
  int32_t low;
  line_kind kind;
};

// Standard tables B.1 (bitmap sizes, export runs), B.2 (width differences), B.4 (height
// differences), B.6 (first S), B.8 (S differences) and B.11 (strip T differences).
const std::vector<table_line> kTableB1 = {
    {1, 4, 0, normal_line}, {2, 8, 16, normal_line}, {3, 16, 272, normal_line},
    {3, 32, 65808, upper_line}};
const std::vector<table_line> kTableB2 = {
    {1, 0, 0, normal_line}, {2, 0, 1, normal_line},    {3, 0, 2, normal_line},
    {4, 3, 3, normal_line}, {5, 6, 11, normal_line},   {6, 32, 75, upper_line},
    {6, 0, 0, oob_line}};
const std::vector<table_line> kTableB4 = {
    {1, 0, 1, normal_line}, {2, 0, 2, normal_line},  {3, 0, 3, normal_line},
    {4, 3, 4, normal_line}, {5, 6, 12, normal_line}, {5, 32, 76, upper_line}};
const std::vector<table_line> kTableB6 = {
    {5, 10, -2048, normal_line}, {4, 9, -1024, normal_line}, {4, 8, -512, normal_line},
    {4, 7, -256, normal_line},   {5, 6, -128, normal_line},  {5, 5, -64, normal_line},
    {4, 5, -32, normal_line},    {2, 7, 0, normal_line},     {3, 7, 128, normal_line},
    {3, 8, 256, normal_line},    {4, 9, 512, normal_line},   {4, 10, 1024, normal_line},
    {6, 32, -2049, lower_line},  {6, 32, 2048, upper_line}};
const std::vector<table_line> kTableB8 = {
    {8, 3, -15, normal_line}, {9, 1, -7, normal_line},   {8, 1, -5, normal_line},
    {9, 0, -3, normal_line},  {7, 0, -2, normal_line},   {4, 0, -1, normal_line},
    {2, 1, 0, normal_line},   {5, 0, 2, normal_line},    {6, 0, 3, normal_line},
    {3, 4, 4, normal_line},   {6, 1, 20, normal_line},   {4, 4, 22, normal_line},
    {4, 5, 38, normal_line},  {5, 6, 70, normal_line},   {5, 7, 134, normal_line},
    {6, 7, 262, normal_line}, {7, 8, 390, normal_line},  {6, 10, 646, normal_line},
    {9, 32, -16, lower_line}, {9, 32, 1670, upper_line}, {2, 0, 0, oob_line}};
const std::vector<table_line> kTableB11 = {
    {1, 0, 1, normal_line},  {2, 1, 2, normal_line},  {4, 0, 4, normal_line},
    {4, 1, 5, normal_line},  {5, 1, 7, normal_line},  {5, 2, 9, normal_line},
    {6, 2, 13, normal_line}, {7, 2, 17, normal_line}, {7, 3, 21, normal_line},
    {7, 4, 29, normal_line}, {7, 5, 45, normal_line}, {7, 6, 77, normal_line},
    {7, 32, 141, upper_line}};

class bit_writer {
 public:
  void put(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) {
      if (nbits_ % 8 == 0) out_.push_back(0);
      if ((v >> i) & 1) out_.back() |= uint8_t(0x80u >> (nbits_ % 8));
      ++nbits_;
    }
  }
  void align() { nbits_ = (nbits_ + 7) & ~7; }
  void put_bytes(const std::vector<uint8_t> &b) {
    align();
    out_.insert(out_.end(), b.begin(), b.end());
    nbits_ += int(b.size()) * 8;
  }
  const std::vector<uint8_t> &bytes() const { return out_; }

 private:
  std::vector<uint8_t> out_;
  int nbits_ = 0;
};

// The prefix codes of lines with the given lengths, assigned in order of length and, within a
// length, in the order of the lines (lines of length 0 get none).
std::vector<uint32_t> assign_codes(const std::vector<int> &lengths) {
  int max_len = 0;
  for (int l : lengths) max_len = std::max(max_len, l);
  std::vector<uint32_t> count(size_t(max_len) + 1, 0), codes(lengths.size(), 0);
  for (int l : lengths)
    if (l > 0) ++count[size_t(l)];
  uint32_t first = 0;
  for (int len = 1; len <= max_len; ++len) {
    first = (first + count[size_t(len) - 1]) << 1;
    if (len == 1) first = 0;
    uint32_t cur = first;
    for (size_t i = 0; i < lengths.size(); ++i)
      if (lengths[i] == len) codes[i] = cur++;
  }
  return codes;
}

void put_table(bit_writer &bw, const std::vector<table_line> &t, int64_t v, bool oob = false) {
  std::vector<int> lengths;
  for (const table_line &l : t) lengths.push_back(l.prefix_len);
  const std::vector<uint32_t> codes = assign_codes(lengths);
  for (size_t i = 0; i < t.size(); ++i) {
    const table_line &l = t[i];
    if (oob) {
      if (l.kind != oob_line) continue;
      bw.put(codes[i], l.prefix_len);
      return;
    }
    const int64_t span = int64_t(1) << l.range_len;
    bool fits = false;
    uint32_t offset = 0;
    if (l.kind == normal_line && v >= l.low && v < l.low + span) {
      fits = true;
      offset = uint32_t(v - l.low);
    } else if (l.kind == lower_line && v <= l.low) {
      fits = true;
      offset = uint32_t(l.low - v);
    } else if (l.kind == upper_line && v >= l.low) {
      fits = true;
      offset = uint32_t(v - l.low);
    }
    if (!fits) continue;
    bw.put(codes[i], l.prefix_len);
    bw.put(offset, l.range_len);
    return;
  }
  std::abort();  // a value the table cannot code: the test asked for the impossible
}

}  // namespace

std::vector<uint8_t> huffman_values(int table, const std::vector<int64_t> &values) {
  const std::vector<table_line> *t = nullptr;
  switch (table) {
    case 1: t = &kTableB1; break;
    case 2: t = &kTableB2; break;
    case 4: t = &kTableB4; break;
    case 6: t = &kTableB6; break;
    case 8: t = &kTableB8; break;
    case 11: t = &kTableB11; break;
    default: std::abort();
  }
  bit_writer bw;
  for (int64_t v : values) put_table(bw, *t, v == kOob ? 0 : v, v == kOob);
  return bw.bytes();
}

// ---- Symbol dictionaries

namespace {

std::vector<uint8_t> symbol_dict_header(const symbol_dict_options &o, uint32_t num_ex,
                                        uint32_t num_new) {
  std::vector<uint8_t> d;
  uint16_t flags = uint16_t((o.huffman ? 1 : 0) | (o.refagg ? 2 : 0) | (o.template_id << 10) |
                            (o.refine.template_id << 12));
  put16(&d, flags);
  if (!o.huffman) {
    const int n = o.template_id == 0 ? 4 : 1;
    for (int i = 0; i < n; ++i) {
      d.push_back(uint8_t(o.at_x[i]));
      d.push_back(uint8_t(o.at_y[i]));
    }
  }
  if (o.refagg && o.refine.template_id == 0)
    for (int i = 0; i < 2; ++i) {
      d.push_back(uint8_t(o.refine.at_x[i]));
      d.push_back(uint8_t(o.refine.at_y[i]));
    }
  put32(&d, num_ex);
  put32(&d, num_new);
  return d;
}

// The export flags as runs coded with IAEX, starting with a run of unexported symbols.
void encode_exports(mq_encoder &mq, int_encoder &iaex, const std::vector<bool> &flags) {
  bool cur = false;
  size_t i = 0;
  while (i < flags.size()) {
    size_t run = 0;
    while (i + run < flags.size() && flags[i + run] == cur) ++run;
    iaex.encode(mq, int32_t(run));
    i += run;
    cur = !cur;
  }
}

std::vector<bool> export_flags(const symbol_dict_options &o, size_t num_in, size_t num_new,
                               uint32_t *num_ex) {
  std::vector<bool> flags = o.exports;
  if (flags.empty()) {
    flags.assign(num_in, false);
    flags.resize(num_in + num_new, true);
  }
  *num_ex = uint32_t(std::count(flags.begin(), flags.end(), true));
  return flags;
}

int32_t width_sum(const std::vector<bitmap> &symbols, size_t from, size_t to) {
  int32_t w = 0;
  for (size_t k = from; k < to; ++k) w += symbols[k].w;
  return w;
}

// Height classes with B.4, widths with B.2, each class's symbols side by side in one
// collective bitmap, uncoded (BMSIZE 0, rows padded to bytes) or MMR-coded by the caller's
// coder, export runs with B.1. Classes must rise in height and widths must not fall within a
// class: the tables code no less.
std::vector<uint8_t> huffman_symbols(
    const std::vector<bitmap> &symbols, const std::vector<bool> &flags,
    const mmr_coder &mmr) {
  bit_writer bw;
  int32_t height = 0;
  size_t i = 0;
  while (i < symbols.size()) {
    const int32_t hc = symbols[i].h;
    put_table(bw, kTableB4, hc - height);
    height = hc;
    int32_t width = 0;
    const size_t first = i;
    while (i < symbols.size() && symbols[i].h == hc) {
      put_table(bw, kTableB2, symbols[i].w - width);
      width = symbols[i].w;
      ++i;
    }
    put_table(bw, kTableB2, 0, true);
    if (mmr) {
      bitmap collective(width_sum(symbols, first, i), hc);
      for (size_t k = first, x = 0; k < i; x += size_t(symbols[k].w), ++k)
        compose(&collective, symbols[k], int32_t(x), 0, 4);
      const std::vector<uint8_t> coded = mmr(collective);
      put_table(bw, kTableB1, int64_t(coded.size()));
      bw.put_bytes(coded);
      continue;
    }
    put_table(bw, kTableB1, 0);
    bw.align();
    for (int32_t y = 0; y < hc; ++y) {
      for (size_t k = first; k < i; ++k)
        for (int32_t x = 0; x < symbols[k].w; ++x) bw.put(uint32_t(symbols[k].get(x, y)), 1);
      bw.align();
    }
  }
  bool cur = false;
  size_t k = 0;
  while (k < flags.size()) {
    size_t run = 0;
    while (k + run < flags.size() && flags[k + run] == cur) ++run;
    put_table(bw, kTableB1, int64_t(run));
    k += run;
    cur = !cur;
  }
  return bw.bytes();
}

}  // namespace

uint32_t stream::symbol_dict(const std::vector<bitmap> &symbols, const symbol_dict_options &o,
                             const std::vector<uint32_t> &refs) {
  uint32_t num_ex = 0;
  const std::vector<bool> flags = export_flags(o, 0, symbols.size(), &num_ex);
  std::vector<uint8_t> d = symbol_dict_header(o, num_ex, uint32_t(symbols.size()));
  if (o.huffman) {
    const std::vector<uint8_t> coded = huffman_symbols(symbols, flags, o.mmr);
    d.insert(d.end(), coded.begin(), coded.end());
    return segment(symbol_dictionary, d, refs);
  }
  generic_options g;
  g.template_id = o.template_id;
  std::copy(o.at_x, o.at_x + 4, g.at_x);
  std::copy(o.at_y, o.at_y + 4, g.at_y);
  mq_encoder mq;
  int_encoder iadh, iadw, iaex;
  contexts gcx(generic_context_count(o.template_id));
  int32_t height = 0;
  size_t i = 0;
  while (i < symbols.size()) {
    const int32_t hc = symbols[i].h;
    iadh.encode(mq, hc - height);
    height = hc;
    int32_t width = 0;
    while (i < symbols.size() && symbols[i].h == hc) {
      iadw.encode(mq, symbols[i].w - width);
      width = symbols[i].w;
      encode_generic(mq, gcx, symbols[i], g);
      ++i;
    }
    iadw.encode_oob(mq);
  }
  encode_exports(mq, iaex, flags);
  const std::vector<uint8_t> coded = mq.finish();
  d.insert(d.end(), coded.begin(), coded.end());
  return segment(symbol_dictionary, d, refs);
}

uint32_t stream::refine_dict(const std::vector<bitmap> &input,
                             const std::vector<refined_symbol> &syms,
                             const symbol_dict_options &opts, const std::vector<uint32_t> &refs) {
  symbol_dict_options o = opts;
  o.refagg = true;
  uint32_t num_ex = 0;
  const std::vector<bool> flags = export_flags(o, input.size(), syms.size(), &num_ex);
  std::vector<uint8_t> d = symbol_dict_header(o, num_ex, uint32_t(syms.size()));
  mq_encoder mq;
  int_encoder iadh, iadw, iaex, iaai, iardx, iardy;
  id_encoder iaid(ceil_log2(uint32_t(input.size() + syms.size())));
  contexts rcx(refine_context_count(o.refine.template_id));
  std::vector<bitmap> all = input;
  int32_t height = 0;
  size_t i = 0;
  while (i < syms.size()) {
    const int32_t hc = syms[i].bm.h;
    iadh.encode(mq, hc - height);
    height = hc;
    int32_t width = 0;
    while (i < syms.size() && syms[i].bm.h == hc) {
      const refined_symbol &s = syms[i];
      iadw.encode(mq, s.bm.w - width);
      width = s.bm.w;
      iaai.encode(mq, 1);
      iaid.encode(mq, s.id);
      iardx.encode(mq, s.rdx);
      iardy.encode(mq, s.rdy);
      refine_options ro = o.refine;
      ro.tpgron = false;
      encode_refine(mq, rcx, s.bm, all[s.id], s.rdx, s.rdy, ro);
      all.push_back(s.bm);
      ++i;
    }
    iadw.encode_oob(mq);
  }
  encode_exports(mq, iaex, flags);
  const std::vector<uint8_t> coded = mq.finish();
  d.insert(d.end(), coded.begin(), coded.end());
  return segment(symbol_dictionary, d, refs);
}

// ---- Text regions

namespace {

// An instance's size as drawn: the refined bitmap's or the symbol's.
void drawn_size(const std::vector<bitmap> &symbols, const text_instance &t, int32_t *w,
                int32_t *h) {
  const bitmap &b = t.refine ? t.bm : symbols[t.id];
  *w = b.w;
  *h = b.h;
}

bool corner_right(int rc) { return rc == 2 || rc == 3; }
bool corner_bottom(int rc) { return rc == 0 || rc == 2; }

// The instance's T and S as coded: T the strip coordinate of its reference corner, S the
// coordinate along the strip before and after its extent is added.
struct placed {
  int32_t t, s_before, s_after;
  size_t index;
};

placed place(const std::vector<bitmap> &symbols, const text_instance &inst,
             const text_options &o, size_t index) {
  int32_t w = 0, h = 0;
  drawn_size(symbols, inst, &w, &h);
  placed p{};
  p.index = index;
  if (!o.transposed) {
    p.t = corner_bottom(o.refcorner) ? inst.y + h - 1 : inst.y;
    p.s_before = inst.x;
    p.s_after = inst.x + w - 1;
  } else {
    p.t = corner_right(o.refcorner) ? inst.x + w - 1 : inst.x;
    p.s_before = inst.y;
    p.s_after = inst.y + h - 1;
  }
  return p;
}

// The symbol ID code as the region's header gives it: the used symbols get codes of one
// length, unused ones none; the lengths are sent with run codes of 6 bits each, using the
// repeat (32) and zero-run (33, 34) codes where runs allow.
void put_symbol_code(bit_writer &bw, const std::vector<int> &lengths) {
  for (int i = 0; i < 35; ++i) bw.put(6, 4);
  size_t i = 0;
  while (i < lengths.size()) {
    size_t run = 1;
    while (i + run < lengths.size() && lengths[i + run] == lengths[i]) ++run;
    if (lengths[i] == 0 && run >= 11) {
      const size_t n = std::min<size_t>(run, 138);
      bw.put(34, 6);
      bw.put(uint32_t(n - 11), 7);
      i += n;
    } else if (lengths[i] == 0 && run >= 3) {
      const size_t n = std::min<size_t>(run, 10);
      bw.put(33, 6);
      bw.put(uint32_t(n - 3), 3);
      i += n;
    } else if (i > 0 && lengths[i] == lengths[i - 1] && run >= 3) {
      const size_t n = std::min<size_t>(run, 6);
      bw.put(32, 6);
      bw.put(uint32_t(n - 3), 2);
      i += n;
    } else {
      bw.put(uint32_t(lengths[i]), 6);
      ++i;
    }
  }
  bw.align();
}

std::vector<uint8_t> huffman_text(const std::vector<bitmap> &symbols,
                                  const std::vector<text_instance> &instances,
                                  const std::vector<placed> &order, const text_options &o) {
  bit_writer bw;
  std::vector<int> lengths(symbols.size(), 0);
  uint32_t used = 0;
  for (const text_instance &t : instances)
    if (lengths[t.id] == 0) {
      lengths[t.id] = 1;
      ++used;
    }
  const int len = std::max(1, ceil_log2(used));
  for (int &l : lengths) l = l ? len : 0;
  put_symbol_code(bw, lengths);
  const std::vector<uint32_t> codes = assign_codes(lengths);

  const int32_t strips = 1 << o.log_strips;
  // Strip T differences are 1 or more in B.11, so the initial STRIPT sits a strip or more
  // above the first strip.
  const int32_t first_strip = order.empty() ? 0 : floor_div(order[0].t, strips);
  const int32_t v0 = std::max(1, 1 - first_strip);
  put_table(bw, kTableB11, v0);
  int32_t strip_t = -v0 * strips;
  int32_t first_s = 0;
  size_t i = 0;
  while (i < order.size()) {
    const int32_t this_strip = floor_div(order[i].t, strips) * strips;
    put_table(bw, kTableB11, (this_strip - strip_t) / strips);
    strip_t = this_strip;
    int32_t cur_s = 0;
    bool first = true;
    while (i < order.size() && floor_div(order[i].t, strips) * strips == this_strip) {
      const placed &p = order[i];
      const text_instance &inst = instances[p.index];
      if (first) {
        put_table(bw, kTableB6, p.s_before - first_s);
        first_s = p.s_before;
        first = false;
      } else {
        put_table(bw, kTableB8, p.s_before - cur_s - o.dsoffset);
      }
      if (strips > 1) bw.put(uint32_t(p.t - this_strip), o.log_strips);
      bw.put(codes[inst.id], lengths[inst.id]);
      if (o.refine) bw.put(0, 1);
      cur_s = p.s_after;
      ++i;
    }
    put_table(bw, kTableB8, 0, true);
  }
  bw.align();
  return bw.bytes();
}

// Strips, first S, S differences, T within the strip, symbol IDs and refinements with the
// integer and symbol ID encoders, the refinements' bitmaps in the same arithmetic data.
std::vector<uint8_t> arithmetic_text(const std::vector<bitmap> &symbols,
                                     const std::vector<text_instance> &instances,
                                     const std::vector<placed> &order, const text_options &o) {
  const int32_t strips = 1 << o.log_strips;
  mq_encoder mq;
  int_encoder iadt, iafs, iads, iait, iari, iardw, iardh, iardx, iardy;
  id_encoder iaid(ceil_log2(uint32_t(symbols.size())));
  contexts rcx(refine_context_count(o.rt.template_id));
  // The initial STRIPT is coded negated; coding the first strip's own T there makes its DT 0
  // and shows whether a decoder takes the sign.
  int32_t strip_t = order.empty() ? 0 : floor_div(order[0].t, strips) * strips;
  iadt.encode(mq, -strip_t / strips);
  int32_t first_s = 0;
  size_t i = 0;
  while (i < order.size()) {
    const int32_t this_strip = floor_div(order[i].t, strips) * strips;
    iadt.encode(mq, (this_strip - strip_t) / strips);
    strip_t = this_strip;
    int32_t cur_s = 0;
    bool first = true;
    while (i < order.size() && floor_div(order[i].t, strips) * strips == this_strip) {
      const placed &p = order[i];
      const text_instance &inst = instances[p.index];
      if (first) {
        iafs.encode(mq, p.s_before - first_s);
        first_s = p.s_before;
        first = false;
      } else {
        iads.encode(mq, p.s_before - cur_s - o.dsoffset);
      }
      if (strips > 1) iait.encode(mq, p.t - this_strip);
      iaid.encode(mq, inst.id);
      if (o.refine) {
        iari.encode(mq, inst.refine ? 1 : 0);
        if (inst.refine) {
          const bitmap &ref = symbols[inst.id];
          const int32_t rdw = inst.bm.w - ref.w, rdh = inst.bm.h - ref.h;
          iardw.encode(mq, rdw);
          iardh.encode(mq, rdh);
          iardx.encode(mq, inst.rdx);
          iardy.encode(mq, inst.rdy);
          refine_options ro = o.rt;
          ro.tpgron = false;
          encode_refine(mq, rcx, inst.bm, ref, int32_t(int64_t(floor_div(rdw, 2)) + inst.rdx),
                        int32_t(int64_t(floor_div(rdh, 2)) + inst.rdy), ro);
        }
      }
      cur_s = p.s_after;
      ++i;
    }
    iads.encode_oob(mq);
  }
  return mq.finish();
}

}  // namespace

std::vector<bitmap> sample_glyphs() {
  return {
      from_rows({".##.", "#..#", "####", "#..#", "#..#"}),
      from_rows({"###.", "#..#", "###.", "#..#", "###."}),
      from_rows({".###", "#...", "#...", "#...", ".###"}),
      from_rows({"#", "#", "#", "#", "#", "#", "#"}),
      from_rows({"#####", "..#..", "..#.."}),
      from_rows({"##", "##"}),
  };
}

std::vector<text_instance> sample_line() {
  std::vector<text_instance> v;
  const uint32_t ids[] = {0, 1, 2, 3, 4, 5, 0, 2, 1, 3, 5, 4};
  int32_t x = 1;
  for (int i = 0; i < 12; ++i) {
    v.push_back(instance(ids[i], x, 2 + (i / 6) * 9 + (i % 3)));
    x = (i == 5) ? 3 : x + 6 + (i % 2);
  }
  return v;
}

bitmap render_text(int32_t w, int32_t h, const std::vector<bitmap> &symbols,
                   const std::vector<text_instance> &instances, const text_options &o) {
  bitmap region(w, h, o.default_pixel);
  for (const text_instance &t : instances)
    compose(&region, t.refine ? t.bm : symbols[t.id], t.x, t.y, o.combop);
  return region;
}

uint32_t stream::text_region(int32_t w, int32_t h, const region_placement &at,
                             const std::vector<bitmap> &symbols,
                             const std::vector<text_instance> &instances, const text_options &o,
                             const std::vector<uint32_t> &refs, uint8_t type) {
  std::vector<uint8_t> d = region_info(w, h, at);
  const uint16_t flags = uint16_t(
      (o.huffman ? 1 : 0) | (o.refine ? 2 : 0) | ((o.log_strips & 3) << 2) |
      ((o.refcorner & 3) << 4) | (o.transposed ? 0x40 : 0) | ((o.combop & 3) << 7) |
      (o.default_pixel ? 0x200 : 0) | ((o.dsoffset & 0x1F) << 10) |
      (o.rt.template_id ? 0x8000 : 0));
  put16(&d, flags);
  if (o.huffman) put16(&d, 0);  // B.6, B.8, B.11 and B.14, B.1 for refinements
  if (o.refine && o.rt.template_id == 0)
    for (int i = 0; i < 2; ++i) {
      d.push_back(uint8_t(o.rt.at_x[i]));
      d.push_back(uint8_t(o.rt.at_y[i]));
    }
  put32(&d, uint32_t(instances.size()));

  const int32_t strips = 1 << o.log_strips;
  std::vector<placed> order;
  for (size_t i = 0; i < instances.size(); ++i)
    order.push_back(place(symbols, instances[i], o, i));
  std::stable_sort(order.begin(), order.end(), [&](const placed &a, const placed &b) {
    const int32_t sa = floor_div(a.t, strips), sb = floor_div(b.t, strips);
    return sa != sb ? sa < sb : a.s_before < b.s_before;
  });

  const std::vector<uint8_t> coded = o.huffman ? huffman_text(symbols, instances, order, o)
                                               : arithmetic_text(symbols, instances, order, o);
  d.insert(d.end(), coded.begin(), coded.end());
  return segment(type, d, refs);
}

// ---- Patterns and halftones

uint32_t stream::pattern_dict(const std::vector<bitmap> &patterns, int template_id,
                              const mmr_coder &mmr) {
  const int32_t pw = patterns[0].w, ph = patterns[0].h;
  std::vector<uint8_t> d;
  d.push_back(mmr ? 1 : uint8_t(template_id << 1));
  d.push_back(uint8_t(pw));
  d.push_back(uint8_t(ph));
  put32(&d, uint32_t(patterns.size() - 1));
  bitmap collective(pw * int32_t(patterns.size()), ph);
  for (size_t i = 0; i < patterns.size(); ++i)
    compose(&collective, patterns[i], int32_t(i) * pw, 0, 4);
  generic_options g = generic_template(template_id);
  g.at_x[0] = -pw;
  g.at_y[0] = 0;
  const std::vector<uint8_t> coded = mmr ? mmr(collective) : generic_data(collective, g);
  d.insert(d.end(), coded.begin(), coded.end());
  return segment(pattern_dictionary, d);
}

namespace {

void grid_position(const halftone_options &o, uint32_t mg, uint32_t ng, int32_t *x,
                   int32_t *y) {
  *x = (o.gx + int32_t(mg) * o.ry + int32_t(ng) * o.rx) >> 8;
  *y = (o.gy + int32_t(mg) * o.rx - int32_t(ng) * o.ry) >> 8;
}

}  // namespace

bitmap render_halftone(int32_t w, int32_t h, const std::vector<bitmap> &patterns,
                       const std::vector<uint32_t> &values, const halftone_options &o) {
  bitmap region(w, h, o.default_pixel);
  for (uint32_t mg = 0; mg < o.gh; ++mg)
    for (uint32_t ng = 0; ng < o.gw; ++ng) {
      int32_t x = 0, y = 0;
      grid_position(o, mg, ng, &x, &y);
      compose(&region, patterns[values[size_t(mg) * o.gw + ng]], x, y, o.combop);
    }
  return region;
}

uint32_t stream::halftone_region(int32_t w, int32_t h, const region_placement &at,
                                 const std::vector<uint32_t> &values,
                                 const std::vector<bitmap> &patterns, const halftone_options &o,
                                 uint32_t pattern_segment) {
  std::vector<uint8_t> d = region_info(w, h, at);
  d.push_back(uint8_t((o.mmr ? 1 : o.template_id << 1) | (o.enable_skip ? 8 : 0) |
                      ((o.combop & 7) << 4) | (o.default_pixel ? 0x80 : 0)));
  put32(&d, o.gw);
  put32(&d, o.gh);
  put32(&d, uint32_t(o.gx));
  put32(&d, uint32_t(o.gy));
  put16(&d, o.rx);
  put16(&d, o.ry);
  // HENABLESKIP leaves out the cells whose pattern falls wholly outside the region.
  bitmap skip(int32_t(o.gw), int32_t(o.gh));
  if (o.enable_skip)
    for (uint32_t mg = 0; mg < o.gh; ++mg)
      for (uint32_t ng = 0; ng < o.gw; ++ng) {
        int32_t x = 0, y = 0;
        grid_position(o, mg, ng, &x, &y);
        if (x >= w || y >= h || x + patterns[0].w <= 0 || y + patterns[0].h <= 0)
          skip.set(int32_t(ng), int32_t(mg), 1);
      }
  const int bpp = ceil_log2(uint32_t(patterns.size()));
  generic_options g = generic_template(o.template_id);
  mq_encoder mq;
  contexts cx(generic_context_count(o.template_id));
  for (int j = bpp - 1; j >= 0; --j) {
    bitmap plane(int32_t(o.gw), int32_t(o.gh));
    for (size_t k = 0; k < plane.px.size(); ++k) {
      const uint32_t v = skip.px[k] ? 0 : values[k];
      // Planes are Gray-coded: each is its bit XOR the bit above it.
      plane.px[k] = uint8_t(((v >> j) ^ (v >> (j + 1))) & 1);
    }
    if (o.mmr) {
      const std::vector<uint8_t> coded = o.mmr(plane);
      d.insert(d.end(), coded.begin(), coded.end());
    } else {
      encode_generic(mq, cx, plane, g, o.enable_skip ? &skip : nullptr);
    }
  }
  if (!o.mmr) {
    const std::vector<uint8_t> coded = mq.finish();
    d.insert(d.end(), coded.begin(), coded.end());
  }
  return segment(immediate_halftone, d, {pattern_segment});
}

}  // namespace jb2w
