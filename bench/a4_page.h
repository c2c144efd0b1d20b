// The synthetic page the fax and JBIG2 benchmarks time: a 300 dpi A4 sheet of text-like
// strokes (with a band of dust when asked), and its Group 4 or Group 3 coding by libtiff's
// tiffcp, so that both decoders meet the same page from an established encoder.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace a4 {

using bytes = std::vector<uint8_t>;
constexpr int k_w = 2480, k_h = 3508;
constexpr int k_stride = (k_w + 7) / 8;

inline void span(bytes &b, int x0, int x1, int y) {
  for (int x = x0; x < x1 && x < k_w; ++x)
    b[size_t(y) * k_stride + x / 8] |= uint8_t(0x80 >> (x & 7));
}

// Rows of k_stride bytes, 1 bits black (TIFF's WhiteIsZero, and JBIG2's own sense).
inline bytes text_page(bool dusty = false) {
  bytes b(size_t(k_stride) * k_h, 0);
  std::mt19937 rng(7);
  for (int line = 300; line + 40 < k_h - 300; line += 60) {
    for (int x = 250; x < k_w - 250; x += 22) {
      if (rng() % 7 == 0) continue;  // word gaps
      int kind = int(rng() % 4);
      for (int r = 0; r < 30; ++r) {
        int y = line + r;
        if (kind == 0) span(b, x, x + 3, y);
        if (kind == 1 && (r < 3 || r > 26)) span(b, x, x + 16, y);
        if (kind == 1) span(b, x, x + 3, y);
        if (kind == 2) span(b, x + r / 2, x + r / 2 + 4, y);
        if (kind == 3 && r > 10) span(b, x + 14 - (r - 10) / 2, x + 17 - (r - 10) / 2, y);
      }
    }
  }
  if (dusty)
    for (int y = 1500; y < 2000; ++y)
      for (int x = 0; x < k_w; ++x)
        if (rng() % 9 == 0) span(b, x, x + 1, y);
  return b;
}

inline void put_le(bytes &t, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) t.push_back(uint8_t(v >> (8 * i)));
}
inline uint32_t get_le(const bytes &f, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | (at + i < f.size() ? f[at + i] : 0);
  return v;
}

// The page's strip as tiffcp codes it under `scheme` ("g4", "g3:2d", "g3"), through an
// uncompressed little-endian one-strip TIFF in dir; empty when tiffcp fails.
inline bytes tiffcp_strip(const bytes &px, const char *scheme, const std::string &dir) {
  bytes t = {'I', 'I', 42, 0};
  put_le(t, 8, 4);
  const uint32_t tags[][3] = {{256, 4, k_w}, {257, 4, k_h}, {258, 3, 1},
                              {259, 3, 1},   {262, 3, 0},   {273, 4, 8 + 2 + 9 * 12 + 4},
                              {277, 3, 1},   {278, 4, k_h}, {279, 4, uint32_t(px.size())}};
  put_le(t, 9, 2);
  for (const auto &e : tags) {
    put_le(t, e[0], 2);
    put_le(t, e[1], 2);
    put_le(t, 1, 4);
    put_le(t, e[2], 4);
  }
  put_le(t, 0, 4);
  t.insert(t.end(), px.begin(), px.end());
  std::ofstream(dir + "/in.tif", std::ios::binary)
      .write(reinterpret_cast<const char *>(t.data()), std::streamsize(t.size()));
  const std::string cmd = std::string("tiffcp -c ") + scheme + " -r " + std::to_string(k_h) +
                          " " + dir + "/in.tif " + dir + "/out.tif";
  if (std::system(cmd.c_str()) != 0) return {};
  std::ifstream in(dir + "/out.tif", std::ios::binary);
  const bytes f((std::istreambuf_iterator<char>(in)), {});
  const size_t ifd = get_le(f, 4, 4);
  uint32_t offset = 0, count = 0;
  for (uint32_t i = 0, n = get_le(f, ifd, 2); i < n; ++i) {
    const size_t e = ifd + 2 + i * 12;
    if (get_le(f, e, 2) == 273) offset = get_le(f, e + 8, 4);
    if (get_le(f, e, 2) == 279) count = get_le(f, e + 8, 4);
  }
  if (size_t(offset) + count > f.size()) return {};
  return bytes(f.begin() + offset, f.begin() + offset + count);
}

}  // namespace a4
