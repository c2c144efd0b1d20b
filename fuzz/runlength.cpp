// The RunLength decoder on arbitrary bytes; the first byte picks the output bound.

#include <cstdint>
#include <cstdlib>

#include "codec/runlength.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 22)) return 0;
  fuzz::front_reader in(data, size);
  const uint64_t max_out = uint64_t(1) << (in.byte() % 25);  // 1 byte to 16 MiB
  codec_result out = runlength_decode(in.rest(), static_cast<int32_t>(in.rest_size()), max_out);
  if (out.data) {
    if (out.len > max_out || out.status == codec_status::failed) std::abort();
    volatile uint8_t sink = 0;
    for (uint64_t i = 0; i < out.len; i++) sink = sink ^ out.data.get()[i];
  } else if (out.status != codec_status::failed || out.len != 0 || !out.message[0]) {
    std::abort();
  }
  return 0;
}
