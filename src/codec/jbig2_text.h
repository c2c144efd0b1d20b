// Text region decoding (T.88 6.4): symbol instances placed strip by strip, each a symbol of
// the dictionaries or a refinement of one. Symbol dictionaries use it too, to build a symbol
// from several others (aggregation, 6.5.8.2.1).
#pragma once

#include <cstdint>

#include "jbig2_arith.h"
#include "jbig2_bitmap.h"
#include "jbig2_generic.h"
#include "jbig2_huffman.h"

namespace jbig2 {

// The arithmetic integer decoders a text region reads with; a symbol dictionary keeps one set
// for all its aggregates, as their statistics carry on from one to the next.
struct text_decoders {
  int_decoder dt, fs, ds, it, ri, rdw, rdh, rdx, rdy;
  id_decoder id;
  bool create(int symbol_code_len);
};

// The corners a symbol instance may be placed by (REFCORNER).
enum ref_corner : int { corner_bottom_left = 0, corner_top_left = 1, corner_bottom_right = 2,
                        corner_top_right = 3 };

struct text_params {
  bool huffman = false;
  bool refine = false;
  uint32_t instances = 0;  // SBNUMINSTANCES
  int log_strips = 0;      // SBSTRIPS = 1 << log_strips
  int corner = corner_top_left;
  bool transposed = false;
  combine op = combine::or_;
  int default_pixel = 0;
  int ds_offset = 0;
  int refine_template = 0;
  int8_t refine_at_x[2] = {-1, -1};
  int8_t refine_at_y[2] = {-1, -1};
  const bitmap *const *symbols = nullptr;  // SBSYMS
  uint32_t symbol_count = 0;
  int symbol_code_len = 0;
  // Huffman tables; symbol_codes null means IDs of symbol_code_len plain bits.
  const huff_table *fs = nullptr, *ds = nullptr, *dt = nullptr, *rdw = nullptr, *rdh = nullptr,
                   *rdx = nullptr, *rdy = nullptr, *rsize = nullptr, *symbol_codes = nullptr;
};

// Decodes the text region into out (created by the caller at SBW x SBH). Arithmetic regions
// read from mq with dec; Huffman regions read from br (refinements then read their own
// arithmetic data from the bytes br points at). gr holds the refinement contexts. False on
// damaged data (a symbol ID beyond the symbols, a value out of range) or an exhausted budget.
bool decode_text(const text_params &p, mq_decoder *mq, text_decoders *dec, mq_contexts *gr,
                 bit_reader *br, bitmap *out, budget *b);

// ceil(log2(n)), 0 for n <= 1: the bits a symbol ID takes among n symbols.
int symbol_code_length(uint64_t n);

}  // namespace jbig2
