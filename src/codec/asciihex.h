// ASCIIHex decoding (the ASCIIHexDecode filter): hexadecimal pairs up to '>'.
#pragma once

#include <cstdint>

#include "result.h"

// The value of a hexadecimal digit, or -1 for any other byte.
int hex_digit(uint8_t c);

// The bytes of the pairs in src[0..n-1] up to the first '>'; an odd last digit stands as if a 0
// followed it. Bytes that are no digit are passed over, as base-85 passes over its strays.
// Always complete when not failed (memory running out).
codec_result ascii_hex_decode(const uint8_t *src, int32_t n);
