/*
 * Encodes an RGBA pixel buffer (width*height*4 bytes, row after row) as PNG or binary PPM bytes in
 * memory, always dropping the alpha channel. encode_png first checks whether every pixel has equal
 * red, green and blue to choose one-channel grey or three-channel RGB. It then gives each row the
 * cheapest of the five PNG filters, compresses all rows at once with zlib_deflate, and wraps the
 * result in IHDR, IDAT and IEND chunks whose lengths and CRCs come from put32 and crc32_of.
 * encode_ppm writes a P6 header followed by three bytes per pixel.
 */
#include "image_out.h"

#include "codec/deflate.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

// The CRC-32 of PNG chunks (ISO 3309, the polynomial 0xEDB88320 in its reflected form), one
// entry per byte value.
constexpr std::array<uint32_t, 256> k_crc_table = [] {
  // Built at compile time inside a constexpr lambda, so no table is filled at run time.
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}();

uint32_t crc32_of(const uint8_t *p, size_t n, uint32_t crc = 0) {
  const std::array<uint32_t, 256> &table = k_crc_table;
  // Inverting before and after is the usual CRC-32 form; the default crc of 0 starts a fresh
  // checksum.
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void put32(std::vector<uint8_t> &out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 24));
  out.push_back(static_cast<uint8_t>(v >> 16));
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

void chunk(std::vector<uint8_t> &out, const char *type, const std::vector<uint8_t> &data) {
  put32(out, static_cast<uint32_t>(data.size()));
  // The CRC covers the type and the data but not the length, hence start is taken after put32.
  size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put32(out, crc32_of(out.data() + start, out.size() - start));
}

}  // namespace

std::vector<uint8_t> encode_png(const uint8_t *rgba, int width, int height) {
  const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
  const size_t pixels = w * h;
  // Pages are mostly grey (scans, black print on white): one channel then says all of it.
  bool grey = true;
  // One pixel with unequal channels makes the whole image RGB.
  for (size_t i = 0; i < pixels && grey; ++i)
    grey = rgba[4 * i] == rgba[4 * i + 1] && rgba[4 * i] == rgba[4 * i + 2];
  const size_t bpp = grey ? 1 : 3, stride = w * bpp;

  // Each row goes with the filter whose output has the smallest sum of magnitudes, the usual
  // guess for what compresses best.
  std::vector<uint8_t> raw;
  raw.reserve(h * (1 + stride));
  std::vector<uint8_t> cur(stride), up(stride, 0), trial(stride), best(stride);
  for (size_t y = 0; y < h; ++y) {
    const uint8_t *src = rgba + y * w * 4;
    if (grey) {
      for (size_t x = 0; x < w; ++x) cur[x] = src[4 * x];
    } else {
      for (size_t x = 0; x < w; ++x)
        for (size_t c = 0; c < 3; ++c) cur[3 * x + c] = src[4 * x + c];
    }
    uint64_t best_cost = UINT64_MAX;
    uint8_t best_type = 0;
    for (uint8_t type = 0; type <= 4; ++type) {
      uint64_t cost = 0;
      for (size_t i = 0; i < stride; ++i) {
        // a, b and c are the left, upper and upper-left bytes of the same channel; bytes left of
        // the first pixel and the row above the first row count as 0.
        const int a = i >= bpp ? cur[i - bpp] : 0, b = up[i], c = i >= bpp ? up[i - bpp] : 0;
        int pred = 0;
        if (type == 1) pred = a;
        if (type == 2) pred = b;
        // The sum is an int, so 255+255 does not overflow, and dividing by 2 rounds down.
        if (type == 3) pred = (a + b) / 2;
        if (type == 4) {
          const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          // On a tie Paeth prefers a, then b, then c.
          pred = (pa <= pb && pa <= pc) ? a : pb <= pc ? b : c;
        }
        trial[i] = static_cast<uint8_t>(cur[i] - pred);
        // The difference wraps mod 256 and is costed as signed: cur 10, pred 12 gives byte 254,
        // read as -2, cost 2.
        cost += static_cast<uint64_t>(std::abs(static_cast<int8_t>(trial[i])));
      }
      // Strict less-than keeps the lowest filter type on a tie; swap keeps the winner in best and
      // leaves trial as scratch for the next type.
      if (cost < best_cost) {
        best_cost = cost;
        best_type = type;
        best.swap(trial);
      }
    }
    raw.push_back(best_type);
    raw.insert(raw.end(), best.begin(), best.end());
    // up now holds this row's unfiltered bytes; cur's old contents are overwritten by the next
    // row.
    up.swap(cur);
  }

  // The fixed eight-byte PNG signature that every PNG file starts with.
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  put32(ihdr, static_cast<uint32_t>(width));
  put32(ihdr, static_cast<uint32_t>(height));
  // 8 bits, grey (0) or RGB (2), deflate, adaptive filtering, no interlace.
  ihdr.insert(ihdr.end(), {8, static_cast<uint8_t>(grey ? 0 : 2), 0, 0, 0});
  chunk(png, "IHDR", ihdr);
  chunk(png, "IDAT", zlib_deflate(raw.data(), raw.size()));
  chunk(png, "IEND", {});
  return png;
}

std::vector<uint8_t> encode_ppm(const uint8_t *rgba, int width, int height) {
  const std::string header =
      "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  std::vector<uint8_t> out(header.begin(), header.end());
  // The reserve counts the header already copied in, so the pixel bytes are appended without
  // reallocating.
  out.reserve(header.size() + static_cast<size_t>(width) * height * 3);
  const size_t pixels = static_cast<size_t>(width) * height;
  for (size_t i = 0; i < pixels; ++i) out.insert(out.end(), rgba + 4 * i, rgba + 4 * i + 3);
  return out;
}
