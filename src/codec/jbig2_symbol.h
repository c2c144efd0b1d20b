// Symbol dictionaries of JBIG2 (T.88 6.5, 7.4.2): the symbols a dictionary decodes, height
// class by height class, and those it exports to the text regions and dictionaries that
// refer to it.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "jbig2_arith.h"
#include "jbig2_bitmap.h"
#include "jbig2_huffman.h"

namespace jbig2 {

struct symbol_dict {
  std::deque<bitmap> own;                // the new symbols, in the order decoded (a deque:
                                         // the pointers below stay valid as it grows)
  std::vector<const bitmap *> exported;  // SDEXSYMS: into own or into the input dictionaries
  // The generic and refinement statistics at the end of decoding, kept when the dictionary's
  // flags say a later one may start from them.
  bool retained = false;
  int generic_template = 0, refine_template = 0;
  mq_contexts generic_cx, refine_cx;
};

struct symbol_dict_inputs {
  const bitmap *const *symbols = nullptr;  // SDINSYMS: the referred dictionaries' exports
  uint32_t symbol_count = 0;
  const huff_table *const *tables = nullptr;  // referred table segments, in order
  int table_count = 0;
  const symbol_dict *last_dict = nullptr;  // the last referred dictionary, for its statistics
};

// A symbol dictionary segment's data decoded into *out. False on short or damaged data, counts
// or sizes beyond the data or the budget, or symbol references beyond the symbols there are.
bool decode_symbol_dict(const uint8_t *data, int32_t len, const symbol_dict_inputs &in,
                        symbol_dict *out, budget *b);

}  // namespace jbig2
