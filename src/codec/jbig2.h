// JBIG2 decoding (ITU-T T.88) of the embedded form that PDF stores: no file header, the
// segments of a /JBIG2Globals stream first, then the image's own. The first page the segments
// describe becomes packed one-bit rows; what PDF makes of the bits (its /Decode array, the
// colour of a 1 bit) is left to the image reader.
#pragma once

#include <cstdint>

#include "result.h"

// Bounds on one image's decoding.
struct jbig2_limits {
  // The page bitmap and every region, symbol, pattern and reference bitmap besides it may
  // together hold no more than this many bytes.
  uint64_t max_bytes = uint64_t(1) << 28;
  // Pixels decoded and pixels composed over the whole image; past it the image fails. A
  // region's arithmetic data run past their end keep giving 0xFF bytes as the format says, so
  // damaged data would otherwise decode for as long as the declared sizes allow.
  uint64_t max_work = uint64_t(1) << 32;
};

// A decoded page: rows of (width + 7) / 8 bytes, first pixel in the high bit, 1 = black as the
// format has it, the pad bits of each row's last byte 0.
struct jbig2_page {
  codec_result bits;  // bits.len = stride * height
  int32_t width = 0;
  int32_t height = 0;
};

// The page described by globals[0..glen-1] (may be empty) followed by data[0..len-1].
// Complete when every segment was read; cut_short when the data end inside a segment (the
// regions before it are kept) or a segment could not be decoded after the page was sized
// (the page then holds what came before it); failed when no page could be made: no page
// information segment, a page of no pixels, a page beyond the limits, damage before the page
// was sized, memory.
jbig2_page jbig2_decode(const uint8_t *globals, int32_t glen, const uint8_t *data, int32_t len,
                        const jbig2_limits &limits = jbig2_limits{});
