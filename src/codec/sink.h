// The one growable output of the decoders: a block from the C allocator grown by doubling, never
// past the caller's bound, so that running out of room or of memory is a false answer a
// decoder can turn into its failure, never an exception or a partial write.
#pragma once

#include <cstddef>
#include <cstdint>

#include "owned.h"
#include "result.h"

// Where a decoder that streams hands its output on, a piece at a time, for a reader that keeps
// only part of it: take() gets the next n bytes, valid for the call only; false says the
// reader's memory ran out, and decoding fails.
class byte_consumer {
 public:
  virtual bool take(const uint8_t *bytes, uint64_t n) = 0;

 protected:
  ~byte_consumer() = default;
};

// The one realloc-and-grow step: makes *block (of *cap elements of elem_size bytes) hold at
// least need elements, starting from first elements and doubling, never past max elements.
// The block is kept as it was when the answer is false (need above max, or memory ran out).
bool grow_block(c_ptr<void> &block, uint64_t elem_size, uint64_t *cap, uint64_t need,
                uint64_t first, uint64_t max);

template <class T>
class grow_buffer {
 public:
  // first: the capacity of the first block (0: just what the first request needs); max: the
  // most elements the buffer may ever hold.
  explicit grow_buffer(uint64_t max, uint64_t first = 0) : max_(max), first_(first) {}

  // Room for k more elements; false when that would pass the bound or memory runs out.
  bool reserve(uint64_t k) {
    if (k > max_ || len_ > max_ - k) {
      past_bound_ = true;
      return false;
    }
    if (len_ + k <= cap_) return true;
    c_ptr<void> b(block_.release());
    const bool grown = grow_block(b, sizeof(T), &cap_, len_ + k, first_, max_);
    block_.reset(static_cast<T *>(b.release()));
    return grown;
  }
  bool push(const T &v) {
    if (!reserve(1)) return false;
    block_.get()[len_++] = v;
    return true;
  }

  T *data() { return block_.get(); }
  const T *data() const { return block_.get(); }
  // Where the next element goes; the caller writes at most what it reserved, then commits.
  T *tail() { return block_.get() + len_; }
  void commit(uint64_t k) { len_ += k; }
  uint64_t size() const { return len_; }
  void resize_down(uint64_t n) {
    if (n < len_) len_ = n;
  }
  // True when the last failed reserve asked for more than the bound allows.
  bool past_bound() const { return past_bound_; }

  // The block, never null unless memory runs out: an empty buffer hands over a block of one
  // element, so that an empty result is still a result.
  c_ptr<T> take() {
    if (!block_) block_.reset(static_cast<T *>(std::malloc(sizeof(T))));
    return release();
  }
  // The block as it stands: null when nothing was ever reserved.
  c_ptr<T> release() {
    cap_ = len_ = 0;
    return std::move(block_);
  }

 private:
  c_ptr<T> block_;
  uint64_t cap_ = 0, len_ = 0;
  uint64_t max_, first_;
  bool past_bound_ = false;
};

// Bytes out of a decoder, and the decoder's result made from them.
class byte_sink : public grow_buffer<uint8_t> {
 public:
  using grow_buffer::grow_buffer;

  bool put(uint8_t b) { return push(b); }

  // The result with the bytes written so far and this outcome; a failed outcome, or memory
  // running out for an empty block, gives no block.
  codec_result finish(codec_status status, const char *message = "") {
    if (status == codec_status::failed) return codec_failure(message);
    codec_result r;
    r.len = size();
    r.data = take();
    if (!r.data) return codec_failure("out of memory");
    r.status = status;
    r.message = message;
    return r;
  }
};
