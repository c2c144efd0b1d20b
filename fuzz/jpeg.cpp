// The JPEG decoder (baseline and progressive frames) on arbitrary bytes, and the decode at a
// grid of pixels against the whole decode resampled: the two must agree on every outcome.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "codec/jpeg.h"

namespace {

// The decoder accepts frames up to 200 million pixels, which is far beyond what the fuzzer's
// memory limit allows. Inputs whose frame headers (wherever a SOFn marker appears) ask for
// more than this are passed over, so that only real faults reach the limit.
constexpr uint64_t k_fuzz_max_pixels = uint64_t(1) << 22;

bool frame_too_large(const uint8_t *data, size_t size) {
  for (size_t i = 0; i + 8 < size; i++) {
    if (data[i] != 0xFF) continue;
    uint8_t m = data[i + 1];
    if (m < 0xC0 || m > 0xCF || m == 0xC4 || m == 0xC8 || m == 0xCC) continue;
    uint64_t y = uint64_t(data[i + 5]) << 8 | data[i + 6];
    uint64_t x = uint64_t(data[i + 7]) << 8 | data[i + 8];
    if (x * y > k_fuzz_max_pixels) return true;
  }
  return false;
}

// A grid drawn from the input's length: an image size near the frame's and every third row and
// second column, read bottom up, as a mirrored page samples a scan.
void check_grid(const uint8_t *data, size_t size, const jpeg_result &whole) {
  const uint32_t gw = 1 + static_cast<uint32_t>(size % 97), gh = 1 + static_cast<uint32_t>(size % 89);
  uint32_t rows[89], cols[97];
  uint64_t nr = 0, nc = 0;
  for (uint32_t r = gh; r-- > 0;)
    if (r % 3 == 0) rows[nr++] = r;
  for (uint32_t c = 0; c < gw; c += 2) cols[nc++] = c;
  const jpeg_grid grid{gw, gh, rows, nr, cols, nc};
  jpeg_result g = jpeg_decode_grid(data, size, grid);
  if ((g.data != nullptr) != (whole.data != nullptr)) std::abort();
  if (std::strcmp(g.message, whole.message) != 0) std::abort();
  if (!g.data) return;
  if (g.len != nr * nc * 4) std::abort();
  const uint64_t jw = static_cast<uint64_t>(whole.width), jh = static_cast<uint64_t>(whole.height);
  for (uint64_t i = 0; i < nr; i++) {
    uint64_t jr = uint64_t(rows[i]) * jh / gh;
    if (jr > jh - 1) jr = jh - 1;
    for (uint64_t j = 0; j < nc; j++) {
      uint64_t jc = uint64_t(cols[j]) * jw / gw;
      if (jc > jw - 1) jc = jw - 1;
      if (std::memcmp(g.data.get() + (i * nc + j) * 4, whole.data.get() + (jr * jw + jc) * 4, 4))
        std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (frame_too_large(data, size)) return 0;
  jpeg_result r = jpeg_decode(data, size);
  const int32_t w = r.width, h = r.height;
  const char *message = r.message;
  const uint8_t *pixels = r.data.get();
  if (!message) std::abort();
  if (pixels) {
    if (w <= 0 || h <= 0 || message[0] != 0) std::abort();
    if (r.len != uint64_t(w) * uint64_t(h) * 4 || r.status != codec_status::complete) std::abort();
    // Every pixel is opaque: a wrong stride or size shows up here, or under ASan.
    size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    for (size_t i = 0; i < n; i++)
      if (pixels[4 * i + 3] != 255) std::abort();
  } else {
    if (w != 0 || h != 0) std::abort();
    if (std::strncmp(message, "jpeg: ", 6) != 0) std::abort();
  }
  check_grid(data, size, r);
  return 0;
}
