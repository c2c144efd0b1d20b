// The MQ arithmetic decoder of T.88 Annex E with the integer and symbol ID decoders of
// Annex A. The decoder's code register keeps the interval's offset in its high half (Chigh);
// bytes are read through one bounds-checked place that gives 0xFF beyond the data.

#include "jbig2_arith.h"

#include <cstdlib>
#include <cstring>

namespace jbig2 {

// Table E.1, by state: Qe, NMPS, NLPS, SWITCH.
const qe_entry k_qe_table[47] = {
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},
    {0x0521, 5, 29, 0},  {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},
    {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0}, {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0},
    {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1}, {0x5401, 16, 14, 0},
    {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0},
    {0x1C01, 25, 22, 0}, {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0},
    {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0}, {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0},
    {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0}, {0x02A1, 36, 33, 0},
    {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0},
    {0x0005, 45, 42, 0}, {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
};

bool mq_contexts::create(uint32_t n) {
  ctx_.reset(static_cast<mq_context *>(std::calloc(n ? n : 1, sizeof(mq_context))));
  n_ = ctx_ ? n : 0;
  return ctx_ != nullptr;
}

void mq_contexts::reset() {
  if (ctx_) std::memset(ctx_.get(), 0, n_ * sizeof(mq_context));
}

void mq_decoder::start(const uint8_t *data, int32_t len) {
  data_ = data;
  len_ = len > 0 ? len : 0;
  pos_ = 0;
  overrun_ = 0;
  const uint32_t b = len_ > 0 ? data_[0] : 0xFF;
  if (len_ == 0) overrun_ = 1;
  c_ = b << 16;
  byte_in();
  c_ <<= 7;
  ct_ -= 7;
  a_ = 0x8000;
}

bool int_decoder::decode(mq_decoder &mq, int32_t *value) {
  uint32_t prev = 1;
  mq_context *cx = cx_.get();
  auto bit = [&]() {
    const int d = mq.decode(cx[prev]);
    prev = prev < 256 ? ((prev << 1) | d) : ((((prev << 1) | d) & 511) | 256);
    return d;
  };
  auto bits = [&](int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; i++) v = (v << 1) | static_cast<uint32_t>(bit());
    return v;
  };
  // Table A.1: a prefix of 1 bits picks how many bits follow and what is added to them.
  const int sign = bit();
  uint64_t v;
  if (!bit())
    v = bits(2);
  else if (!bit())
    v = bits(4) + 4;
  else if (!bit())
    v = bits(6) + 20;
  else if (!bit())
    v = bits(8) + 84;
  else if (!bit())
    v = bits(12) + 340;
  else
    v = static_cast<uint64_t>(bits(32)) + 4436;
  if (sign && v == 0) return false;  // OOB
  // Values beyond 32 bits cannot be meant; they are pinned so that later bounds reject them.
  if (v > 0x7FFFFFFF) v = 0x7FFFFFFF;
  *value = sign ? -static_cast<int32_t>(v) : static_cast<int32_t>(v);
  return true;
}

bool id_decoder::create(int code_len) {
  if (code_len < 0 || code_len > 31) return false;
  len_ = code_len;
  return cx_.create(uint32_t(1) << code_len);
}

uint32_t id_decoder::decode(mq_decoder &mq) {
  uint32_t prev = 1;
  mq_context *cx = cx_.get();
  for (int i = 0; i < len_; i++) prev = (prev << 1) | static_cast<uint32_t>(mq.decode(cx[prev]));
  return prev - (uint32_t(1) << len_);
}

}  // namespace jbig2
