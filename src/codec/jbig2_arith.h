// The arithmetic decoder of JBIG2 (T.88 Annex E, the MQ coder) and the integer decoders built
// on it (Annex A): the adaptive coding under every arithmetically coded region and dictionary.
#pragma once

#include <cstdint>

#include "owned.h"

namespace jbig2 {

// One context's adaptive state: its index into the probability table (Table E.1) and its more
// probable symbol.
struct mq_context {
  uint8_t index;
  uint8_t mps;
};

// A block of contexts, all starting at index 0 with MPS 0 (E.3.1). Allocated from the C heap
// so that an exhausted heap is a failure, not an exception.
class mq_contexts {
 public:
  bool create(uint32_t n);  // n zeroed contexts; false when memory runs out
  void reset();             // every context back to its start
  mq_context *get() { return ctx_.get(); }
  const mq_context *get() const { return ctx_.get(); }
  mq_context &operator[](uint32_t i) { return ctx_.get()[i]; }
  uint32_t size() const { return n_; }

 private:
  c_ptr<mq_context> ctx_;
  uint32_t n_ = 0;
};

class mq_decoder {
 public:
  // Starts decoding data[0..len-1] (INITDEC). Bytes beyond the data read as 0xFF, as the
  // format says a decoder reads past the end of its data.
  void start(const uint8_t *data, int32_t len);
  // One decision in context cx (DECODE). Inlined: a page decodes one a pixel.
  __attribute__((always_inline)) inline int decode(mq_context &cx);
  // Bytes read past the end of the data: a region whose decoder has read far beyond its data
  // is damaged, however long its declared size lets it go on.
  int64_t overrun() const { return overrun_; }
  // Whether the decoder has read so far past its data that what it decodes now is the fill,
  // not the data: loops over coded integers (symbols, instances, export runs), which no
  // declared size bounds, stop there as damaged.
  bool exhausted() const { return overrun_ > 32; }

 private:
  __attribute__((always_inline)) inline void byte_in();

  const uint8_t *data_ = nullptr;
  int32_t len_ = 0;
  int32_t pos_ = 0;
  uint32_t c_ = 0;
  uint32_t a_ = 0;
  int ct_ = 0;
  int64_t overrun_ = 0;
};

// Table E.1: for each state, Qe (the less probable symbol's share), the next state after an
// MPS and after an LPS renormalisation, and whether an LPS swaps the sense of MPS.
struct qe_entry {
  uint16_t qe;
  uint8_t nmps, nlps, swap;
};
extern const qe_entry k_qe_table[47];

// BYTEIN: pos_ is the byte last taken into C. A 0xFF followed by a byte above 0x8F is a
// marker (or the data's end): from then on 1 bits are fed without moving on.
__attribute__((always_inline)) inline void mq_decoder::byte_in() {
  const uint32_t b = pos_ < len_ ? data_[pos_] : 0xFF;
  const int32_t next = pos_ + 1;
  const uint32_t b1 = next < len_ ? data_[next] : 0xFF;
  if (b == 0xFF) {
    if (b1 > 0x8F) {
      // A marker ends the coded data (an unknown-length region's end code and row count
      // follow it); the 1 bits fed from here on are the format's, however many the region
      // still needs, and only its size and the work bound limit them.
      c_ += 0xFF00;
      ct_ = 8;
      if (next >= len_) overrun_++;
    } else {
      pos_ = next;
      c_ += b1 << 9;
      ct_ = 7;
    }
  } else {
    pos_ = next;
    if (next >= len_) overrun_++;
    c_ += b1 << 8;
    ct_ = 8;
  }
}

__attribute__((always_inline)) inline int mq_decoder::decode(mq_context &cx) {
  const qe_entry &q = k_qe_table[cx.index];
  const uint32_t qe = q.qe;
  int d;
  a_ -= qe;
  if ((c_ >> 16) < qe) {
    // The lower part of the interval: the LPS, unless the intervals are exchanged.
    if (a_ < qe) {
      d = cx.mps;
      cx.index = q.nmps;
    } else {
      d = 1 - cx.mps;
      if (q.swap) cx.mps = static_cast<uint8_t>(1 - cx.mps);
      cx.index = q.nlps;
    }
    a_ = qe;
  } else {
    c_ -= qe << 16;
    if (a_ & 0x8000) return cx.mps;
    if (a_ < qe) {
      d = 1 - cx.mps;
      if (q.swap) cx.mps = static_cast<uint8_t>(1 - cx.mps);
      cx.index = q.nlps;
    } else {
      d = cx.mps;
      cx.index = q.nmps;
    }
  }
  do {
    if (ct_ == 0) byte_in();
    a_ <<= 1;
    c_ <<= 1;
    ct_--;
  } while ((a_ & 0x8000) == 0);
  return d;
}

// The integer decoders of Annex A.2 (IADH, IADW, IAEX, IAFS, IADT, IAIT, IARI, IARDW, IARDH,
// IARDX, IARDY, IADS): 512 contexts each.
class int_decoder {
 public:
  bool create() { return cx_.create(512); }
  void reset() { cx_.reset(); }
  // False for the out-of-band value OOB; *value is the integer otherwise.
  bool decode(mq_decoder &mq, int32_t *value);

 private:
  mq_contexts cx_;
};

// The symbol ID decoder IAID of Annex A.3, for codes of code_len bits (0 to 31; its contexts
// are 2^code_len, so callers bound code_len by the symbols there can be).
class id_decoder {
 public:
  bool create(int code_len);
  uint32_t decode(mq_decoder &mq);

 private:
  mq_contexts cx_;
  int len_ = 0;
};

}  // namespace jbig2
