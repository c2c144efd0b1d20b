// RunLength decoder: the output size is counted in a first pass over the length bytes, so the
// result is allocated once and every write lands inside it.

#include "runlength.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "sink.h"

codec_result runlength_decode(const uint8_t *src, int32_t n, uint64_t max_out) {
  if (!src || n < 0 || max_out > INT32_MAX) return codec_failure("runlength: bad arguments");
  // One walk serves both passes: the first only counts, the second writes.
  bool clean = true;
  uint8_t *dst = nullptr;
  byte_sink out(max_out);
  for (int pass = 0; pass < 2; pass++) {
    uint64_t w = 0;
    int32_t p = 0;
    while (p < n) {
      const uint8_t len = src[p++];
      if (len == 128) break;
      if (len < 128) {
        int32_t k = len + 1;
        if (k > n - p) {
          k = n - p;
          clean = false;
        }
        if (dst) std::memcpy(dst + w, src + p, static_cast<size_t>(k));
        w += static_cast<uint64_t>(k);
        p += k;
      } else {
        if (p >= n) {
          clean = false;
          break;
        }
        const int k = 257 - len;
        if (dst) std::memset(dst + w, src[p], static_cast<size_t>(k));
        w += static_cast<uint64_t>(k);
        p++;
      }
      if (w > max_out) return codec_failure("runlength: output past its bound");
    }
    if (pass == 0) {
      if (!out.reserve(w)) return codec_failure("runlength: out of memory");
      dst = out.tail();
    } else {
      out.commit(w);
    }
  }
  return out.finish(clean ? codec_status::complete : codec_status::cut_short,
                    clean ? "" : "runlength: a run reaches past the data");
}
