// Text region decoding (T.88 6.4.5): strips of symbol instances, each instance's S coordinate
// coded relative to the one before and its T within the strip, the symbol picked by its ID
// and perhaps refined, then composed at the corner REFCORNER names.

#include "jbig2_text.h"

namespace jbig2 {

bool text_decoders::create(int symbol_code_len) {
  return dt.create() && fs.create() && ds.create() && it.create() && ri.create() &&
         rdw.create() && rdh.create() && rdx.create() && rdy.create() &&
         id.create(symbol_code_len);
}

int symbol_code_length(uint64_t n) {
  int len = 0;
  while (len < 63 && (uint64_t(1) << len) < n) len++;
  return len;
}

namespace {

// Where the region's integers come from: the arithmetic decoders or the Huffman tables.
class text_reader {
 public:
  text_reader(const text_params &p, mq_decoder *mq, text_decoders *dec, bit_reader *br)
      : p_(p), mq_(mq), dec_(dec), br_(br) {}

  enum outcome { ok, oob, bad };

  outcome integer(int_decoder text_decoders::*which, const huff_table *table, int32_t *v) {
    if (!p_.huffman) return (dec_->*which).decode(*mq_, v) ? ok : oob;
    if (!table) return bad;
    switch (table->decode(*br_, v)) {
      case huff_table::value:
        return br_->past_end() ? bad : ok;
      case huff_table::oob:
        return oob;
      default:
        return bad;
    }
  }

  // CURT: IAIT, or LOGSBSTRIPS plain bits.
  bool strip_t(int32_t *v) {
    if (p_.log_strips == 0) {
      *v = 0;
      return true;
    }
    if (!p_.huffman) return dec_->it.decode(*mq_, v);
    *v = static_cast<int32_t>(br_->bits(p_.log_strips));
    return !br_->past_end();
  }

  bool symbol_id(uint32_t *id) {
    if (!p_.huffman) {
      *id = dec_->id.decode(*mq_);
      return true;
    }
    if (!p_.symbol_codes) {
      *id = br_->bits(p_.symbol_code_len);
      return !br_->past_end();
    }
    int32_t v = 0;
    if (p_.symbol_codes->decode(*br_, &v) != huff_table::value || v < 0) return false;
    *id = static_cast<uint32_t>(v);
    return !br_->past_end();
  }

  bool refinement_flag(int32_t *ri) {
    if (!p_.refine) {
      *ri = 0;
      return true;
    }
    if (!p_.huffman) return dec_->ri.decode(*mq_, ri);
    *ri = br_->bit();
    return !br_->past_end();
  }

 private:
  const text_params &p_;
  mq_decoder *mq_;
  text_decoders *dec_;
  bit_reader *br_;
};

}  // namespace

bool decode_text(const text_params &p, mq_decoder *mq, text_decoders *dec, mq_contexts *gr,
                 bit_reader *br, bitmap *out, budget *b) {
  if (p.huffman ? !br : (!mq || !dec)) return false;
  if (p.refine && (!gr || gr->size() < refine_context_count(p.refine_template))) return false;
  text_reader in(p, mq, dec, br);
  bitmap &region = *out;
  region.fill(p.default_pixel);
  const int64_t strips = int64_t(1) << p.log_strips;

  int32_t v = 0;
  if (in.integer(&text_decoders::dt, p.dt, &v) != text_reader::ok) return false;
  int64_t strip_t = -static_cast<int64_t>(v) * strips;
  int64_t first_s = 0;
  uint64_t placed = 0;
  // Coordinates far outside any region mean damaged data; they are kept within int32 so the
  // arithmetic below cannot overflow.
  constexpr int64_t k_far = int64_t(1) << 40;
  auto too_far = [&](int64_t x) { return x > k_far || x < -k_far; };

  while (placed < p.instances) {
    if (in.integer(&text_decoders::dt, p.dt, &v) != text_reader::ok) return false;
    strip_t += static_cast<int64_t>(v) * strips;
    int64_t cur_s = 0;
    bool first = true;
    for (;;) {
      if (first) {
        if (in.integer(&text_decoders::fs, p.fs, &v) != text_reader::ok) return false;
        first_s += v;
        cur_s = first_s;
        first = false;
      } else {
        const text_reader::outcome o = in.integer(&text_decoders::ds, p.ds, &v);
        if (o == text_reader::oob) break;
        if (o != text_reader::ok) return false;
        cur_s += static_cast<int64_t>(v) + p.ds_offset;
      }
      // Every strip ends with an out-of-band value, the last one too (aggregate symbols
      // read on after it with the same decoders); an instance beyond the declared count
      // means the data are damaged.
      if (placed >= p.instances) return false;
      int32_t cur_t = 0;
      if (!in.strip_t(&cur_t)) return false;
      const int64_t t = strip_t + cur_t;
      uint32_t id = 0;
      if (!in.symbol_id(&id) || id >= p.symbol_count) return false;
      int32_t ri = 0;
      if (!in.refinement_flag(&ri)) return false;
      const bitmap *sym = p.symbols[id];
      bitmap refined;
      if (ri) {
        int32_t rdw = 0, rdh = 0, rdx = 0, rdy = 0;
        if (in.integer(&text_decoders::rdw, p.rdw, &rdw) != text_reader::ok ||
            in.integer(&text_decoders::rdh, p.rdh, &rdh) != text_reader::ok ||
            in.integer(&text_decoders::rdx, p.rdx, &rdx) != text_reader::ok ||
            in.integer(&text_decoders::rdy, p.rdy, &rdy) != text_reader::ok)
          return false;
        const int64_t gw = static_cast<int64_t>(sym->width()) + rdw;
        const int64_t gh = static_cast<int64_t>(sym->height()) + rdh;
        if (gw < 0 || gh < 0 || gw > INT32_MAX || gh > INT32_MAX) return false;
        refine_params rp;
        rp.template_id = p.refine_template;
        rp.reference = sym;
        // Offsets far beyond any symbol mean damaged data; the sums must stay within int32.
        const int64_t dx = (rdw >> 1) + int64_t(rdx), dy = (rdh >> 1) + int64_t(rdy);
        if (too_far(dx) || too_far(dy) || dx > INT32_MAX || dx < INT32_MIN || dy > INT32_MAX ||
            dy < INT32_MIN)
          return false;
        rp.dx = static_cast<int32_t>(dx);
        rp.dy = static_cast<int32_t>(dy);
        rp.at_x[0] = p.refine_at_x[0];
        rp.at_x[1] = p.refine_at_x[1];
        rp.at_y[0] = p.refine_at_y[0];
        rp.at_y[1] = p.refine_at_y[1];
        if (!refined.create(static_cast<int32_t>(gw), static_cast<int32_t>(gh), 0, b))
          return false;
        if (p.huffman) {
          // The refinement's own arithmetic data follow its size, on a byte boundary.
          int32_t size = 0;
          if (!p.rsize || p.rsize->decode(*br, &size) != huff_table::value || size < 0)
            return false;
          br->align();
          const int64_t start = br->byte_pos();
          if (start + size > br->size()) return false;
          mq_decoder own;
          own.start(br->data() + start, size);
          if (!decode_refine(rp, own, *gr, &refined, b)) return false;
          br->skip_bytes(size);
        } else if (!decode_refine(rp, *mq, *gr, &refined, b)) {
          return false;
        }
        sym = &refined;
      }
      const int64_t wi = sym->width(), hi = sym->height();
      if (!p.transposed && (p.corner == corner_top_right || p.corner == corner_bottom_right))
        cur_s += wi - 1;
      else if (p.transposed && (p.corner == corner_bottom_left || p.corner == corner_bottom_right))
        cur_s += hi - 1;
      const int64_t s = cur_s;
      int64_t x, y;
      const bool right = p.corner == corner_top_right || p.corner == corner_bottom_right;
      const bool bottom = p.corner == corner_bottom_left || p.corner == corner_bottom_right;
      if (!p.transposed) {
        x = right ? s - wi + 1 : s;
        y = bottom ? t - hi + 1 : t;
      } else {
        x = right ? t - wi + 1 : t;
        y = bottom ? s - hi + 1 : s;
      }
      if (too_far(x) || too_far(y) || too_far(cur_s)) return false;
      if (!region.compose(*sym, x, y, p.op, b)) return false;
      if (!p.transposed && (p.corner == corner_top_left || p.corner == corner_bottom_left))
        cur_s += wi - 1;
      else if (p.transposed && (p.corner == corner_top_left || p.corner == corner_top_right))
        cur_s += hi - 1;
      placed++;
      // Each instance is work even when its symbol is empty; data long since run out place
      // nothing real.
      if (!b->take_work(k_integer_work)) return false;
      if (!p.huffman && mq->exhausted()) return false;
    }
    if (too_far(strip_t) || too_far(first_s)) return false;
  }
  return true;
}

}  // namespace jbig2
