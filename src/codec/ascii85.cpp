// ASCII85 decoder for the ASCII85Decode filter: the output block starts at four fifths of the
// input and doubles, so stray bytes and 'z' groups cost no first pass over the data.

#include "ascii85.h"

#include "sink.h"

namespace {

// The largest block the doubling reaches from `first` without passing max_out (the first block
// itself when it already does): the bound on what the data may yield.
uint64_t doubling_bound(uint64_t first, uint64_t max_out) {
  uint64_t cap = first;
  while (cap <= max_out / 2) cap *= 2;
  return cap;
}

}  // namespace

codec_result ascii85_decode(const uint8_t *src, int32_t n, uint64_t max_out) {
  if (n < 0 || (n > 0 && !src)) return codec_failure("ascii85: bad arguments");
  const uint64_t first = static_cast<uint64_t>(n / 5) * 4 + 20;
  byte_sink out(doubling_bound(first, max_out), first);
  if (!out.reserve(first)) return codec_failure("ascii85: out of memory");
  auto put_group = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; i++)
      if (!out.put(static_cast<uint8_t>(v >> (24 - 8 * i)))) return false;
    return true;
  };
  auto failure = [&] {
    return codec_failure(out.past_bound() ? "ascii85: output past its bound"
                                          : "ascii85: out of memory");
  };

  uint32_t value = 0;
  int digits = 0;
  for (int32_t i = 0; i < n; i++) {
    uint8_t c = src[i];
    if (c == '~') break;
    if (c == 'z' && digits == 0) {
      if (!put_group(0, 4)) return failure();
      continue;
    }
    if (c < '!' || c > 'u') continue;
    value = value * 85 + static_cast<uint32_t>(c - '!');
    if (++digits == 5) {
      if (!put_group(value, 4)) return failure();
      value = 0;
      digits = 0;
    }
  }
  if (digits >= 2) {
    for (int i = digits; i < 5; i++) value = value * 85 + 84;
    if (!put_group(value, digits - 1)) return failure();
  }
  return out.finish(codec_status::complete);
}
