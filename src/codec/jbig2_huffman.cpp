// Huffman coding of JBIG2: the bit reader, the canonical codes a table's prefix lengths give,
// decoding through a lookup of the first bits, the standard tables B.1 to B.15 and the custom
// tables of table segments. What the values mean is left to the dictionary and region decoders.
#include "jbig2_huffman.h"

#include <climits>
#include <cstdlib>
#include <vector>

namespace jbig2 {

uint32_t bit_reader::peek32() const {
  int64_t byte = pos_ >> 3;
  int shift = int(pos_ & 7);
  uint64_t window = 0;
  if (byte + 5 <= len_) {
    const uint8_t *p = data_ + byte;
    window = uint64_t(p[0]) << 32 | uint64_t(p[1]) << 24 | uint64_t(p[2]) << 16 |
             uint64_t(p[3]) << 8 | p[4];
  } else {
    for (int i = 0; i < 5; ++i) window = window << 8 | (byte + i < len_ ? data_[byte + i] : 0);
  }
  return uint32_t(window >> (8 - shift));
}

int bit_reader::bit() {
  int64_t byte = pos_ >> 3;
  int b = byte < len_ ? (data_[byte] >> (7 - (pos_ & 7))) & 1 : 0;
  ++pos_;
  return b;
}

uint32_t bit_reader::bits(int n) {
  if (n <= 0) return 0;
  if (n > 32) n = 32;
  uint32_t v = peek32() >> (32 - n);
  pos_ += n;
  return v;
}

// Counts the lines of each prefix length. A prefix code has room for 2^32 codes of 32 bits;
// each code of length L takes 2^(32-L) of it, and a table that takes more is no prefix code.
bool huff_table::count_lengths(const huff_line *lines, int count, int32_t *coded) {
  uint64_t room_used = 0;
  *coded = 0;
  for (int i = 0; i < count; ++i) {
    const huff_line &l = lines[i];
    if (l.prefix_len > max_len || l.range_len > 32) return false;
    if (l.prefix_len == 0) continue;
    room_used += uint64_t(1) << (max_len - l.prefix_len);
    if (room_used > uint64_t(1) << max_len) return false;
    ++len_count_[l.prefix_len];
    ++*coded;
  }
  return true;
}

// The first code of each length follows the codes of the length below, shifted (LENCOUNT[0] is
// 0: lines without a code take no room); within a length, codes go in the lines' order.
void huff_table::assign_codes(const huff_line *lines, int count) {
  uint64_t code = 0;
  int32_t start = 0;
  int32_t next[max_len + 1] = {};
  for (int len = 1; len <= max_len; ++len) {
    code = (code + uint64_t(len == 1 ? 0 : len_count_[len - 1])) << 1;
    first_code_[len] = uint32_t(code);  // 2^32 only where no code is that long
    first_line_[len] = start;
    next[len] = start;
    start += len_count_[len];
  }
  for (int i = 0; i < count; ++i)
    if (lines[i].prefix_len != 0) lines_.get()[next[lines[i].prefix_len]++] = lines[i];
}

// Every fast_bits pattern that starts with a short code gets that code's line.
void huff_table::fill_fast() {
  for (int len = 1; len <= fast_bits; ++len) {
    for (int32_t i = 0; i < len_count_[len]; ++i) {
      uint32_t first = (first_code_[len] + uint32_t(i)) << (fast_bits - len);
      for (uint32_t k = 0; k < uint32_t(1) << (fast_bits - len); ++k)
        fast_[first + k] = lines_.get()[first_line_[len] + i];
    }
  }
}

bool huff_table::build(const huff_line *lines, int count) {
  *this = huff_table();
  int32_t coded = 0;
  if (lines == nullptr || count <= 0 || !count_lengths(lines, count, &coded)) {
    *this = huff_table();
    return false;
  }
  lines_.reset(static_cast<huff_line *>(std::malloc(sizeof(huff_line) * size_t(coded > 0 ? coded : 1))));
  if (!lines_) return false;
  assign_codes(lines, count);
  fill_fast();
  count_ = count;
  return true;
}

// Codes longer than the lookup: within one length the codes are consecutive, so the length whose
// range holds the first bits gives the line.
bool huff_table::decode_long(uint32_t peek, const huff_line **line) const {
  for (int len = fast_bits + 1; len <= max_len; ++len) {
    if (len_count_[len] == 0) continue;
    uint32_t code = peek >> (max_len - len);
    if (code < first_code_[len]) continue;
    uint32_t index = code - first_code_[len];
    if (index < uint32_t(len_count_[len])) {
      *line = lines_.get() + first_line_[len] + index;
      return true;
    }
  }
  return false;
}

huff_table::result huff_table::decode(bit_reader &r, int32_t *v) const {
  uint32_t peek = r.peek32();
  const huff_line *line = &fast_[peek >> (max_len - fast_bits)];
  if (line->prefix_len == 0 && !decode_long(peek, &line)) return error;
  if (line->kind == huff_line::oob) {
    r.pos_ += line->prefix_len;
    return oob;
  }
  // Most lines' offsets are within the bits already peeked.
  int prefix = line->prefix_len, range = line->range_len;
  int64_t offset;
  if (range == 0) {
    offset = 0;
    r.pos_ += prefix;
  } else if (prefix + range <= 32) {
    offset = (peek << prefix) >> (32 - range);
    r.pos_ += prefix + range;
  } else {
    r.pos_ += prefix;
    offset = r.bits(range);
  }
  int64_t x = line->kind == huff_line::lower ? int64_t(line->low) - offset : int64_t(line->low) + offset;
  if (x < INT32_MIN || x > INT32_MAX) return error;
  *v = int32_t(x);
  return value;
}

namespace {

// Rows as the tables print them: PREFLEN, RANGELEN, RANGELOW.
constexpr huff_line line(int prefix, int range, int32_t low) {
  return {low, uint8_t(prefix), uint8_t(range), huff_line::normal};
}
// The lower range line codes the values below its table's first line, the upper range line
// the values from its low end up; both carry 32 bits of offset.
constexpr huff_line lower(int prefix, int32_t low) {
  return {low, uint8_t(prefix), 32, huff_line::lower};
}
constexpr huff_line upper(int prefix, int32_t low) {
  return {low, uint8_t(prefix), 32, huff_line::upper};
}
constexpr huff_line oob(int prefix) { return {0, uint8_t(prefix), 0, huff_line::oob}; }

// Table B.1 (Standard Huffman table A): symbol dictionaries' bitmap sizes and aggregate
// instance counts.
constexpr huff_line table_b1[] = {
    line(1, 4, 0), line(2, 8, 16), line(3, 16, 272), upper(3, 65808)};
// Table B.2 (B): widths of symbols in a height class, OOB ending the class.
constexpr huff_line table_b2[] = {
    line(1, 0, 0), line(2, 0, 1),  line(3, 0, 2), line(4, 3, 3),
    line(5, 6, 11), upper(6, 75), oob(6)};
// Table B.3 (C): as B.2 with negative widths.
constexpr huff_line table_b3[] = {
    line(8, 8, -256), line(1, 0, 0), line(2, 0, 1),  line(3, 0, 2),  line(4, 3, 3),
    line(5, 6, 11),   lower(8, -257), upper(7, 75), oob(6)};
// Table B.4 (D): height class delta heights.
constexpr huff_line table_b4[] = {
    line(1, 0, 1), line(2, 0, 2), line(3, 0, 3), line(4, 3, 4), line(5, 6, 12), upper(5, 76)};
// Table B.5 (E): as B.4 with negative deltas.
constexpr huff_line table_b5[] = {
    line(7, 8, -255), line(1, 0, 1), line(2, 0, 2), line(3, 0, 3), line(4, 3, 4),
    line(5, 6, 12),   lower(7, -256), upper(6, 76)};
// Table B.6 (F): text regions' first S coordinate of a strip.
constexpr huff_line table_b6[] = {
    line(5, 10, -2048), line(4, 9, -1024), line(4, 8, -512), line(4, 7, -256),
    line(5, 6, -128),   line(5, 5, -64),   line(4, 5, -32),  line(2, 7, 0),
    line(3, 7, 128),    line(3, 8, 256),   line(4, 9, 512),  line(4, 10, 1024),
    lower(6, -2049),    upper(6, 2048)};
// Table B.7 (G): the other table for the first S coordinate; no OOB line (its codes fill the
// code space without one).
constexpr huff_line table_b7[] = {
    line(4, 9, -1024), line(3, 8, -512), line(4, 7, -256), line(5, 6, -128), line(5, 5, -64),
    line(4, 5, -32),   line(4, 5, 0),    line(5, 5, 32),   line(5, 6, 64),   line(4, 7, 128),
    line(3, 8, 256),   line(3, 9, 512),  line(3, 10, 1024), lower(5, -1025), upper(5, 2048)};
// Table B.8 (H): text regions' S coordinate steps, OOB ending the strip.
constexpr huff_line table_b8[] = {
    line(8, 3, -15),  line(9, 1, -7),   line(8, 1, -5),   line(9, 0, -3),   line(7, 0, -2),
    line(4, 0, -1),   line(2, 1, 0),    line(5, 0, 2),    line(6, 0, 3),    line(3, 4, 4),
    line(6, 1, 20),   line(4, 4, 22),   line(4, 5, 38),   line(5, 6, 70),   line(5, 7, 134),
    line(6, 7, 262),  line(7, 8, 390),  line(6, 10, 646), lower(9, -16),    upper(9, 1670),
    oob(2)};
// Table B.9 (I): the S steps at twice B.8's scale.
constexpr huff_line table_b9[] = {
    line(8, 4, -31),  line(9, 2, -15),  line(8, 2, -11),  line(9, 1, -7),   line(7, 1, -5),
    line(4, 1, -3),   line(3, 1, -1),   line(3, 1, 1),    line(5, 1, 3),    line(6, 1, 5),
    line(3, 5, 7),    line(6, 2, 39),   line(4, 5, 43),   line(4, 6, 75),   line(5, 7, 139),
    line(5, 8, 267),  line(6, 8, 523),  line(7, 9, 779),  line(6, 11, 1291), lower(9, -32),
    upper(9, 3339),   oob(2)};
// Table B.10 (J): the S steps again, for another spread.
constexpr huff_line table_b10[] = {
    line(7, 4, -21),  line(8, 0, -5),   line(7, 0, -4),   line(5, 0, -3),   line(2, 2, -2),
    line(5, 0, 2),    line(6, 0, 3),    line(7, 0, 4),    line(8, 0, 5),    line(2, 6, 6),
    line(5, 5, 70),   line(6, 5, 102),  line(6, 6, 134),  line(6, 7, 198),  line(6, 8, 326),
    line(6, 9, 582),  line(6, 10, 1094), line(7, 11, 2118), lower(8, -22), upper(8, 4166),
    oob(2)};
// Table B.11 (K): strip delta T and the like, from 1 up.
constexpr huff_line table_b11[] = {
    line(1, 0, 1),  line(2, 1, 2),  line(4, 0, 4),  line(4, 1, 5),  line(5, 1, 7),
    line(5, 2, 9),  line(6, 2, 13), line(7, 2, 17), line(7, 3, 21), line(7, 4, 29),
    line(7, 5, 45), line(7, 6, 77), upper(7, 141)};
// Table B.12 (L).
constexpr huff_line table_b12[] = {
    line(1, 0, 1),  line(2, 0, 2),  line(3, 1, 3),  line(5, 0, 5),  line(5, 1, 6),
    line(6, 1, 8),  line(7, 0, 10), line(7, 1, 11), line(7, 2, 13), line(7, 3, 17),
    line(7, 4, 25), line(8, 5, 41), upper(8, 73)};
// Table B.13 (M).
constexpr huff_line table_b13[] = {
    line(1, 0, 1),  line(3, 0, 2),  line(4, 0, 3),  line(5, 0, 4),  line(4, 1, 5),
    line(3, 3, 7),  line(6, 1, 15), line(6, 2, 17), line(6, 3, 21), line(6, 4, 29),
    line(6, 5, 45), line(7, 6, 77), upper(7, 141)};
// Table B.14 (N): refinement deltas of -2 to 2, nothing else.
constexpr huff_line table_b14[] = {
    line(3, 0, -2), line(3, 0, -1), line(1, 0, 0), line(3, 0, 1), line(3, 0, 2)};
// Table B.15 (O): wider refinement deltas.
constexpr huff_line table_b15[] = {
    line(7, 4, -24), line(6, 2, -8), line(5, 1, -4), line(4, 0, -2), line(3, 0, -1),
    line(1, 0, 0),   line(3, 0, 1),  line(4, 0, 2),  line(5, 1, 3),  line(6, 2, 5),
    line(7, 4, 9),   lower(7, -25),  upper(7, 25)};

struct standard_lines {
  const huff_line *lines;
  int count;
};

template <int n>
constexpr standard_lines rows(const huff_line (&t)[n]) {
  return {t, n};
}

constexpr standard_lines standard_rows[15] = {
    rows(table_b1),  rows(table_b2),  rows(table_b3),  rows(table_b4),  rows(table_b5),
    rows(table_b6),  rows(table_b7),  rows(table_b8),  rows(table_b9),  rows(table_b10),
    rows(table_b11), rows(table_b12), rows(table_b13), rows(table_b14), rows(table_b15)};

struct standard_tables {
  huff_table table[15];
  standard_tables() {
    for (int i = 0; i < 15; ++i) table[i].build(standard_rows[i].lines, standard_rows[i].count);
  }
};

}  // namespace

const huff_table *standard_table(int n) {
  if (n < 1 || n > 15) return nullptr;
  // Built once; a table whose build ran out of memory stays unbuilt and is answered as absent.
  static const standard_tables built;
  const huff_table &t = built.table[n - 1];
  return t.valid() ? &t : nullptr;
}

namespace {

int32_t read_be32(const uint8_t *p) {
  return int32_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
}

}  // namespace

bool read_table_segment(const uint8_t *data, int32_t len, huff_table *out) {
  *out = huff_table();
  if (data == nullptr || len < 9) return false;
  bool has_oob = data[0] & 1;
  int prefix_bits = ((data[0] >> 1) & 7) + 1;  // HTPS
  int range_bits = ((data[0] >> 4) & 7) + 1;   // HTRS
  int32_t low = read_be32(data + 1);           // HTLOW
  int32_t high = read_be32(data + 5);          // HTHIGH
  if (low > high) return false;

  // Lines follow one another from HTLOW, each covering 2^RANGELEN values, until they reach
  // HTHIGH. Each takes at least two bits, so the data bound their number.
  bit_reader r(data + 9, len - 9);
  std::vector<huff_line> lines;
  int64_t cur = low;
  do {
    huff_line l;
    l.prefix_len = uint8_t(r.bits(prefix_bits));
    uint32_t range = r.bits(range_bits);
    if (r.past_end() || range > 32) return false;
    l.range_len = uint8_t(range);
    l.low = int32_t(cur);
    lines.push_back(l);
    cur += int64_t(1) << range;
  } while (cur < high);

  // The lower range line codes HTLOW - 1 downwards: below the smallest 32-bit value there is
  // nothing it could code.
  int below_prefix = int(r.bits(prefix_bits));
  if (below_prefix != 0 && low == INT32_MIN) return false;
  lines.push_back(lower(below_prefix, low == INT32_MIN ? low : low - 1));
  lines.push_back(upper(int(r.bits(prefix_bits)), high));
  if (has_oob) lines.push_back(oob(int(r.bits(prefix_bits))));
  if (r.past_end() || lines.size() > size_t(INT_MAX)) return false;
  return out->build(lines.data(), int(lines.size()));
}

}  // namespace jbig2
