// MMR-coded generic regions of JBIG2: the fax decoder's Group 4 rows written into a region
// bitmap, and the count of bytes the coding took, which halftone bitplanes need to find the
// next plane's data.
#include "jbig2_generic.h"

#include <cstring>

#include "ccitt.h"

namespace jbig2 {

namespace {

// The widest row the fax decoder takes.
constexpr int32_t kMaxColumns = 1000000;

// The fax decoder's 1 = black rows copied into the region; each row is counted against the
// budget's work as it comes.
class region_rows final : public ccitt_row_sink {
 public:
  region_rows(bitmap *out, budget *b) : out_(out), b_(b) {}
  bool row(const uint8_t *bits, int32_t stride) override {
    if (y_ >= out_->height() || !b_->take_work(static_cast<uint64_t>(out_->width()))) {
      refused_ = true;
      return false;
    }
    const int32_t n = stride < out_->stride() ? stride : out_->stride();
    std::memcpy(out_->row(y_), bits, static_cast<size_t>(n));
    y_++;
    return true;
  }
  bool refused() const { return refused_; }

 private:
  bitmap *out_;
  budget *b_;
  int32_t y_ = 0;
  bool refused_ = false;
};

// Whether the 24 bits at bit `at` are EOFB, two EOL codes.
bool eofb_at(const uint8_t *data, int32_t len, int64_t at) {
  uint32_t w = 0;
  for (int i = 0; i < 24; i++) {
    const int64_t bit = at + i;
    const int64_t byte = bit >> 3;
    if (byte >= len) return false;
    w = (w << 1) | ((data[byte] >> (7 - (bit & 7))) & 1u);
  }
  return w == 0x001001;
}

}  // namespace

bool decode_mmr(const uint8_t *data, int32_t len, bitmap *out, int32_t *used, budget *b) {
  *used = 0;
  if (len < 0 || (len > 0 && !data)) return false;
  if (out->width() > kMaxColumns) return false;
  out->fill(0);
  int64_t end_bit = 0;
  if (!out->empty() && len > 0) {
    ccitt_params p;
    p.k = -1;
    p.columns = out->width();
    p.rows = out->height();
    p.black_is_1 = true;
    region_rows rows(out, b);
    const ccitt_outcome o = ccitt_decode_rows(data, len, p, out->height(), rows);
    // Data that end early or are damaged part way leave the rows they do not reach white: a
    // region keeps what its data gave. Only the budget, or a width beyond the fax decoder's,
    // fails it.
    if (rows.refused()) return false;
    end_bit = o.end_bit;
  }
  // The EOFB is optional when the region's size is known, which it always is here.
  if (eofb_at(data, len, end_bit)) end_bit += 24;
  const int64_t bytes = (end_bit + 7) / 8;
  *used = static_cast<int32_t>(bytes < len ? bytes : len);
  return true;
}

}  // namespace jbig2
