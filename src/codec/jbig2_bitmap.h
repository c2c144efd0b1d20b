// The one-bit bitmaps the JBIG2 decoder builds and composes: pages, regions, symbols and
// patterns alike, packed eight pixels a byte, first pixel in the high bit, 1 = black. Every
// bitmap's memory is drawn from one budget per image, so that hostile sizes fail cleanly.
#pragma once

#include <cstdint>
#include <cstring>

#include "owned.h"

namespace jbig2 {

// The work one coded integer stands for, in the pixels the work bound counts: about the
// decisions it takes. Loops that decode integers and may make no pixels (empty height classes,
// instances of empty symbols, export runs) charge it, so that their count is bounded too.
constexpr uint64_t k_integer_work = 32;

// How much memory and work an image may still take; shared by everything one decode makes.
struct budget {
  uint64_t bytes_left = 0;
  uint64_t work_left = 0;

  bool take_bytes(uint64_t n) {
    if (n > bytes_left) return false;
    bytes_left -= n;
    return true;
  }
  void give_bytes(uint64_t n) { bytes_left += n; }
  // False once the image has done more work than it may.
  bool take_work(uint64_t n) {
    if (n > work_left) {
      work_left = 0;
      return false;
    }
    work_left -= n;
    return true;
  }
};

// The combination operators of region and page information segments, by their codes.
enum class combine : uint8_t { or_ = 0, and_ = 1, xor_ = 2, xnor_ = 3, replace = 4 };

class bitmap {
 public:
  bitmap() = default;
  bitmap(const bitmap &) = delete;
  bitmap &operator=(const bitmap &) = delete;
  bitmap(bitmap &&o) noexcept { *this = static_cast<bitmap &&>(o); }
  bitmap &operator=(bitmap &&o) noexcept;
  ~bitmap() { release(); }

  // A w x h bitmap of `fill` (0 or 1), its bytes taken from b (which gets them back when the
  // bitmap goes). False, leaving the bitmap empty, when the sizes are negative, too large for
  // the budget or memory runs out. A 0 x h or w x 0 bitmap is valid and holds no bytes.
  bool create(int32_t w, int32_t h, int fill, budget *b);
  void release();

  int32_t width() const { return w_; }
  int32_t height() const { return h_; }
  int32_t stride() const { return stride_; }
  uint8_t *row(int32_t y) { return data_.get() + static_cast<size_t>(y) * stride_; }
  const uint8_t *row(int32_t y) const { return data_.get() + static_cast<size_t>(y) * stride_; }
  uint8_t *data() { return data_.get(); }
  const uint8_t *data() const { return data_.get(); }
  uint64_t bytes() const { return static_cast<uint64_t>(stride_) * static_cast<uint64_t>(h_); }
  bool empty() const { return w_ == 0 || h_ == 0; }

  // The pixel at (x, y); 0 outside the bitmap, as the format reads pixels beyond an edge.
  int get(int64_t x, int64_t y) const {
    if (x < 0 || y < 0 || x >= w_ || y >= h_) return 0;
    return (row(static_cast<int32_t>(y))[x >> 3] >> (7 - (x & 7))) & 1;
  }
  // Sets the pixel at (x, y) inside the bitmap to v (0 or 1); nothing outside.
  void set(int32_t x, int32_t y, int v) {
    if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
    uint8_t &byte = row(y)[x >> 3];
    const uint8_t m = static_cast<uint8_t>(0x80u >> (x & 7));
    byte = v ? static_cast<uint8_t>(byte | m) : static_cast<uint8_t>(byte & ~m);
  }
  void fill(int v) {
    if (data_) std::memset(data_.get(), v ? 0xFF : 0, bytes());
    clear_pad();
  }
  // Zeroes the bits beyond the width in each row's last byte.
  void clear_pad();

  // Combines src into this bitmap with its top left corner at (x, y) by op; the parts of src
  // outside this bitmap are dropped. Counts src's area against b's work.
  bool compose(const bitmap &src, int64_t x, int64_t y, combine op, budget *b);

  // Copies this bitmap's rows y0 .. y0 + h - 1 and columns x0 .. x0 + w - 1 into out (created
  // from b); pixels outside this bitmap read 0.
  bool crop(int32_t x0, int32_t y0, int32_t w, int32_t h, bitmap *out, budget *b) const;

  // Grows the height to h (new rows of fill), keeping the rows there are; for pages whose
  // height is given stripe by stripe.
  bool grow(int32_t h, int fill, budget *b);

  // Hands the bytes over to the caller, leaving the bitmap empty.
  c_ptr<uint8_t> take();

 private:
  c_ptr<uint8_t> data_;
  int32_t w_ = 0, h_ = 0, stride_ = 0;
  budget *owner_ = nullptr;
};

}  // namespace jbig2
