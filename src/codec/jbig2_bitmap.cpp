// Bitmap storage and composition for the JBIG2 decoder: every bitmap's bytes are counted
// against the image's budget, and composing works a byte at a time with the source shifted
// into place, since text pages compose thousands of symbols.

#include "jbig2_bitmap.h"

#include <algorithm>
#include <cstdlib>

namespace jbig2 {

bitmap &bitmap::operator=(bitmap &&o) noexcept {
  if (this != &o) {
    release();
    data_ = std::move(o.data_);
    w_ = o.w_;
    h_ = o.h_;
    stride_ = o.stride_;
    owner_ = o.owner_;
    o.w_ = o.h_ = o.stride_ = 0;
    o.owner_ = nullptr;
  }
  return *this;
}

void bitmap::release() {
  if (owner_) owner_->give_bytes(bytes());
  data_.reset();
  w_ = h_ = stride_ = 0;
  owner_ = nullptr;
}

c_ptr<uint8_t> bitmap::take() {
  c_ptr<uint8_t> out = std::move(data_);
  release();
  return out;
}

bool bitmap::create(int32_t w, int32_t h, int fill_value, budget *b) {
  release();
  if (w < 0 || h < 0) return false;
  const int64_t stride = (static_cast<int64_t>(w) + 7) / 8;
  const uint64_t n = static_cast<uint64_t>(stride) * static_cast<uint64_t>(h);
  if (!b->take_bytes(n)) return false;
  if (n > 0) {
    data_.reset(static_cast<uint8_t *>(std::malloc(n)));
    if (!data_) {
      b->give_bytes(n);
      return false;
    }
  }
  w_ = w;
  h_ = h;
  stride_ = static_cast<int32_t>(stride);
  owner_ = b;
  fill(fill_value);
  return true;
}

void bitmap::clear_pad() {
  if (!data_ || (w_ & 7) == 0) return;
  const uint8_t keep = static_cast<uint8_t>(0xFF00u >> (w_ & 7));
  for (int32_t y = 0; y < h_; y++) row(y)[stride_ - 1] &= keep;
}

namespace {

inline uint8_t combine_byte(uint8_t dst, uint8_t src, uint8_t mask, combine op) {
  uint8_t v;
  switch (op) {
    case combine::or_:
      v = dst | src;
      break;
    case combine::and_:
      v = dst & src;
      break;
    case combine::xor_:
      v = dst ^ src;
      break;
    case combine::xnor_:
      v = static_cast<uint8_t>(~(dst ^ src));
      break;
    default:
      v = src;
      break;
  }
  return static_cast<uint8_t>((dst & ~mask) | (v & mask));
}

}  // namespace

bool bitmap::compose(const bitmap &src, int64_t x, int64_t y, combine op, budget *b) {
  if (src.empty() || empty()) return true;
  if (!b->take_work(src.bytes())) return false;
  // The part of src that lands inside this bitmap.
  const int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
  const int64_t x1 = std::min<int64_t>(x + src.w_, w_), y1 = std::min<int64_t>(y + src.h_, h_);
  if (x0 >= x1 || y0 >= y1) return true;
  const int32_t sx0 = static_cast<int32_t>(x0 - x);  // first source column used
  const int32_t width = static_cast<int32_t>(x1 - x0);
  const int32_t dx = static_cast<int32_t>(x0);
  const int shift = dx & 7;  // source bits move right by this much within each byte
  const int32_t first = dx >> 3, last = (dx + width - 1) >> 3;
  const uint8_t first_mask = static_cast<uint8_t>(0xFFu >> shift);
  const uint8_t last_mask = static_cast<uint8_t>(0xFF00u >> (((dx + width - 1) & 7) + 1));
  for (int64_t yy = y0; yy < y1; yy++) {
    const uint8_t *s = src.row(static_cast<int32_t>(yy - y));
    uint8_t *d = row(static_cast<int32_t>(yy));
    // Source bits from sx0 on, read 8 at a time aligned to the destination's bytes: the byte
    // for destination byte k holds source bits starting at sx0 + 8 * (k - first) - shift.
    int64_t sbit = static_cast<int64_t>(sx0) - shift;
    for (int32_t k = first; k <= last; k++, sbit += 8) {
      uint32_t v;
      if (sbit >= 0) {
        const int64_t byte = sbit >> 3;
        const int bit = static_cast<int>(sbit & 7);
        uint32_t pair = static_cast<uint32_t>(s[byte]) << 8;
        if (bit && byte + 1 < src.stride_) pair |= s[byte + 1];
        v = (pair << bit) >> 8;
      } else {
        v = static_cast<uint32_t>(s[0]) >> (-sbit);
      }
      uint8_t mask = 0xFF;
      if (k == first) mask &= first_mask;
      if (k == last) mask &= last_mask;
      d[k] = combine_byte(d[k], static_cast<uint8_t>(v), mask, op);
    }
  }
  // Source pad bits never reach past the composed width: the masks stop at its last pixel.
  return true;
}

bool bitmap::crop(int32_t x0, int32_t y0, int32_t w, int32_t h, bitmap *out, budget *b) const {
  if (!out->create(w, h, 0, b)) return false;
  if (out->empty() || empty()) return true;
  bitmap &o = *out;
  // Composing this bitmap into the new one at (-x0, -y0) copies exactly the window.
  return o.compose(*this, -static_cast<int64_t>(x0), -static_cast<int64_t>(y0), combine::replace,
                   b);
}

bool bitmap::grow(int32_t h, int fill_value, budget *b) {
  if (h <= h_) return true;
  const uint64_t old_bytes = bytes();
  const uint64_t n = static_cast<uint64_t>(stride_) * static_cast<uint64_t>(h);
  if (!owner_) return false;
  if (!b->take_bytes(n - old_bytes)) return false;
  if (n > 0) {
    void *p = std::realloc(data_.get(), n);
    if (!p) {
      b->give_bytes(n - old_bytes);
      return false;
    }
    data_.release();
    data_.reset(static_cast<uint8_t *>(p));
    std::memset(data_.get() + old_bytes, fill_value ? 0xFF : 0, n - old_bytes);
  }
  const int32_t old_h = h_;
  h_ = h;
  if (fill_value && (w_ & 7)) {
    const uint8_t keep = static_cast<uint8_t>(0xFF00u >> (w_ & 7));
    for (int32_t y = old_h; y < h_; y++) row(y)[stride_ - 1] &= keep;
  }
  return true;
}

}  // namespace jbig2
