// The LZW decoder on arbitrary codes; the first byte picks the early-change setting and the
// output bound.

#include <cstdint>
#include <cstdlib>

#include "codec/lzw.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 22)) return 0;
  fuzz::front_reader in(data, size);
  uint8_t b = in.byte();
  const bool early_change = b & 1;
  // 1 byte to 16 MiB: small bounds reach the refusal, large ones let real data through.
  const uint64_t max_out = uint64_t(1) << ((b >> 1) % 25);
  codec_result out =
      lzw_decode(in.rest(), static_cast<int32_t>(in.rest_size()), early_change, max_out);
  if (out.data) {
    if (out.len > max_out || out.status == codec_status::failed) std::abort();
    volatile uint8_t sink = 0;
    for (uint64_t i = 0; i < out.len; i++) sink = sink ^ out.data.get()[i];
  } else if (out.status != codec_status::failed || out.len != 0 || !out.message[0]) {
    std::abort();
  }
  return 0;
}
