// JPEG decoding speed on a 300-dpi A4 greyscale scan (2480 x 3508): this library's decoder
// against libjpeg-turbo's djpeg on the same file, made by cjpeg at its default quality
// (sequential, and progressive for one page). Then the decode at the grid a page drawn at
// 48 dpi takes, grey and colour (4:2:0), against the whole decode and djpeg -scale 1/8.
// Prints the best of several runs for each and the time ratio; needs cjpeg and djpeg on PATH.
#include "codec/jpeg.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;
constexpr int k_w = 2480, k_h = 3508, k_runs = 5;

// White paper (with faint noise, as a scanner's sensor gives, or clean) and bands of text lines
// made of short dark strokes.
// In colour, the paper is cream and the text blue-black.
bytes scan_pgm(bool noise, bool colour = false) {
  std::string head = std::string(colour ? "P6\n" : "P5\n") + std::to_string(k_w) + " " +
                     std::to_string(k_h) + "\n255\n";
  bytes b(head.begin(), head.end());
  std::mt19937 rng(3);
  for (int y = 0; y < k_h; ++y) {
    bool text_row = y > 300 && y < 3200 && (y % 60) < 30;
    for (int x = 0; x < k_w; ++x) {
      int v = noise ? 245 + int(rng() % 8) : 250;
      bool ink = text_row && x > 250 && x < 2230 && (x / 9 + y / 60) % 7 < 3 && rng() % 4 != 0;
      if (ink) v = 30;
      b.push_back(uint8_t(v));
      if (colour) b.insert(b.end(), {uint8_t(ink ? 40 : v - 6), uint8_t(ink ? 70 : v - 22)});
    }
  }
  return b;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Best-of-k_runs times of both decoders on one page; false when a tool or the decoder fails.
bool run_page(const std::string &dir, const char *name, bool noise, const char *options = "") {
  {
    bytes pgm = scan_pgm(noise);
    std::ofstream f(dir + "/page.pgm", std::ios::binary);
    f.write(reinterpret_cast<const char *>(pgm.data()), std::streamsize(pgm.size()));
  }
  const std::string jpg = dir + "/page.jpg";
  if (std::system(("cjpeg -grayscale " + std::string(options) + " -outfile " + jpg + " " + dir +
                   "/page.pgm")
                      .c_str()) != 0) {
    std::fprintf(stderr, "cjpeg failed (is libjpeg-turbo-progs installed?)\n");
    return false;
  }
  std::ifstream in(jpg, std::ios::binary);
  bytes data((std::istreambuf_iterator<char>(in)), {});

  double ours = 1e9;
  for (int i = 0; i < k_runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    jpeg_result r = jpeg_decode(data.data(), data.size());
    double t = seconds_since(t0);
    if (!r.data) {
      std::fprintf(stderr, "decode failed: %s\n", r.message);
      return false;
    }
    if (t < ours) ours = t;
  }
  double ref = 1e9;
  const std::string cmd = "djpeg -pnm -outfile /dev/null " + jpg;
  for (int i = 0; i < k_runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) return false;
    double t = seconds_since(t0);
    if (t < ref) ref = t;
  }
  std::printf("grey A4 300 dpi, %s, %zu bytes: leafsift %.1f ms, djpeg %.1f ms, ratio %.2f\n", name,
              data.size(), ours * 1e3, ref * 1e3, ours / ref);
  return true;
}

// The image lines a page drawn at 48 dpi takes of a side scanned at 300 dpi.
std::vector<uint32_t> lines_at_48dpi(int side) {
  std::vector<uint32_t> v;
  const int n = side * 48 / 300;
  for (int i = 0; i < n; ++i) v.push_back(uint32_t((2 * i + 1) * int64_t(side) / (2 * n)));
  return v;
}

// Best-of-k_runs times of the grid decode, the whole decode and djpeg -scale 1/8 (libjpeg-turbo
// decoding DC terms alone, the floor for a page that small) on one 300 dpi page.
bool run_grid(const std::string &dir, const char *name, bool colour) {
  const std::string src = dir + (colour ? "/page.ppm" : "/page.pgm");
  {
    bytes pnm = scan_pgm(true, colour);
    std::ofstream f(src, std::ios::binary);
    f.write(reinterpret_cast<const char *>(pnm.data()), std::streamsize(pnm.size()));
  }
  const std::string jpg = dir + "/page.jpg";
  if (std::system(("cjpeg " + std::string(colour ? "-sample 2x2" : "-grayscale") + " -outfile " +
                   jpg + " " + src).c_str()) != 0) {
    std::fprintf(stderr, "cjpeg failed (is libjpeg-turbo-progs installed?)\n");
    return false;
  }
  std::ifstream in(jpg, std::ios::binary);
  bytes data((std::istreambuf_iterator<char>(in)), {});
  const std::vector<uint32_t> rows = lines_at_48dpi(k_h), cols = lines_at_48dpi(k_w);
  const jpeg_grid grid{k_w, k_h, rows.data(), rows.size(), cols.data(), cols.size()};
  double part = 1e9, whole = 1e9, ref = 1e9;
  for (int i = 0; i < k_runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    jpeg_result r = jpeg_decode_grid(data.data(), data.size(), grid);
    double t = seconds_since(t0);
    if (!r.data) {
      std::fprintf(stderr, "grid decode failed: %s\n", r.message);
      return false;
    }
    part = std::min(part, t);
    t0 = std::chrono::steady_clock::now();
    r = jpeg_decode(data.data(), data.size());
    whole = std::min(whole, seconds_since(t0));
    t0 = std::chrono::steady_clock::now();
    if (std::system(("djpeg -scale 1/8 -pnm -outfile /dev/null " + jpg).c_str()) != 0) return false;
    ref = std::min(ref, seconds_since(t0));
  }
  std::printf("%s A4 300 dpi at 48 dpi (%zu x %zu), %zu bytes: grid %.1f ms, whole %.1f ms "
              "(%.1fx), djpeg -scale 1/8 %.1f ms (grid %.2fx)\n",
              name, cols.size(), rows.size(), data.size(), part * 1e3, whole * 1e3, whole / part,
              ref * 1e3, part / ref);
  return true;
}

}  // namespace

int main() {
  const std::string dir = "/tmp/leafsift_jpeg_bench_" + std::to_string(getpid());
  if (std::system(("mkdir -p " + dir).c_str()) != 0) return 1;
  bool ok = run_page(dir, "noisy paper", true) && run_page(dir, "clean paper", false) &&
            run_page(dir, "noisy paper, progressive", true, "-progressive") &&
            run_grid(dir, "grey", false) && run_grid(dir, "colour", true);
  if (std::system(("rm -rf " + dir).c_str()) != 0) return 1;
  return ok ? 0 : 1;
}
