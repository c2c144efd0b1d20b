// Huffman coding of JBIG2 (T.88 6.4.2 and Annex B): the bit reader under Huffman-coded
// dictionaries and text regions, the code tables built from table lines (B.3), the standard
// tables B.1 to B.15 and the custom tables of table segments (B.2).
#pragma once

#include <cstdint>

#include "owned.h"

namespace jbig2 {

// Bits of data[0..len-1], most significant first. Reads past the end give 0 bits and are
// counted, so a decoder that runs off its data can be told from one that did not.
class bit_reader {
 public:
  bit_reader() = default;
  bit_reader(const uint8_t *data, int32_t len) : data_(data), len_(len) {}
  int bit();
  // n bits (0 to 32) as an unsigned number, first bit highest.
  uint32_t bits(int n);
  // Skips to the next byte boundary.
  void align() { pos_ = (pos_ + 7) & ~int64_t(7); }
  // The byte the next bit is in (the bytes fully or partly read so far).
  int64_t byte_pos() const { return (pos_ + 7) >> 3; }
  void skip_bytes(int64_t n) { pos_ = ((pos_ + 7) & ~int64_t(7)) + 8 * n; }
  bool past_end() const { return pos_ > int64_t(len_) * 8; }
  const uint8_t *data() const { return data_; }
  int32_t size() const { return len_; }

 private:
  friend class huff_table;
  // The 32 bits from the current position, first bit highest, 0 past the end.
  uint32_t peek32() const;

  const uint8_t *data_ = nullptr;
  int32_t len_ = 0;
  int64_t pos_ = 0;  // in bits
};

// One line of a code table (B.3): a prefix length, a range length and the range's low end.
// The lower range line codes RANGELOW - offset (values below it); the upper range line
// RANGELOW + offset (values from it upwards); the OOB line the out-of-band value.
struct huff_line {
  enum kind_t : uint8_t { normal, lower, upper, oob };
  int32_t low = 0;
  uint8_t prefix_len = 0;  // 0: the line has no code
  uint8_t range_len = 0;   // 0 .. 32
  kind_t kind = normal;
};

class huff_table {
 public:
  // Assigns the codes of B.3 to the lines. False when they do not form a prefix code (more
  // codes of a length than there is room for), a length is beyond 32, or memory runs out.
  bool build(const huff_line *lines, int count);
  bool valid() const { return count_ > 0; }

  enum result { value, oob, error };
  // Reads one value. error when the bits match no code (a table that is not complete), or the
  // value does not fit 32 bits. Past the end of the data it decodes the reader's 0 bits like
  // any others: the caller asks the reader's past_end().
  result decode(bit_reader &r, int32_t *v) const;

 private:
  static constexpr int fast_bits = 8;
  static constexpr int max_len = 32;

  bool count_lengths(const huff_line *lines, int count, int32_t *coded);
  void assign_codes(const huff_line *lines, int count);
  void fill_fast();
  bool decode_long(uint32_t peek, const huff_line **line) const;

  // The lines that have a code, ordered by code (length, then their order in the table); for
  // codes longer than fast_bits, the first code of each length and where its lines start.
  c_ptr<huff_line> lines_;
  uint32_t first_code_[max_len + 1] = {};
  int32_t first_line_[max_len + 1] = {};
  int32_t len_count_[max_len + 1] = {};
  // The line of every code of fast_bits or fewer, by the next fast_bits bits; prefix_len 0
  // where the code is longer (or the bits start no code).
  huff_line fast_[1 << fast_bits] = {};
  int count_ = 0;
};

// Standard table B.n for n in 1 .. 15, built on first use; null for any other n.
const huff_table *standard_table(int n);

// A table segment's data (B.2) made into a table. False when the data are short, the ranges
// they describe do not fit, or the lines do not form a prefix code.
bool read_table_segment(const uint8_t *data, int32_t len, huff_table *out);

}  // namespace jbig2
