// ASCIIHex decoder for the ASCIIHexDecode filter: two digits make a byte, so the output is
// allocated once at half the input's length.

#include "asciihex.h"

#include "sink.h"

int hex_digit(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

codec_result ascii_hex_decode(const uint8_t *src, int32_t n) {
  if (n < 0 || (n > 0 && !src)) return codec_failure("asciihex: bad arguments");
  const uint64_t most = static_cast<uint64_t>(n) / 2 + 1;
  byte_sink out(most);
  if (!out.reserve(most)) return codec_failure("asciihex: out of memory");
  int hi = -1;
  for (int32_t i = 0; i < n && src[i] != '>'; i++) {
    int h = hex_digit(src[i]);
    if (h < 0) continue;
    if (hi < 0) {
      hi = h;
    } else {
      out.put(static_cast<uint8_t>(hi << 4 | h));
      hi = -1;
    }
  }
  if (hi >= 0) out.put(static_cast<uint8_t>(hi << 4));
  return out.finish(codec_status::complete);
}
