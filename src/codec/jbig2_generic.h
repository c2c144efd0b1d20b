// The two bitmap coding procedures every JBIG2 region and dictionary rests on: generic region
// decoding (T.88 6.2, arithmetic with templates 0 to 3 or MMR) and generic refinement region
// decoding (6.3, templates 0 and 1 against a reference bitmap).
#pragma once

#include <cstdint>

#include "jbig2_arith.h"
#include "jbig2_bitmap.h"

namespace jbig2 {

struct generic_params {
  bool mmr = false;
  int template_id = 0;  // GBTEMPLATE 0 .. 3
  bool tpgdon = false;  // typical prediction
  // The adaptive pixels' offsets: four for template 0, one for the others. Segments give
  // them as signed bytes, but a pattern dictionary's first one reaches a whole pattern back
  // (up to 255 pixels).
  int16_t at_x[4] = {3, -3, 2, -2};
  int16_t at_y[4] = {-1, -1, -2, -2};
  // USESKIP: pixels set in skip are 0 and not coded (halftone grids); null for none.
  const bitmap *skip = nullptr;
};

// Contexts a generic region of this template needs: 2^16, 2^13, 2^10, 2^10.
uint32_t generic_context_count(int template_id);

// Decodes the arithmetically coded generic region into out, which the caller has created at
// the region's size (its contents are overwritten). cx holds generic_context_count contexts,
// as the caller keeps or resets them. False when the budget's work runs out or the decoder
// reads far past its data.
bool decode_generic(const generic_params &p, mq_decoder &mq, mq_contexts &cx, bitmap *out,
                    budget *b);

// Decodes an MMR-coded generic region (T.6 coding, no EOL, rows not byte aligned) from
// data[0..len-1] into out, created by the caller at the region's size. Rows the data do not
// reach are left white. *used gets the bytes the coding took, up to and including an EOFB
// when there is one, rounded up to whole bytes (the next bitplane of a halftone starts there).
bool decode_mmr(const uint8_t *data, int32_t len, bitmap *out, int32_t *used, budget *b);

struct refine_params {
  int template_id = 0;  // GRTEMPLATE 0 or 1
  bool tpgron = false;
  const bitmap *reference = nullptr;  // GRREFERENCE
  int32_t dx = 0, dy = 0;             // GRREFERENCEDX, GRREFERENCEDY
  int8_t at_x[2] = {-1, -1};          // template 0's two adaptive pixels
  int8_t at_y[2] = {-1, -1};
};

// Contexts a refinement region of this template needs: 2^13 or 2^10.
uint32_t refine_context_count(int template_id);

// Decodes a generic refinement region into out (created by the caller at GRW x GRH).
bool decode_refine(const refine_params &p, mq_decoder &mq, mq_contexts &cx, bitmap *out,
                   budget *b);

}  // namespace jbig2
