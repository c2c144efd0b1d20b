// Huffman decoding speed of JBIG2's standard tables: random bits read as values until the data
// run out, so each line turns up as often as its code length makes it, as in a text region's
// S steps and strip T. Prints the best of several runs in ns per value.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "codec/jbig2_huffman.h"

namespace {

constexpr int k_bytes = 4 << 20, k_runs = 5;

struct run_result {
  double ns_per_value;
  long values;
};

run_result decode_all(const jbig2::huff_table &t, const std::vector<uint8_t> &data) {
  double best = 1e30;
  long values = 0;
  for (int run = 0; run < k_runs; ++run) {
    jbig2::bit_reader r(data.data(), int32_t(data.size()));
    long n = 0;
    int64_t sum = 0;
    auto t0 = std::chrono::steady_clock::now();
    while (!r.past_end()) {
      int32_t v = 0;
      if (t.decode(r, &v) == jbig2::huff_table::value) sum += v;
      ++n;
    }
    auto t1 = std::chrono::steady_clock::now();
    if (sum == 42) std::puts("");  // keeps the values alive
    best = std::min(best, std::chrono::duration<double, std::nano>(t1 - t0).count() / double(n));
    values = n;
  }
  return {best, values};
}

}  // namespace

int main() {
  std::vector<uint8_t> data(k_bytes);
  std::mt19937 rng(11);
  for (uint8_t &b : data) b = uint8_t(rng());
  for (int n : {1, 2, 6, 8, 9, 10, 11, 14, 15}) {
    run_result r = decode_all(*jbig2::standard_table(n), data);
    std::printf("Table B.%-2d %8.2f ns/value (%ld values)\n", n, r.ns_per_value, r.values);
  }
  return 0;
}
