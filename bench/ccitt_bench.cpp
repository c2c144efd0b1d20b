// Fax decoding speed on a 300-dpi A4 page (2480 x 3508): lines of text-like strokes, and the
// same page with a band of dust as a poor scan gives, coded by libtiff's tiffcp as Group 4 and
// as two-dimensional Group 3. Prints the best of several runs in ms per page; needs tiffcp.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "a4_page.h"
#include "codec/ccitt.h"

namespace {

using bytes = std::vector<uint8_t>;
using a4::k_h;
using a4::k_w;
constexpr int k_runs = 7;

bool run(const std::string &dir, const char *name, bool dusty, const char *scheme, int k) {
  const bytes px = a4::text_page(dusty);
  const bytes data = a4::tiffcp_strip(px, scheme, dir);
  if (data.empty()) {
    std::fprintf(stderr, "tiffcp -c %s failed (is libtiff-tools installed?)\n", scheme);
    return false;
  }
  ccitt_params p;
  p.k = k;
  p.columns = k_w;
  p.black_is_1 = true;
  p.end_of_line = k >= 0;
  double best = 1e9;
  for (int i = 0; i < k_runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    codec_result out = ccitt_decode(data.data(), int32_t(data.size()), p, k_h);
    double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const int64_t rows = int64_t(out.len) / ((k_w + 7) / 8);
    if (!out.data || rows != k_h || !out.complete() ||
        !std::equal(px.begin(), px.end(), out.data.get())) {
      std::fprintf(stderr, "%s %s: decoded rows differ from the page\n", name, scheme);
      return false;
    }
    if (t < best) best = t;
  }
  std::printf("A4 300 dpi, %s, %s, %zu bytes: %.2f ms per page\n", name, scheme, data.size(),
              best * 1e3);
  return true;
}

}  // namespace

int main() {
  const std::string dir = "/tmp/leafsift_ccitt_bench_" + std::to_string(getpid());
  if (std::system(("mkdir -p " + dir).c_str()) != 0) return 1;
  bool ok = run(dir, "text", false, "g4", -1) && run(dir, "text + dust", true, "g4", -1) &&
            run(dir, "text", false, "g3:2d", 1) && run(dir, "text", false, "g3", 0);
  if (std::system(("rm -rf " + dir).c_str()) != 0) return 1;
  return ok ? 0 : 1;
}
