// ASCII85 decoding (the ASCII85Decode filter): groups of five digits '!'..'u' make four bytes,
// 'z' at a group boundary stands for four zero bytes, '~' ends the data, and a final partial
// group of k digits is padded with 'u' and yields k - 1 bytes. Every other byte is ignored.
#pragma once

#include <cstdint>

#include "result.h"

// The bytes src[0..n-1] stand for; always complete when not failed. The output block starts
// at (n / 5) * 4 + 20 bytes and doubles while the doubled size stays within max_out: data that
// would yield more than the largest such block fail, as does running out of memory.
codec_result ascii85_decode(const uint8_t *src, int32_t n, uint64_t max_out);
