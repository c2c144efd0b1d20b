// The JBIG2 decoder on arbitrary segments. The first byte picks the bounds, the next two where
// the input splits into globals and the image's own segments (0: no globals); the page that
// comes back must be as jbig2.h promises, else the target aborts.

#include <cstdint>
#include <cstdlib>

#include "codec/jbig2.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 20)) return 0;
  fuzz::front_reader in(data, size);
  const uint8_t flags = in.byte();
  const uint16_t split = in.u16();
  // Small bounds keep each run fast under the sanitizers: up to 4 MiB of bitmaps and 2^22
  // pixels of work (half a 300 dpi A4 page: a region decoded from the 1 bits after a marker
  // may take all of it, and moved adaptive pixels cost most under the sanitizers), or, to
  // reach the refusals, a few KiB and pixels.
  jbig2_limits limits;
  limits.max_bytes = (flags & 1) ? uint64_t(4096) << (flags >> 1 & 3) : uint64_t(1) << 22;
  limits.max_work = (flags & 8) ? uint64_t(1) << 14 : uint64_t(1) << 22;
  const uint8_t *rest = in.rest();
  const size_t rest_size = in.rest_size();
  const size_t glen = rest_size ? split % (rest_size + 1) : 0;
  jbig2_page page = jbig2_decode(rest, static_cast<int32_t>(glen), rest + glen,
                                 static_cast<int32_t>(rest_size - glen), limits);
  const codec_result &bits = page.bits;
  if (bits.status == codec_status::failed) {
    if (bits.data || bits.len != 0) std::abort();
    return 0;
  }
  if (!bits.data || page.width <= 0 || page.height <= 0) std::abort();
  const uint64_t stride = (uint64_t(page.width) + 7) / 8;
  if (bits.len != stride * uint64_t(page.height) || bits.len > limits.max_bytes) std::abort();
  // The pad bits of each row's last byte are 0.
  const uint8_t pad = page.width % 8 ? uint8_t(0xFF >> (page.width % 8)) : 0;
  volatile uint8_t sink = 0;
  for (uint64_t y = 0; y < uint64_t(page.height); ++y) {
    const uint8_t *row = bits.data.get() + y * stride;
    if (row[stride - 1] & pad) std::abort();
    sink = sink ^ row[0];
  }
  return 0;
}
