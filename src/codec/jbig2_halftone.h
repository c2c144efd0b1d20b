// Pattern dictionaries and halftone regions of JBIG2 (T.88 6.6, 6.7, 7.4.4, 7.4.5): the
// patterns cut from one collective bitmap, and the grey-scale image whose values pick the
// pattern drawn at each cell of the halftone grid.
#pragma once

#include <cstdint>
#include <vector>

#include "jbig2_bitmap.h"

namespace jbig2 {

// A pattern dictionary segment's data (7.4.4: its flags, HDPW, HDPH, GRAYMAX, then the coded
// collective bitmap) made into GRAYMAX + 1 patterns, appended to *out. False when the data are
// short or damaged, or the budget runs out.
bool decode_pattern_dict(const uint8_t *data, int32_t len, std::vector<bitmap> *out,
                         budget *b);

// A halftone region segment's data after its region segment information field (7.4.5: its
// flags, grid and vector, then the coded grey-scale bitplanes) drawn into region, which the
// caller has created at the region's size. patterns are the patterns of the pattern
// dictionaries the segment refers to, in order; a grey value past the last pattern draws the
// last. False when the header is short or damaged, there are no patterns, the budget runs out
// or arithmetic data run far past their end; MMR bitplanes whose data end early keep the rows
// they do not reach white.
bool decode_halftone(const uint8_t *data, int32_t len, const bitmap *const *patterns,
                     uint32_t pattern_count, bitmap *region, budget *b);

}  // namespace jbig2
