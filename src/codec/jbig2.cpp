// The JBIG2 page decoder: segment headers (T.88 7.2) read from the globals and then the
// image's own data, each segment handed to the decoder of its type, and region results
// composed onto the page (7.4.8 page information, 8.2 page composition). Segments stay
// alive until the page is done, because later ones refer to them by number.

#include "jbig2.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "jbig2_bitmap.h"
#include "jbig2_generic.h"
#include "jbig2_halftone.h"
#include "jbig2_huffman.h"
#include "jbig2_symbol.h"
#include "jbig2_text.h"

namespace jbig2 {

namespace {

uint32_t be32(const uint8_t *p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Segment types (7.3).
enum segment_type : uint8_t {
  seg_symbol_dict = 0,
  seg_text_intermediate = 4,
  seg_text_immediate = 6,
  seg_text_lossless = 7,
  seg_pattern_dict = 16,
  seg_halftone_intermediate = 20,
  seg_halftone_immediate = 22,
  seg_halftone_lossless = 23,
  seg_generic_intermediate = 36,
  seg_generic_immediate = 38,
  seg_generic_lossless = 39,
  seg_refine_intermediate = 40,
  seg_refine_immediate = 42,
  seg_refine_lossless = 43,
  seg_page_info = 48,
  seg_end_of_page = 49,
  seg_end_of_stripe = 50,
  seg_end_of_file = 51,
  seg_tables = 53,
};

constexpr uint32_t k_unknown = 0xFFFFFFFF;

struct segment_header {
  uint32_t number = 0;
  uint8_t type = 0;
  std::vector<uint32_t> refs;
  uint32_t data_len = 0;
};

// The header at data[*pos]; *pos is left at the segment's data. False when the header does not
// fit in the data or is malformed.
bool read_header(const uint8_t *d, int32_t len, int32_t *pos, segment_header *h) {
  int64_t p = *pos;
  auto need = [&](int64_t n) { return p + n <= len; };
  if (!need(6)) return false;
  h->number = be32(d + p);
  const uint8_t flags = d[p + 4];
  h->type = flags & 63;
  const bool page4 = flags & 64;
  p += 5;
  uint32_t count = d[p] >> 5;
  if (count == 7) {
    if (!need(4)) return false;
    count = be32(d + p) & 0x1FFFFFFF;
    p += 4 + (static_cast<int64_t>(count) + 8) / 8;
  } else if (count > 4) {
    return false;
  } else {
    p += 1;
  }
  const int ref_size = h->number <= 256 ? 1 : h->number <= 65536 ? 2 : 4;
  if (!need(static_cast<int64_t>(count) * ref_size)) return false;
  h->refs.clear();
  h->refs.reserve(count);
  for (uint32_t i = 0; i < count; i++) {
    uint32_t r = d[p];
    if (ref_size == 2) r = (r << 8) | d[p + 1];
    if (ref_size == 4) r = be32(d + p);
    h->refs.push_back(r);
    p += ref_size;
  }
  p += page4 ? 4 : 1;
  if (!need(4)) return false;
  h->data_len = be32(d + p);
  p += 4;
  *pos = static_cast<int32_t>(p);
  return true;
}

// The region segment information field (7.4.1).
struct region_info {
  uint32_t w = 0, h = 0;
  int32_t x = 0, y = 0;
  combine op = combine::or_;
};
constexpr int32_t k_region_info_len = 17;

bool read_region_info(const uint8_t *d, int32_t len, region_info *r) {
  if (len < k_region_info_len) return false;
  r->w = be32(d);
  r->h = be32(d + 4);
  r->x = static_cast<int32_t>(be32(d + 8));
  r->y = static_cast<int32_t>(be32(d + 12));
  const int op = d[16] & 7;
  if (op > 4) return false;
  r->op = static_cast<combine>(op);
  // Regions wider or taller than any bitmap can be are damage.
  return r->w <= INT32_MAX && r->h <= INT32_MAX;
}

// What a decoded segment leaves for the segments after it.
struct stored {
  uint32_t number = 0;
  uint8_t type = 0;
  std::unique_ptr<symbol_dict> dict;
  std::vector<bitmap> patterns;
  std::unique_ptr<huff_table> table;
  bitmap region;  // an intermediate region's result
  region_info info;
};

class page_decoder {
 public:
  explicit page_decoder(const jbig2_limits &limits) {
    b_.bytes_left = limits.max_bytes;
    b_.work_left = limits.max_work;
  }

  enum run_result { go_on, stop, damaged };

  // Reads the segments of one block of data (the globals or the image's own).
  run_result run(const uint8_t *d, int32_t len);
  bool has_page() const { return page_made_; }
  jbig2_page finish(codec_status status, const char *message);

 private:
  run_result segment(const segment_header &h, const uint8_t *d, int32_t len);
  const stored *find(uint32_t number) const;
  bool page_info(const uint8_t *d, int32_t len);
  bool place(const bitmap &region, const region_info &r);
  bool text_region(const segment_header &h, const uint8_t *d, int32_t len, bitmap *out,
                   region_info *r);
  bool generic_region(const uint8_t *d, int32_t len, bitmap *out, region_info *r);
  bool refine_region(const segment_header &h, const uint8_t *d, int32_t len, bitmap *out,
                     region_info *r);
  bool halftone_region(const segment_header &h, const uint8_t *d, int32_t len, bitmap *out,
                       region_info *r);
  bool symbol_dictionary(const segment_header &h, const uint8_t *d, int32_t len, stored *s);
  std::vector<const huff_table *> referred_tables(const segment_header &h) const;

  budget b_;
  std::vector<std::unique_ptr<stored>> segments_;
  bitmap page_;
  bool page_made_ = false;
  bool height_unknown_ = false;
  int default_pixel_ = 0;
  int64_t striped_height_ = 0;  // rows a page of unknown height has so far
  bool ended_ = false;
};

const stored *page_decoder::find(uint32_t number) const {
  // Segments usually refer back a little way; search from the newest.
  for (auto it = segments_.rbegin(); it != segments_.rend(); ++it)
    if ((*it)->number == number) return it->get();
  return nullptr;
}

std::vector<const huff_table *> page_decoder::referred_tables(const segment_header &h) const {
  std::vector<const huff_table *> t;
  for (uint32_t r : h.refs) {
    const stored *s = find(r);
    if (s && s->type == seg_tables && s->table) t.push_back(s->table.get());
  }
  return t;
}

bool page_decoder::page_info(const uint8_t *d, int32_t len) {
  if (len < 19) return false;
  const uint32_t w = be32(d), h = be32(d + 4);
  const uint8_t flags = d[16];
  default_pixel_ = (flags >> 2) & 1;
  height_unknown_ = h == k_unknown;
  if (w > INT32_MAX || (!height_unknown_ && h > INT32_MAX)) return false;
  const int32_t height = height_unknown_ ? 0 : static_cast<int32_t>(h);
  if (!page_.create(static_cast<int32_t>(w), height, default_pixel_, &b_)) return false;
  page_made_ = true;
  return true;
}

bool page_decoder::place(const bitmap &region, const region_info &r) {
  if (!page_made_) return true;  // nothing to draw on: the region is passed over
  if (height_unknown_) {
    const int64_t bottom = static_cast<int64_t>(r.y) + region.height();
    if (bottom > page_.height()) {
      if (bottom > INT32_MAX || !page_.grow(static_cast<int32_t>(bottom), default_pixel_, &b_))
        return false;
    }
  }
  return page_.compose(region, r.x, r.y, r.op, &b_);
}

bool page_decoder::generic_region(const uint8_t *d, int32_t len, bitmap *out, region_info *r) {
  if (!read_region_info(d, len, r)) return false;
  int32_t p = k_region_info_len;
  if (p >= len) return false;
  const uint8_t flags = d[p++];
  generic_params gp;
  gp.mmr = flags & 1;
  gp.template_id = (flags >> 1) & 3;
  gp.tpgdon = (flags >> 3) & 1;
  if ((flags >> 4) & 1) return false;  // the extended template of 12 adaptive pixels
  if (!gp.mmr) {
    const int n = gp.template_id == 0 ? 4 : 1;
    if (p + 2 * n > len) return false;
    for (int i = 0; i < n; i++) {
      gp.at_x[i] = static_cast<int8_t>(d[p++]);
      gp.at_y[i] = static_cast<int8_t>(d[p++]);
    }
  }
  if (!out->create(static_cast<int32_t>(r->w), static_cast<int32_t>(r->h), 0, &b_))
    return false;
  if (gp.mmr) {
    int32_t used = 0;
    return decode_mmr(d + p, len - p, out, &used, &b_);
  }
  mq_contexts cx;
  if (!cx.create(generic_context_count(gp.template_id))) return false;
  mq_decoder mq;
  mq.start(d + p, len - p);
  return decode_generic(gp, mq, cx, out, &b_);
}

bool page_decoder::refine_region(const segment_header &h, const uint8_t *d, int32_t len,
                                 bitmap *out, region_info *r) {
  if (!read_region_info(d, len, r)) return false;
  int32_t p = k_region_info_len;
  if (p >= len) return false;
  const uint8_t flags = d[p++];
  refine_params rp;
  rp.template_id = flags & 1;
  rp.tpgron = (flags >> 1) & 1;
  if (rp.template_id == 0) {
    if (p + 4 > len) return false;
    rp.at_x[0] = static_cast<int8_t>(d[p++]);
    rp.at_y[0] = static_cast<int8_t>(d[p++]);
    rp.at_x[1] = static_cast<int8_t>(d[p++]);
    rp.at_y[1] = static_cast<int8_t>(d[p++]);
  }
  // The reference is the intermediate region the segment refers to, or else what the page
  // holds under the region.
  bitmap from_page;
  const bitmap *reference = nullptr;
  for (uint32_t n : h.refs) {
    const stored *s = find(n);
    if (s && !s->region.empty()) reference = &s->region;
  }
  if (!reference) {
    if (!page_made_) return false;
    if (!page_.crop(r->x, r->y, static_cast<int32_t>(r->w), static_cast<int32_t>(r->h),
                    &from_page, &b_))
      return false;
    reference = &from_page;
  }
  rp.reference = reference;
  if (!out->create(static_cast<int32_t>(r->w), static_cast<int32_t>(r->h), 0, &b_))
    return false;
  mq_contexts cx;
  if (!cx.create(refine_context_count(rp.template_id))) return false;
  mq_decoder mq;
  mq.start(d + p, len - p);
  return decode_refine(rp, mq, cx, out, &b_);
}

bool page_decoder::halftone_region(const segment_header &h, const uint8_t *d, int32_t len,
                                   bitmap *out, region_info *r) {
  if (!read_region_info(d, len, r)) return false;
  std::vector<const bitmap *> patterns;
  for (uint32_t n : h.refs) {
    const stored *s = find(n);
    if (s && s->type == seg_pattern_dict)
      for (const bitmap &pat : s->patterns) patterns.push_back(&pat);
  }
  if (patterns.empty()) return false;
  if (!out->create(static_cast<int32_t>(r->w), static_cast<int32_t>(r->h), 0, &b_))
    return false;
  return decode_halftone(d + k_region_info_len, len - k_region_info_len, patterns.data(),
                         static_cast<uint32_t>(patterns.size()), out, &b_);
}

// The symbol ID code table of a Huffman text region (7.4.3.1.7): 35 run-code lengths of four
// bits, the symbols' code lengths in those run codes, then a byte boundary.
bool read_symbol_codes(bit_reader &br, uint32_t symbol_count, huff_table *out) {
  huff_line run_lines[35];
  for (int i = 0; i < 35; i++) {
    run_lines[i].low = i;
    run_lines[i].prefix_len = static_cast<uint8_t>(br.bits(4));
  }
  huff_table runs;
  if (br.past_end() || !runs.build(run_lines, 35)) return false;
  std::vector<huff_line> lines(symbol_count);
  uint32_t i = 0;
  while (i < symbol_count) {
    int32_t v = 0;
    if (runs.decode(br, &v) != huff_table::value || br.past_end()) return false;
    uint32_t repeat = 0;
    uint8_t length = 0;
    if (v < 32) {
      repeat = 1;
      length = static_cast<uint8_t>(v);
    } else if (v == 32) {
      if (i == 0) return false;
      repeat = 3 + br.bits(2);
      length = lines[i - 1].prefix_len;
    } else if (v == 33) {
      repeat = 3 + br.bits(3);
    } else if (v == 34) {
      repeat = 11 + br.bits(7);
    } else {
      return false;
    }
    if (repeat > symbol_count - i) return false;
    for (uint32_t k = 0; k < repeat; k++, i++) {
      lines[i].low = static_cast<int32_t>(i);
      lines[i].prefix_len = length;
    }
  }
  br.align();
  return out->build(lines.data(), static_cast<int>(symbol_count));
}

bool page_decoder::text_region(const segment_header &h, const uint8_t *d, int32_t len,
                               bitmap *out, region_info *r) {
  if (!read_region_info(d, len, r)) return false;
  int32_t p = k_region_info_len;
  if (p + 2 > len) return false;
  const unsigned f = (unsigned(d[p]) << 8) | d[p + 1];
  p += 2;
  text_params tp;
  tp.huffman = f & 1;
  tp.refine = (f >> 1) & 1;
  tp.log_strips = (f >> 2) & 3;
  tp.corner = (f >> 4) & 3;
  tp.transposed = (f >> 6) & 1;
  tp.op = static_cast<combine>((f >> 7) & 3);
  tp.default_pixel = (f >> 9) & 1;
  tp.ds_offset = static_cast<int>((f >> 10) & 31);
  if (tp.ds_offset > 15) tp.ds_offset -= 32;
  tp.refine_template = (f >> 15) & 1;
  unsigned hf = 0;
  if (tp.huffman) {
    if (p + 2 > len) return false;
    hf = (unsigned(d[p]) << 8) | d[p + 1];
    p += 2;
  }
  if (tp.refine && tp.refine_template == 0) {
    if (p + 4 > len) return false;
    tp.refine_at_x[0] = static_cast<int8_t>(d[p++]);
    tp.refine_at_y[0] = static_cast<int8_t>(d[p++]);
    tp.refine_at_x[1] = static_cast<int8_t>(d[p++]);
    tp.refine_at_y[1] = static_cast<int8_t>(d[p++]);
  }
  if (p + 4 > len) return false;
  tp.instances = be32(d + p);
  p += 4;

  // SBSYMS: the exports of the referred dictionaries, in order.
  std::vector<const bitmap *> symbols;
  for (uint32_t n : h.refs) {
    const stored *s = find(n);
    if (s && s->type == seg_symbol_dict && s->dict)
      symbols.insert(symbols.end(), s->dict->exported.begin(), s->dict->exported.end());
  }
  tp.symbols = symbols.data();
  tp.symbol_count = static_cast<uint32_t>(symbols.size());
  tp.symbol_code_len = symbol_code_length(symbols.size());
  if (tp.symbol_code_len > 24) return false;

  if (!out->create(static_cast<int32_t>(r->w), static_cast<int32_t>(r->h), 0, &b_))
    return false;
  mq_contexts gr;
  if (tp.refine && !gr.create(refine_context_count(tp.refine_template))) return false;

  if (tp.huffman) {
    const std::vector<const huff_table *> custom = referred_tables(h);
    size_t next = 0;
    bool ok = true;
    auto pick = [&](unsigned sel, std::initializer_list<int> standard) -> const huff_table * {
      // sel 3 (or 1 for RSIZE, the last in its list) names the next custom table.
      if (sel < standard.size()) {
        const int n = standard.begin()[sel];
        if (n > 0) return standard_table(n);
        ok = false;
        return nullptr;
      }
      if (next < custom.size()) return custom[next++];
      ok = false;
      return nullptr;
    };
    tp.fs = pick(hf & 3, {6, 7, 0});
    tp.ds = pick((hf >> 2) & 3, {8, 9, 10});
    tp.dt = pick((hf >> 4) & 3, {11, 12, 13});
    tp.rdw = pick((hf >> 6) & 3, {14, 15, 0});
    tp.rdh = pick((hf >> 8) & 3, {14, 15, 0});
    tp.rdx = pick((hf >> 10) & 3, {14, 15, 0});
    tp.rdy = pick((hf >> 12) & 3, {14, 15, 0});
    tp.rsize = pick((hf >> 14) & 1, {1});
    if (!ok) return false;
    bit_reader br(d + p, len - p);
    huff_table codes;
    if (!read_symbol_codes(br, tp.symbol_count, &codes)) return false;
    tp.symbol_codes = &codes;
    return decode_text(tp, nullptr, nullptr, tp.refine ? &gr : nullptr, &br, out, &b_);
  }
  text_decoders dec;
  if (!dec.create(tp.symbol_code_len)) return false;
  mq_decoder mq;
  mq.start(d + p, len - p);
  return decode_text(tp, &mq, &dec, tp.refine ? &gr : nullptr, nullptr, out, &b_);
}

bool page_decoder::symbol_dictionary(const segment_header &h, const uint8_t *d, int32_t len,
                                     stored *s) {
  std::vector<const bitmap *> inputs;
  const symbol_dict *last = nullptr;
  for (uint32_t n : h.refs) {
    const stored *r = find(n);
    if (r && r->type == seg_symbol_dict && r->dict) {
      inputs.insert(inputs.end(), r->dict->exported.begin(), r->dict->exported.end());
      last = r->dict.get();
    }
  }
  const std::vector<const huff_table *> tables = referred_tables(h);
  symbol_dict_inputs in;
  in.symbols = inputs.data();
  in.symbol_count = static_cast<uint32_t>(inputs.size());
  in.tables = tables.data();
  in.table_count = static_cast<int>(tables.size());
  in.last_dict = last;
  s->dict = std::make_unique<symbol_dict>();
  return decode_symbol_dict(d, len, in, s->dict.get(), &b_);
}

page_decoder::run_result page_decoder::segment(const segment_header &h, const uint8_t *d,
                                               int32_t len) {
  auto s = std::make_unique<stored>();
  s->number = h.number;
  s->type = h.type;
  bitmap region;
  region_info info;
  bool ok = true;
  bool draws = false;
  switch (h.type) {
    case seg_page_info:
      // A second page's information ends the first page.
      if (page_made_) return stop;
      ok = page_info(d, len);
      break;
    case seg_end_of_page:
    case seg_end_of_file:
      return stop;
    case seg_end_of_stripe:
      if (len < 4) return damaged;
      if (page_made_ && height_unknown_) {
        const int64_t rows = static_cast<int64_t>(be32(d)) + 1;
        if (rows > INT32_MAX || !page_.grow(static_cast<int32_t>(rows), default_pixel_, &b_))
          return damaged;
      }
      return go_on;
    case seg_symbol_dict:
      ok = symbol_dictionary(h, d, len, s.get());
      break;
    case seg_tables:
      s->table = std::make_unique<huff_table>();
      ok = read_table_segment(d, len, s->table.get());
      break;
    case seg_pattern_dict:
      ok = decode_pattern_dict(d, len, &s->patterns, &b_);
      break;
    case seg_text_intermediate:
    case seg_text_immediate:
    case seg_text_lossless:
      ok = text_region(h, d, len, &region, &info);
      draws = true;
      break;
    case seg_generic_intermediate:
    case seg_generic_immediate:
    case seg_generic_lossless:
      ok = generic_region(d, len, &region, &info);
      draws = true;
      break;
    case seg_refine_intermediate:
    case seg_refine_immediate:
    case seg_refine_lossless:
      ok = refine_region(h, d, len, &region, &info);
      draws = true;
      break;
    case seg_halftone_intermediate:
    case seg_halftone_immediate:
    case seg_halftone_lossless:
      ok = halftone_region(h, d, len, &region, &info);
      draws = true;
      break;
    default:
      // Profiles, extensions and types this decoder does not know say nothing of the pixels.
      return go_on;
  }
  if (!ok) return damaged;
  if (draws) {
    const bool intermediate = h.type == seg_text_intermediate ||
                              h.type == seg_halftone_intermediate ||
                              h.type == seg_generic_intermediate ||
                              h.type == seg_refine_intermediate;
    if (intermediate) {
      s->region = std::move(region);
      s->info = info;
    } else if (!place(region, info)) {
      return damaged;
    }
  }
  segments_.push_back(std::move(s));
  return go_on;
}

// An immediate generic region of unknown length ends with a marker (0xFF 0xAC arithmetic,
// 0x00 0x00 MMR) and a four-byte row count (7.2.7). The coded data's length, or -1; the row
// count goes to *rows.
int64_t unknown_length(const uint8_t *d, int64_t len, uint32_t *rows) {
  if (len < k_region_info_len + 1) return -1;
  const bool mmr = d[k_region_info_len] & 1;
  const uint8_t m0 = mmr ? 0x00 : 0xFF, m1 = mmr ? 0x00 : 0xAC;
  for (int64_t i = k_region_info_len + 1; i + 6 <= len; i++) {
    if (d[i] == m0 && d[i + 1] == m1) {
      *rows = be32(d + i + 2);
      return i + 6;
    }
  }
  return -1;
}

page_decoder::run_result page_decoder::run(const uint8_t *d, int32_t len) {
  int32_t pos = 0;
  while (pos < len) {
    segment_header h;
    // A few bytes after the last segment (a line end a PDF writer added) are no segment.
    if (!read_header(d, len, &pos, &h)) return len - pos < 11 ? go_on : damaged;
    int64_t data_len = h.data_len;
    std::vector<uint8_t> patched;
    const uint8_t *sd = d + pos;
    if (h.data_len == k_unknown) {
      if (h.type != seg_generic_immediate && h.type != seg_generic_lossless) return damaged;
      uint32_t rows = 0;
      data_len = unknown_length(sd, len - pos, &rows);
      if (data_len < 0) return damaged;
      // The region's height is the row count given after the data.
      patched.assign(sd, sd + data_len);
      patched[4] = static_cast<uint8_t>(rows >> 24);
      patched[5] = static_cast<uint8_t>(rows >> 16);
      patched[6] = static_cast<uint8_t>(rows >> 8);
      patched[7] = static_cast<uint8_t>(rows);
      sd = patched.data();
    }
    if (data_len > len - pos) return damaged;
    const run_result r = segment(h, sd, static_cast<int32_t>(data_len));
    if (r != go_on) return r;
    pos += static_cast<int32_t>(data_len);
  }
  return go_on;
}

jbig2_page page_decoder::finish(codec_status status, const char *message) {
  jbig2_page out;
  // A page of no pixels (no width, or a height never given by stripes or regions) is no
  // picture of anything.
  if (page_.empty()) {
    out.bits = codec_failure("jbig2: the page has no pixels");
    return out;
  }
  out.width = page_.width();
  out.height = page_.height();
  const uint64_t n = page_.bytes();
  page_.clear_pad();
  out.bits.data = page_.take();
  if (!out.bits.data && n > 0) return jbig2_page{};
  out.bits.len = n;
  out.bits.status = status;
  out.bits.message = message;
  return out;
}

}  // namespace

}  // namespace jbig2

jbig2_page jbig2_decode(const uint8_t *globals, int32_t glen, const uint8_t *data, int32_t len,
                        const jbig2_limits &limits) {
  using namespace jbig2;
  try {
    page_decoder dec(limits);
    // Damaged globals leave the symbols they did make; the page's own segments may not need
    // the rest, and the page says so by failing where it does.
    page_decoder::run_result g = page_decoder::go_on, r = page_decoder::go_on;
    if (globals && glen > 0) g = dec.run(globals, glen);
    if (data && len > 0) r = dec.run(data, len);
    if (g == page_decoder::damaged) r = page_decoder::damaged;
    if (!dec.has_page()) {
      jbig2_page out;
      out.bits = codec_failure(r == page_decoder::damaged ? "jbig2: damaged data before the page"
                                                          : "jbig2: no page information");
      return out;
    }
    if (r == page_decoder::damaged)
      return dec.finish(codec_status::cut_short, "jbig2: a segment could not be decoded");
    return dec.finish(codec_status::complete, "");
  } catch (const std::bad_alloc &) {
    jbig2_page out;
    out.bits = codec_failure("jbig2: out of memory");
    return out;
  }
}
