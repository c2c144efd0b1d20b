// Predictors of the Flate and LZW filters: the TIFF predictor (2), which stores each sample as
// its difference from the sample to its left, and the PNG row filters (10 to 15), where each
// row starts with a byte naming its filter.
#pragma once

#include <cstdint>

#include <vector>

#include "result.h"
#include "sink.h"

// The /DecodeParms entries that shape the rows, with the format's defaults.
struct predictor_params {
  int predictor = 1;  // 1 none, 2 TIFF, 10 to 15 PNG (the row's own byte decides)
  int colors = 1;
  int bits_per_component = 8;
  int columns = 1;
};

// True when the parameters describe rows this library can undo (predictor 1, 2 or 10 to 15;
// 1 to 32 colours; 1, 2, 4, 8 or 16 bits; at least one column).
bool predictor_supported(const predictor_params &p);

// The rows of src[0..n-1] with the predictor undone: never longer than the input. A last row
// that is cut short is undone as far as it goes; a PNG row naming an unknown filter ends the
// data there. The result is complete when every row was whole and known, else cut short. Failed
// when the parameters are not supported or memory runs out; an empty result is a valid block.
codec_result predictor_undo(const uint8_t *src, int32_t n, const predictor_params &p);

// Bytes in one row of predicted data (without a PNG row's filter byte).
uint64_t predictor_row_bytes(const predictor_params &p);

// predictor_undo's output made as the data arrive and handed to `to` a row at a time: nothing
// is kept but the row being filled and the one above it, three buffers of
// predictor_row_bytes() each, which the caller bounds before starting one. The bytes handed on
// are exactly predictor_undo's over all the data given.
class predictor_stream final : public byte_consumer {
 public:
  predictor_stream(const predictor_params &p, byte_consumer &to);
  // False when the parameters are not supported or the rows' memory could not be had.
  bool ready() const { return ready_; }
  bool take(const uint8_t *bytes, uint64_t n) override;
  // At the data's end: a row cut short is undone as far as it goes and handed on. How the
  // rows ended, as predictor_undo's result says it; failed when `to` refused bytes.
  codec_status finish(const char **message = nullptr);
  uint64_t length() const { return out_len_; }

 private:
  bool emit(const uint8_t *row, uint64_t n);
  bool png_take(const uint8_t *bytes, uint64_t n);

  predictor_params p_;
  byte_consumer &to_;
  uint64_t row_len_ = 0, bpp_ = 1, filled_ = 0, out_len_ = 0;
  std::vector<uint8_t> raw_, cur_, prev_;
  uint8_t type_ = 0;
  bool ready_ = false, have_type_ = false, have_prev_ = false, refused_ = false;
  const char *damage_ = "";
};
