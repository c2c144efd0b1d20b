// The pieces of a copy's file that both writers lay out alike.
#include "emit/copy_output.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace {

constexpr uint64_t k_output_base = uint64_t{128} << 20;
constexpr uint64_t k_output_per_input_byte = 64;
// The largest offset the cross-reference table's ten digits can hold.
constexpr int64_t k_max_xref_offset = 9999999999LL;

}  // namespace

uint64_t copy_size_limit(const pdf_doc &doc) {
  const uint64_t input = doc.len > 0 ? static_cast<uint64_t>(doc.len) : 0;
  return std::min<uint64_t>(k_output_base + k_output_per_input_byte * input, INT32_MAX);
}

bool put_xref_table(buf &out, const std::vector<int64_t> &offsets, int64_t size) {
  char line[32];
  std::snprintf(line, sizeof line, "xref\n0 %" PRId64 "\n", size);
  buf_str(out, line);
  buf_str(out, "0000000000 65535 f \n");
  for (int64_t m = 1; m < size && buf_ok(out); ++m) {
    const int64_t at = static_cast<size_t>(m) < offsets.size() ? offsets[static_cast<size_t>(m)] : -1;
    if (at > k_max_xref_offset) return false;
    if (at >= 0)
      std::snprintf(line, sizeof line, "%010" PRId64 " 00000 n \n", at);
    else
      std::snprintf(line, sizeof line, "0000000000 65535 f \n");
    buf_str(out, line);
  }
  return true;
}
