// Symbol dictionary decoding (T.88 6.5.5): height classes of symbols, each coded on its own
// (generic or refinement/aggregate coding, arithmetic or Huffman integers) or, in Huffman
// dictionaries without refinement, as one collective bitmap cut at the symbols' widths; then
// the run lengths that say which input and new symbols are exported.

#include "jbig2_symbol.h"

#include <cstring>

#include "jbig2_generic.h"
#include "jbig2_text.h"

namespace jbig2 {

namespace {

uint32_t be32(const uint8_t *p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

struct dict_header {
  bool huffman, refagg;
  int huff_dh, huff_dw, huff_bmsize, huff_agginst;
  bool context_used, context_retained;
  int generic_template, refine_template;
  int8_t at_x[4] = {3, -3, 2, -2}, at_y[4] = {-1, -1, -2, -2};
  int8_t rat_x[2] = {-1, -1}, rat_y[2] = {-1, -1};
  uint32_t exported, new_symbols;
};

// The flags, adaptive pixels and counts of 7.4.2.1; *pos is left at the coded data.
bool read_header(const uint8_t *d, int32_t len, dict_header *h, int32_t *pos) {
  if (len < 2) return false;
  const unsigned f = (unsigned(d[0]) << 8) | d[1];
  h->huffman = f & 1;
  h->refagg = (f >> 1) & 1;
  h->huff_dh = (f >> 2) & 3;
  h->huff_dw = (f >> 4) & 3;
  h->huff_bmsize = (f >> 6) & 1;
  h->huff_agginst = (f >> 7) & 1;
  h->context_used = (f >> 8) & 1;
  h->context_retained = (f >> 9) & 1;
  h->generic_template = (f >> 10) & 3;
  h->refine_template = (f >> 12) & 1;
  int32_t p = 2;
  if (!h->huffman) {
    const int n = h->generic_template == 0 ? 4 : 1;
    if (p + 2 * n > len) return false;
    for (int i = 0; i < n; i++) {
      h->at_x[i] = static_cast<int8_t>(d[p++]);
      h->at_y[i] = static_cast<int8_t>(d[p++]);
    }
  }
  if (h->refagg && h->refine_template == 0) {
    if (p + 4 > len) return false;
    h->rat_x[0] = static_cast<int8_t>(d[p++]);
    h->rat_y[0] = static_cast<int8_t>(d[p++]);
    h->rat_x[1] = static_cast<int8_t>(d[p++]);
    h->rat_y[1] = static_cast<int8_t>(d[p++]);
  }
  if (p + 8 > len) return false;
  h->exported = be32(d + p);
  h->new_symbols = be32(d + p + 4);
  *pos = p + 8;
  return true;
}

// The tables a Huffman dictionary names: standard ones by their selectors, custom ones taken
// from the referred table segments in the order DH, DW, BMSIZE, AGGINST.
struct dict_tables {
  const huff_table *dh = nullptr, *dw = nullptr, *bmsize = nullptr, *agginst = nullptr;
};

bool pick_tables(const dict_header &h, const symbol_dict_inputs &in, dict_tables *t) {
  int next = 0;
  auto custom = [&]() -> const huff_table * {
    return next < in.table_count ? in.tables[next++] : nullptr;
  };
  if (h.huff_dh == 2 || h.huff_dw == 2) return false;
  t->dh = h.huff_dh == 0 ? standard_table(4) : h.huff_dh == 1 ? standard_table(5) : custom();
  t->dw = h.huff_dw == 0 ? standard_table(2) : h.huff_dw == 1 ? standard_table(3) : custom();
  t->bmsize = h.huff_bmsize == 0 ? standard_table(1) : custom();
  t->agginst = h.huff_agginst == 0 ? standard_table(1) : custom();
  return t->dh && t->dw && t->bmsize && t->agginst;
}

enum class got { value, oob, bad };

}  // namespace

bool decode_symbol_dict(const uint8_t *data, int32_t len, const symbol_dict_inputs &in,
                        symbol_dict *out, budget *b) {
  dict_header h;
  int32_t pos = 0;
  if (!read_header(data, len, &h, &pos)) return false;
  dict_tables tables;
  if (h.huffman && !pick_tables(h, in, &tables)) return false;
  const uint64_t total = static_cast<uint64_t>(in.symbol_count) + h.new_symbols;
  // Symbols are made as their data are read, never ahead of them: a count the data cannot
  // hold meets the budget or the data's end, not the allocator. Each symbol's record stays
  // counted against the budget while the dictionary lives (as long as the image's decoding).
  constexpr uint64_t k_record = sizeof(bitmap) + 2 * sizeof(void *);

  symbol_dict &dict = *out;
  std::vector<const bitmap *> all;  // SDINSYMS then the new symbols: what aggregates refer to
  all.reserve(in.symbol_count);
  for (uint32_t i = 0; i < in.symbol_count; i++) all.push_back(in.symbols[i]);
  const int code_len = symbol_code_length(total);
  if (h.refagg && code_len > 24) return false;

  // Arithmetic state for the whole segment.
  mq_decoder mq;
  mq.start(data + pos, len - pos);
  bit_reader br(data + pos, len - pos);
  int_decoder iadh, iadw, iaai, iaex;
  text_decoders td;
  mq_contexts &gb = dict.generic_cx;
  mq_contexts &gr = dict.refine_cx;
  if (!h.huffman) {
    if (!iadh.create() || !iadw.create() || !iaai.create() || !iaex.create()) return false;
    if (!h.refagg) {
      if (!gb.create(generic_context_count(h.generic_template))) return false;
    }
  }
  if (h.refagg) {
    if (!td.create(h.huffman ? 0 : code_len)) return false;
    if (!gr.create(refine_context_count(h.refine_template))) return false;
  }
  if (h.context_used && in.last_dict && in.last_dict->retained) {
    const symbol_dict &from = *in.last_dict;
    if (gb.size() && from.generic_cx.size() == gb.size())
      std::memcpy(gb.get(), from.generic_cx.get(),
                  gb.size() * sizeof(mq_context));
    if (gr.size() && from.refine_cx.size() == gr.size())
      std::memcpy(gr.get(), from.refine_cx.get(),
                  gr.size() * sizeof(mq_context));
  }

  auto integer = [&](int_decoder &arith, const huff_table *table, int32_t *v) -> got {
    if (!h.huffman) return arith.decode(mq, v) ? got::value : got::oob;
    switch (table->decode(br, v)) {
      case huff_table::value:
        return br.past_end() ? got::bad : got::value;
      case huff_table::oob:
        return got::oob;
      default:
        return got::bad;
    }
  };

  // Text region parameters of an aggregate (Table 17).
  text_params agg;
  agg.huffman = h.huffman;
  agg.refine = true;
  agg.log_strips = 0;
  agg.corner = corner_top_left;
  agg.op = combine::or_;
  agg.refine_template = h.refine_template;
  for (int i = 0; i < 2; i++) {
    agg.refine_at_x[i] = h.rat_x[i];
    agg.refine_at_y[i] = h.rat_y[i];
  }
  agg.symbol_code_len = code_len;
  if (h.huffman) {
    agg.fs = standard_table(6);
    agg.ds = standard_table(8);
    agg.dt = standard_table(11);
    agg.rdw = agg.rdh = agg.rdx = agg.rdy = standard_table(15);
    agg.rsize = standard_table(1);
  }

  int64_t height = 0;
  std::vector<int32_t> class_widths;
  while (dict.own.size() < h.new_symbols) {
    int32_t dh = 0;
    if (!b->take_work(k_integer_work)) return false;
    if (integer(iadh, tables.dh, &dh) != got::value) return false;
    height += dh;
    if (height < 0 || height > INT32_MAX) return false;
    int64_t width = 0, total_width = 0;
    const size_t class_first = dict.own.size();
    class_widths.clear();
    for (;;) {
      int32_t dw = 0;
      const got g = integer(iadw, tables.dw, &dw);
      if (g == got::oob) break;
      if (g != got::value || dict.own.size() >= h.new_symbols) return false;
      if (!b->take_bytes(k_record) || !b->take_work(k_integer_work)) return false;
      if (!h.huffman && mq.exhausted()) return false;
      width += dw;
      if (width < 0 || width > INT32_MAX) return false;
      total_width += width;
      if (total_width > INT32_MAX) return false;
      bitmap sym;
      if (!h.huffman || h.refagg) {
        if (!sym.create(static_cast<int32_t>(width), static_cast<int32_t>(height), 0, b))
          return false;
        if (!h.refagg) {
          generic_params gp;
          gp.template_id = h.generic_template;
          for (int i = 0; i < 4; i++) {
            gp.at_x[i] = h.at_x[i];
            gp.at_y[i] = h.at_y[i];
          }
          if (!decode_generic(gp, mq, gb, &sym, b)) return false;
        } else {
          int32_t instances = 0;
          if (integer(iaai, tables.agginst, &instances) != got::value || instances < 0)
            return false;
          if (instances > 1) {
            agg.instances = static_cast<uint32_t>(instances);
            agg.symbols = all.data();
            agg.symbol_count = static_cast<uint32_t>(all.size());
            if (!decode_text(agg, &mq, &td, &gr, &br, &sym, b)) return false;
          } else if (instances == 1) {
            uint32_t id = 0;
            int32_t rdx = 0, rdy = 0;
            if (!h.huffman) {
              id = td.id.decode(mq);
              td.rdx.decode(mq, &rdx);
              td.rdy.decode(mq, &rdy);
            } else {
              id = br.bits(code_len);
              const huff_table *t15 = standard_table(15);
              if (t15->decode(br, &rdx) != huff_table::value ||
                  t15->decode(br, &rdy) != huff_table::value)
                return false;
            }
            if (id >= all.size()) return false;
            refine_params rp;
            rp.template_id = h.refine_template;
            rp.reference = all[id];
            rp.dx = rdx;
            rp.dy = rdy;
            for (int i = 0; i < 2; i++) {
              rp.at_x[i] = h.rat_x[i];
              rp.at_y[i] = h.rat_y[i];
            }
            if (!h.huffman) {
              if (!decode_refine(rp, mq, gr, &sym, b)) return false;
            } else {
              int32_t size = 0;
              if (standard_table(1)->decode(br, &size) != huff_table::value || size < 0)
                return false;
              br.align();
              const int64_t start = br.byte_pos();
              if (start + size > br.size()) return false;
              mq_decoder own;
              own.start(br.data() + start, size);
              if (!decode_refine(rp, own, gr, &sym, b)) return false;
              br.skip_bytes(size);
            }
          } else {
            return false;
          }
        }
      } else {
        class_widths.push_back(static_cast<int32_t>(width));
      }
      dict.own.push_back(std::move(sym));
      all.push_back(&dict.own.back());
    }
    if (h.huffman && !h.refagg) {
      // The height class as one bitmap, stored plainly or MMR coded, cut at the widths.
      int32_t size = 0;
      if (tables.bmsize->decode(br, &size) != huff_table::value || size < 0) return false;
      br.align();
      const int64_t start = br.byte_pos();
      bitmap collective;
      if (!collective.create(static_cast<int32_t>(total_width), static_cast<int32_t>(height), 0,
                             b))
        return false;
      if (size == 0) {
        const int64_t need = static_cast<int64_t>(collective.stride()) * height;
        if (start + need > br.size()) return false;
        if (need) std::memcpy(collective.data(), br.data() + start, static_cast<size_t>(need));
        collective.clear_pad();
        br.skip_bytes(need);
      } else {
        if (start + size > br.size()) return false;
        int32_t used = 0;
        if (!decode_mmr(br.data() + start, size, &collective, &used, b)) return false;
        br.skip_bytes(size);
      }
      int64_t x = 0;
      for (size_t i = 0; i < class_widths.size(); i++) {
        bitmap &sym = dict.own[class_first + i];
        if (!collective.crop(static_cast<int32_t>(x), 0, class_widths[i],
                             static_cast<int32_t>(height), &sym, b))
          return false;
        x += class_widths[i];
      }
    }
  }

  // Exports: run lengths alternately not exported and exported, over the input symbols and
  // then the new ones.
  std::vector<const bitmap *> &ex = dict.exported;
  uint64_t index = 0;
  bool exporting = false;
  while (index < total) {
    int32_t run = 0;
    if (h.huffman) {
      if (standard_table(1)->decode(br, &run) != huff_table::value) return false;
    } else if (!iaex.decode(mq, &run)) {
      return false;
    }
    if (run < 0 || static_cast<uint64_t>(run) > total - index) return false;
    if (h.huffman ? br.past_end() : mq.exhausted()) return false;
    if (exporting) {
      if (ex.size() + static_cast<uint64_t>(run) > h.exported) return false;
      for (int32_t i = 0; i < run; i++) ex.push_back(all[index + static_cast<uint64_t>(i)]);
    }
    index += static_cast<uint64_t>(run);
    exporting = !exporting;
    if (!b->take_work(k_integer_work)) return false;
  }
  dict.retained = h.context_retained;
  dict.generic_template = h.generic_template;
  dict.refine_template = h.refine_template;
  return true;
}

}  // namespace jbig2
