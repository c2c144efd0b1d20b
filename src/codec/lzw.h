// LZW decoding as PDF streams (and TIFF strips) store it: codes of 9 to 12 bits, most
// significant bit first, 256 clearing the table and 257 ending the data.
#pragma once

#include <cstdint>

#include "result.h"

// The bytes the codes in src[0..n-1] stand for, at most max_out of them. early_change (the
// format's default, and TIFF's) widens the codes one code before the table needs it; without it
// they widen when it does. A code beyond the table ends the data and what came before it is
// kept: the result is complete when the data ended at the end-of-data code or ran out at a code
// boundary, cut short when a bad code ended them. Failed when the output would pass max_out
// (max_out above INT32_MAX is refused) or memory runs out; an empty result is a valid block of
// length 0.
codec_result lzw_decode(const uint8_t *src, int32_t n, bool early_change, uint64_t max_out);
