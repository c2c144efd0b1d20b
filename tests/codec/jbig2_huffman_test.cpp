// The Huffman coding of JBIG2: the bit reader at and past its end, every line of tables B.1 to
// B.15 through the codes the tables print (which jbig2dec checks in turn, drawing dictionaries
// and text regions coded with them), custom table segments, and the tables that must be refused.
#include "codec/jbig2_huffman.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "support/test_paths.h"

namespace {

using jbig2::bit_reader;
using jbig2::huff_line;
using jbig2::huff_table;

// Bits written as '0' and '1' (spaces ignored), packed first bit highest, the last byte padded
// with 0 bits.
std::vector<uint8_t> pack(const std::string &bits) {
  std::vector<uint8_t> out;
  int n = 0;
  for (char c : bits) {
    if (c == ' ') continue;
    if (n % 8 == 0) out.push_back(0);
    if (c == '1') out.back() |= uint8_t(0x80 >> (n % 8));
    ++n;
  }
  return out;
}

std::string bin(uint64_t v, int width) {
  std::string s;
  for (int i = width - 1; i >= 0; --i) s += (v >> i & 1) ? '1' : '0';
  return s;
}

std::vector<uint8_t> be32(int64_t v) {
  uint32_t u = uint32_t(v);
  return {uint8_t(u >> 24), uint8_t(u >> 16), uint8_t(u >> 8), uint8_t(u)};
}

// A table segment: flags, HTLOW, HTHIGH, then the lines' bits.
std::vector<uint8_t> segment(uint8_t flags, int64_t low, int64_t high, const std::string &bits) {
  std::vector<uint8_t> out{flags};
  for (auto part : {be32(low), be32(high), pack(bits)}) out.insert(out.end(), part.begin(), part.end());
  return out;
}

struct decoded {
  huff_table::result kind;
  int32_t v;
  bool past_end;
};

decoded decode_one(const huff_table &t, const std::string &bits) {
  std::vector<uint8_t> data = pack(bits);
  bit_reader r(data.data(), int32_t(data.size()));
  decoded d{huff_table::error, 0, false};
  d.kind = t.decode(r, &d.v);
  d.past_end = r.past_end();
  return d;
}

TEST(Jbig2BitReader, ReadsFirstBitHighestAndZerosPastTheEnd) {
  const uint8_t data[] = {0xA5, 0x3C};
  bit_reader r(data, 2);
  EXPECT_EQ(r.bits(0), 0u);
  EXPECT_EQ(r.bits(3), 0b101u);
  EXPECT_EQ(r.bit(), 0);
  EXPECT_EQ(r.byte_pos(), 1);
  EXPECT_EQ(r.bits(7), 0b0101001u);
  EXPECT_EQ(r.bits(5), 0b11100u);
  EXPECT_FALSE(r.past_end());
  EXPECT_EQ(r.bit(), 0);
  EXPECT_TRUE(r.past_end());
  EXPECT_EQ(r.bits(32), 0u);

  bit_reader wide(data, 2);
  wide.bit();
  EXPECT_EQ(wide.bits(32), 0x4A780000u);  // 15 bits of data, then zeros
  EXPECT_TRUE(wide.past_end());
}

TEST(Jbig2BitReader, AlignsAndSkipsWholeBytes) {
  const uint8_t data[] = {0xFF, 0x00, 0x81, 0x7E};
  bit_reader r(data, 4);
  r.bit();
  r.align();
  EXPECT_EQ(r.byte_pos(), 1);
  EXPECT_EQ(r.bits(8), 0x00u);
  r.align();  // already on a boundary
  EXPECT_EQ(r.byte_pos(), 2);
  r.skip_bytes(1);
  EXPECT_EQ(r.bits(8), 0x7Eu);
  EXPECT_FALSE(r.past_end());

  bit_reader s(data, 4);
  s.bit();
  s.skip_bytes(1);  // from the next boundary
  EXPECT_EQ(s.bits(8), 0x81u);
  s.bit();
  s.skip_bytes(0);
  EXPECT_EQ(s.byte_pos(), 4);
  EXPECT_FALSE(s.past_end());
  s.skip_bytes(1);
  EXPECT_TRUE(s.past_end());

  bit_reader empty;
  EXPECT_EQ(empty.bits(32), 0u);
  EXPECT_TRUE(empty.past_end());
}

// The tables as printed: each line's code, its RANGELEN and RANGELOW.
struct published_row {
  std::string code;
  int range_len;
  int64_t low;
  huff_line::kind_t kind = huff_line::normal;
};
published_row lower_row(const char *code, int64_t low) { return {code, 32, low, huff_line::lower}; }
published_row upper_row(const char *code, int64_t low) { return {code, 32, low, huff_line::upper}; }
published_row oob_row(const char *code) { return {code, 0, 0, huff_line::oob}; }

struct published_table {
  int n;
  std::vector<published_row> rows;
};

const std::vector<published_table> &published_tables() {
  static const std::vector<published_table> tables = {
      {1, {{"0", 4, 0}, {"10", 8, 16}, {"110", 16, 272}, upper_row("111", 65808)}},
      {2,
       {{"0", 0, 0}, {"10", 0, 1}, {"110", 0, 2}, {"1110", 3, 3}, {"11110", 6, 11},
        upper_row("111110", 75), oob_row("111111")}},
      {3,
       {{"11111110", 8, -256}, {"0", 0, 0}, {"10", 0, 1}, {"110", 0, 2}, {"1110", 3, 3},
        {"11110", 6, 11}, lower_row("11111111", -257), upper_row("1111110", 75),
        oob_row("111110")}},
      {4,
       {{"0", 0, 1}, {"10", 0, 2}, {"110", 0, 3}, {"1110", 3, 4}, {"11110", 6, 12},
        upper_row("11111", 76)}},
      {5,
       {{"1111110", 8, -255}, {"0", 0, 1}, {"10", 0, 2}, {"110", 0, 3}, {"1110", 3, 4},
        {"11110", 6, 12}, lower_row("1111111", -256), upper_row("111110", 76)}},
      {6,
       {{"11100", 10, -2048}, {"1000", 9, -1024}, {"1001", 8, -512}, {"1010", 7, -256},
        {"11101", 6, -128}, {"11110", 5, -64}, {"1011", 5, -32}, {"00", 7, 0}, {"010", 7, 128},
        {"011", 8, 256}, {"1100", 9, 512}, {"1101", 10, 1024}, lower_row("111110", -2049),
        upper_row("111111", 2048)}},
      {7,
       {{"1000", 9, -1024}, {"000", 8, -512}, {"1001", 7, -256}, {"11010", 6, -128},
        {"11011", 5, -64}, {"1010", 5, -32}, {"1011", 5, 0}, {"11100", 5, 32}, {"11101", 6, 64},
        {"1100", 7, 128}, {"001", 8, 256}, {"010", 9, 512}, {"011", 10, 1024},
        lower_row("11110", -1025), upper_row("11111", 2048)}},
      {8,
       {{"11111100", 3, -15}, {"111111100", 1, -7}, {"11111101", 1, -5}, {"111111101", 0, -3},
        {"1111100", 0, -2}, {"1010", 0, -1}, {"00", 1, 0}, {"11010", 0, 2}, {"111010", 0, 3},
        {"100", 4, 4}, {"111011", 1, 20}, {"1011", 4, 22}, {"1100", 5, 38}, {"11011", 6, 70},
        {"11100", 7, 134}, {"111100", 7, 262}, {"1111101", 8, 390}, {"111101", 10, 646},
        lower_row("111111110", -16), upper_row("111111111", 1670), oob_row("01")}},
      {9,
       {{"11111100", 4, -31}, {"111111100", 2, -15}, {"11111101", 2, -11}, {"111111101", 1, -7},
        {"1111100", 1, -5}, {"1010", 1, -3}, {"010", 1, -1}, {"011", 1, 1}, {"11010", 1, 3},
        {"111010", 1, 5}, {"100", 5, 7}, {"111011", 2, 39}, {"1011", 5, 43}, {"1100", 6, 75},
        {"11011", 7, 139}, {"11100", 8, 267}, {"111100", 8, 523}, {"1111101", 9, 779},
        {"111101", 11, 1291}, lower_row("111111110", -32), upper_row("111111111", 3339),
        oob_row("00")}},
      {10,
       {{"1111010", 4, -21}, {"11111100", 0, -5}, {"1111011", 0, -4}, {"11000", 0, -3},
        {"00", 2, -2}, {"11001", 0, 2}, {"110110", 0, 3}, {"1111100", 0, 4}, {"11111101", 0, 5},
        {"01", 6, 6}, {"11010", 5, 70}, {"110111", 5, 102}, {"111000", 6, 134},
        {"111001", 7, 198}, {"111010", 8, 326}, {"111011", 9, 582}, {"111100", 10, 1094},
        {"1111101", 11, 2118}, lower_row("11111110", -22), upper_row("11111111", 4166),
        oob_row("10")}},
      {11,
       {{"0", 0, 1}, {"10", 1, 2}, {"1100", 0, 4}, {"1101", 1, 5}, {"11100", 1, 7},
        {"11101", 2, 9}, {"111100", 2, 13}, {"1111010", 2, 17}, {"1111011", 3, 21},
        {"1111100", 4, 29}, {"1111101", 5, 45}, {"1111110", 6, 77}, upper_row("1111111", 141)}},
      {12,
       {{"0", 0, 1}, {"10", 0, 2}, {"110", 1, 3}, {"11100", 0, 5}, {"11101", 1, 6},
        {"111100", 1, 8}, {"1111010", 0, 10}, {"1111011", 1, 11}, {"1111100", 2, 13},
        {"1111101", 3, 17}, {"1111110", 4, 25}, {"11111110", 5, 41}, upper_row("11111111", 73)}},
      {13,
       {{"0", 0, 1}, {"100", 0, 2}, {"1100", 0, 3}, {"11100", 0, 4}, {"1101", 1, 5},
        {"101", 3, 7}, {"111010", 1, 15}, {"111011", 2, 17}, {"111100", 3, 21},
        {"111101", 4, 29}, {"111110", 5, 45}, {"1111110", 6, 77}, upper_row("1111111", 141)}},
      {14, {{"100", 0, -2}, {"101", 0, -1}, {"0", 0, 0}, {"110", 0, 1}, {"111", 0, 2}}},
      {15,
       {{"1111100", 4, -24}, {"111100", 2, -8}, {"11100", 1, -4}, {"1100", 0, -2},
        {"100", 0, -1}, {"0", 0, 0}, {"101", 0, 1}, {"1101", 0, 2}, {"11101", 1, 3},
        {"111101", 2, 5}, {"1111101", 4, 9}, lower_row("1111110", -25),
        upper_row("1111111", 25)}},
  };
  return tables;
}

// Offsets read after a line's code, each with the value it gives.
std::vector<std::pair<uint64_t, int64_t>> edges(const published_row &row) {
  switch (row.kind) {
    case huff_line::normal:
      return {{0, row.low}, {(uint64_t(1) << row.range_len) - 1, row.low + (int64_t(1) << row.range_len) - 1}};
    case huff_line::lower:
      return {{0, row.low}, {1, row.low - 1}, {1000, row.low - 1000}};
    case huff_line::upper:
      return {{0, row.low}, {1, row.low + 1}, {1000, row.low + 1000}};
    case huff_line::oob:
      return {{0, 0}};
  }
  return {};
}

// Every line at both ends of its range, or a few steps into the range lines, each coded twice
// in a row so that the second value shows the first took exactly its own bits.
TEST(Jbig2Huffman, StandardTablesDecodeTheirPrintedCodes) {
  for (const published_table &t : published_tables()) {
    const huff_table *table = jbig2::standard_table(t.n);
    ASSERT_NE(table, nullptr) << "Table B." << t.n;
    for (const published_row &row : t.rows) {
      for (auto [offset, want] : edges(row)) {
        SCOPED_TRACE("Table B." + std::to_string(t.n) + " code " + row.code + " offset " +
                     std::to_string(offset));
        std::string one = row.code + bin(offset, row.range_len);
        std::vector<uint8_t> data = pack(one + one);
        bit_reader r(data.data(), int32_t(data.size()));
        for (int k = 0; k < 2; ++k) {
          int32_t v = 12345;
          huff_table::result got = table->decode(r, &v);
          if (row.kind == huff_line::oob) {
            EXPECT_EQ(got, huff_table::oob);
          } else {
            ASSERT_EQ(got, huff_table::value);
            EXPECT_EQ(v, want);
          }
        }
        EXPECT_EQ(r.byte_pos(), int64_t((2 * one.size() + 7) / 8));
        EXPECT_FALSE(r.past_end());
      }
    }
  }
}

TEST(Jbig2Huffman, StandardTablesAreOneToFifteen) {
  for (int n : {-1, 0, 16, 100}) EXPECT_EQ(jbig2::standard_table(n), nullptr) << n;
  for (int n = 1; n <= 15; ++n) {
    ASSERT_NE(jbig2::standard_table(n), nullptr) << n;
    EXPECT_TRUE(jbig2::standard_table(n)->valid());
    EXPECT_EQ(jbig2::standard_table(n), jbig2::standard_table(n));
  }
}

// The range lines' 32 bits reach past 32-bit values: the last value that fits decodes, the
// next is an error.
TEST(Jbig2Huffman, RangeLineValuesBeyond32BitsAreErrors) {
  struct overflow_case {
    int table;
    std::string bits;
    huff_table::result kind;
    int32_t v;
  } cases[] = {
      {1, "111" + bin(uint64_t(INT32_MAX) - 65808, 32), huff_table::value, INT32_MAX},
      {1, "111" + bin(uint64_t(INT32_MAX) - 65807, 32), huff_table::error, 0},
      {1, "111" + bin(0xFFFFFFFF, 32), huff_table::error, 0},
      {3, "11111111" + bin(uint64_t(INT32_MAX) - 256, 32), huff_table::value, INT32_MIN},
      {3, "11111111" + bin(uint64_t(INT32_MAX) - 255, 32), huff_table::error, 0},
      {15, "1111110" + bin(0xFFFFFFFF, 32), huff_table::error, 0},
      {15, "1111111" + bin(0xFFFFFFFF, 32), huff_table::error, 0},
  };
  for (const overflow_case &c : cases) {
    SCOPED_TRACE("Table B." + std::to_string(c.table) + " " + c.bits);
    decoded d = decode_one(*jbig2::standard_table(c.table), c.bits);
    EXPECT_EQ(d.kind, c.kind);
    if (c.kind == huff_table::value) {
      EXPECT_EQ(d.v, c.v);
    }
  }
}

TEST(Jbig2Huffman, DecodingPastTheEndReadsZerosAndSaysSo) {
  // "10" and six of Table B.1's eight offset bits, then two bits beyond the byte.
  decoded d = decode_one(*jbig2::standard_table(1), "1000 0000");
  EXPECT_EQ(d.kind, huff_table::value);
  EXPECT_EQ(d.v, 16);
  EXPECT_TRUE(d.past_end);

  bit_reader none;
  int32_t v = -1;
  EXPECT_EQ(jbig2::standard_table(2)->decode(none, &v), huff_table::value);
  EXPECT_EQ(v, 0);
  EXPECT_TRUE(none.past_end());

  // Eight one-bit codes of Table B.14 fill the byte exactly; the ninth runs off it.
  const uint8_t zero = 0;
  bit_reader r(&zero, 1);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(jbig2::standard_table(14)->decode(r, &v), huff_table::value);
    EXPECT_FALSE(r.past_end()) << i;
  }
  EXPECT_EQ(jbig2::standard_table(14)->decode(r, &v), huff_table::value);
  EXPECT_TRUE(r.past_end());
}

// Prefix lengths 1 to 32 and a second 32: the codes 0, 10, 110, ... down to 32 ones, all but
// the first few beyond the lookup of the first bits.
TEST(Jbig2Huffman, CodesUpTo32BitsDecode) {
  std::vector<huff_line> lines;
  for (int len = 1; len <= 32; ++len) lines.push_back({len * 10, uint8_t(len), 0, huff_line::normal});
  lines.push_back({-7, 32, 3, huff_line::normal});
  huff_table t;
  ASSERT_TRUE(t.build(lines.data(), int(lines.size())));
  for (int len = 1; len <= 32; ++len) {
    decoded d = decode_one(t, std::string(len - 1, '1') + "0");
    EXPECT_EQ(d.kind, huff_table::value) << len;
    EXPECT_EQ(d.v, len * 10) << len;
  }
  decoded last = decode_one(t, std::string(32, '1') + "101");
  EXPECT_EQ(last.kind, huff_table::value);
  EXPECT_EQ(last.v, -7 + 5);
}

TEST(Jbig2Huffman, BitsOfNoCodeAreAnError) {
  huff_line lines[] = {{5, 1, 0, huff_line::normal}, {6, 0, 0, huff_line::normal},
                       {7, 9, 0, huff_line::normal}};
  huff_table t;
  ASSERT_TRUE(t.build(lines, 3));
  // Codes 0 and 100000000: 11 and 100000001 start no code.
  EXPECT_EQ(decode_one(t, "0").v, 5);
  EXPECT_EQ(decode_one(t, "100000000").v, 7);
  EXPECT_EQ(decode_one(t, "11").kind, huff_table::error);
  EXPECT_EQ(decode_one(t, "100000001").kind, huff_table::error);

  huff_table unbuilt;
  EXPECT_FALSE(unbuilt.valid());
  EXPECT_EQ(decode_one(unbuilt, "0000").kind, huff_table::error);
}

TEST(Jbig2Huffman, TablesThatAreNotPrefixCodesAreRefused) {
  struct bad_case {
    const char *what;
    std::vector<huff_line> lines;
  } cases[] = {
      {"three codes of one bit", {{0, 1, 0}, {1, 1, 0}, {2, 1, 0}}},
      {"one code too many at 32 bits",
       [] {
         std::vector<huff_line> l;
         for (int len = 1; len <= 32; ++len) l.push_back({len, uint8_t(len), 0});
         l.push_back({0, 32, 0});
         l.push_back({0, 32, 0});
         return l;
       }()},
      {"prefix beyond 32 bits", {{0, 1, 0}, {1, 33, 0}}},
      {"range beyond 32 bits", {{0, 1, 33}, {1, 1, 0}}},
      {"no lines", {}},
  };
  for (const bad_case &c : cases) {
    huff_table t;
    EXPECT_FALSE(t.build(c.lines.data(), int(c.lines.size()))) << c.what;
    EXPECT_FALSE(t.valid()) << c.what;
  }
  huff_table t;
  huff_line fine[] = {{0, 1, 0}};
  ASSERT_TRUE(t.build(fine, 1));
  EXPECT_FALSE(t.build(nullptr, 1));
  EXPECT_FALSE(t.valid());
}

// HTOOB set, HTPS 3 bits, HTRS 4 bits; HTLOW -5, HTHIGH 20. Four lines cover -5 to 19:
//   PREFLEN 2 RANGELEN 2: -5..-2   code 00
//   PREFLEN 2 RANGELEN 0: -1       code 01
//   PREFLEN 3 RANGELEN 4: 0..15    code 100
//   PREFLEN 3 RANGELEN 2: 16..19   code 101
// then the lower range line (PREFLEN 4: 1110), the upper (PREFLEN 4: 1111) and OOB (3: 110).
const uint8_t custom_flags = 0x01 | (2 << 1) | (3 << 4);
const std::string custom_lines = "010 0010  010 0000  011 0100  011 0010  100  100  011";

TEST(Jbig2Huffman, TableSegmentLinesDecode) {
  std::vector<uint8_t> seg = segment(custom_flags, -5, 20, custom_lines);
  huff_table t;
  ASSERT_TRUE(jbig2::read_table_segment(seg.data(), int32_t(seg.size()), &t));
  EXPECT_TRUE(t.valid());
  struct want {
    std::string bits;
    huff_table::result kind;
    int32_t v;
  } wants[] = {
      {"00 00", huff_table::value, -5},
      {"00 11", huff_table::value, -2},
      {"01", huff_table::value, -1},
      {"100 0000", huff_table::value, 0},
      {"100 1111", huff_table::value, 15},
      {"101 00", huff_table::value, 16},
      {"101 11", huff_table::value, 19},
      {"1110" + bin(0, 32), huff_table::value, -6},
      {"1110" + bin(994, 32), huff_table::value, -1000},
      {"1111" + bin(0, 32), huff_table::value, 20},
      {"1111" + bin(80, 32), huff_table::value, 100},
      {"110", huff_table::oob, 0},
  };
  for (const want &w : wants) {
    decoded d = decode_one(t, w.bits);
    EXPECT_EQ(d.kind, w.kind) << w.bits;
    if (w.kind == huff_table::value) {
      EXPECT_EQ(d.v, w.v) << w.bits;
    }
    EXPECT_FALSE(d.past_end) << w.bits;
  }

  // Without HTOOB the OOB line's length is not read, and the range lines move up into the
  // room it left: 1100 and 1101, with nothing at 111.
  std::vector<uint8_t> no_oob = segment(custom_flags & ~1, -5, 20, custom_lines);
  ASSERT_TRUE(jbig2::read_table_segment(no_oob.data(), int32_t(no_oob.size()), &t));
  EXPECT_EQ(decode_one(t, "1100" + bin(4, 32)).v, -10);
  EXPECT_EQ(decode_one(t, "1101" + bin(4, 32)).v, 24);
  EXPECT_EQ(decode_one(t, "111").kind, huff_table::error);
  EXPECT_EQ(decode_one(t, "101 11").v, 19);
}

TEST(Jbig2Huffman, TableSegmentCutShortIsRefused) {
  std::vector<uint8_t> seg = segment(custom_flags, -5, 20, custom_lines);
  for (size_t len = 0; len < seg.size(); ++len) {
    huff_table t;
    EXPECT_FALSE(jbig2::read_table_segment(seg.data(), int32_t(len), &t)) << len;
    EXPECT_FALSE(t.valid()) << len;
  }
  huff_table t;
  EXPECT_FALSE(jbig2::read_table_segment(nullptr, 0, &t));
}

TEST(Jbig2Huffman, BadTableSegmentsAreRefused) {
  struct bad_case {
    const char *what;
    std::vector<uint8_t> seg;
  } cases[] = {
      {"HTLOW above HTHIGH", segment(custom_flags, 21, 20, custom_lines)},
      // HTPS 1, HTRS 1: three lines, the lower and the upper line, all of one bit.
      {"five codes of one bit", segment(0x00, 0, 3, "1 0  1 0  1 0  1  1")},
      // HTRS 8 bits.
      {"RANGELEN 33", segment(0x70, 0, 10, "1 00100001  1 00000000  0  0")},
      // HTPS 8 bits.
      {"PREFLEN 40", segment(0x0E, 0, 2, "00101000 1  00000000  00000000")},
      // A lower range line with a code below the smallest 32-bit value.
      {"values below INT32_MIN", segment(0x00, INT32_MIN, int64_t(INT32_MIN) + 1, "1 0  1  0")},
      // Lines of one value each from INT32_MIN to INT32_MAX, with 64 KB to draw them from.
      {"lines beyond the data",
       [] {
         std::vector<uint8_t> s = segment(0x00, INT32_MIN, INT32_MAX, "");
         s.resize(s.size() + 65536, 0x00);
         return s;
       }()},
  };
  for (const bad_case &c : cases) {
    huff_table t;
    EXPECT_FALSE(jbig2::read_table_segment(c.seg.data(), int32_t(c.seg.size()), &t)) << c.what;
    EXPECT_FALSE(t.valid()) << c.what;
  }

  // The same INT32_MIN table with the lower range line left without a code is fine.
  std::vector<uint8_t> ok = segment(0x00, INT32_MIN, int64_t(INT32_MIN) + 1, "1 0  0  1");
  huff_table t;
  ASSERT_TRUE(jbig2::read_table_segment(ok.data(), int32_t(ok.size()), &t));
  EXPECT_EQ(decode_one(t, "0").v, INT32_MIN);
  EXPECT_EQ(decode_one(t, "1" + bin(0x7FFFFFFE, 32)).v, -1);
}

// Segments with bytes changed at random, and random ones, read and then decoded until their
// bits run out: refused or decoded, never a fault (the sanitizer build watches the arithmetic).
TEST(Jbig2Huffman, DamagedTableSegmentsNeverFault) {
  std::vector<uint8_t> good = segment(custom_flags, -5, 20, custom_lines);
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  int accepted = 0;
  for (int round = 0; round < 4000; ++round) {
    std::vector<uint8_t> seg = good;
    if (round % 2) {
      for (int k = int(next() % 4); k >= 0; --k) seg[next() % seg.size()] ^= uint8_t(1 << (next() % 8));
    } else {
      seg.resize(9 + next() % 40);
      for (uint8_t &b : seg) b = uint8_t(next());
      seg[1] = seg[5];  // HTLOW and HTHIGH close enough to make some tables
    }
    huff_table t;
    if (!jbig2::read_table_segment(seg.data(), int32_t(seg.size()), &t)) continue;
    ++accepted;
    std::vector<uint8_t> bits(64);
    for (uint8_t &b : bits) b = uint8_t(next());
    bit_reader r(bits.data(), int32_t(bits.size()));
    int32_t v;
    for (int n = 0; n < 600 && !r.past_end(); ++n)
      if (t.decode(r, &v) == huff_table::error) r.bit();
  }
  EXPECT_GT(accepted, 100);
}

// jbig2dec as the judge of the printed codes: a symbol dictionary and a text region coded with
// them, the page it draws compared with where the symbols must land.

struct bit_writer {
  std::vector<uint8_t> bytes;
  int64_t n = 0;
  void put_bit(bool b) {
    if (n % 8 == 0) bytes.push_back(0);
    if (b) bytes.back() |= uint8_t(0x80 >> (n % 8));
    ++n;
  }
  void put(const std::string &bits) {
    for (char c : bits) put_bit(c == '1');
  }
  void put(uint64_t v, int width) { put(bin(v, width)); }
  void put_bytes(const std::vector<uint8_t> &b) {
    bytes.insert(bytes.end(), b.begin(), b.end());
    n = int64_t(bytes.size()) * 8;
  }
  void align() { n = int64_t(bytes.size()) * 8; }
};

const published_table &published(int n) { return published_tables()[size_t(n - 1)]; }

// A value coded by Table B.n as the table prints it: its line's code, then the offset.
std::string code_of(int n, int64_t v) {
  for (const published_row &row : published(n).rows)
    if (row.kind == huff_line::normal && v >= row.low && v < row.low + (int64_t(1) << row.range_len))
      return row.code + bin(uint64_t(v - row.low), row.range_len);
  for (const published_row &row : published(n).rows) {
    if (row.kind == huff_line::lower && v <= row.low) return row.code + bin(uint64_t(row.low - v), 32);
    if (row.kind == huff_line::upper && v >= row.low) return row.code + bin(uint64_t(v - row.low), 32);
  }
  ADD_FAILURE() << "Table B." << n << " has no line for " << v;
  return "";
}

std::string oob_code(int n) {
  for (const published_row &row : published(n).rows)
    if (row.kind == huff_line::oob) return row.code;
  ADD_FAILURE() << "Table B." << n << " has no OOB line";
  return "";
}

// Both ends of every line, and three steps into each range line.
std::vector<int64_t> line_edges(int n) {
  std::vector<int64_t> out;
  for (const published_row &row : published(n).rows) {
    if (row.kind == huff_line::normal) {
      out.push_back(row.low);
      if (row.range_len > 0) out.push_back(row.low + (int64_t(1) << row.range_len) - 1);
    }
    if (row.kind == huff_line::lower) out.push_back(row.low - 3);
    if (row.kind == huff_line::upper) out.push_back(row.low + 3);
  }
  return out;
}

struct glyph {
  int64_t w, h;
  size_t id;  // its place in the dictionary, which its pixels follow
};

bool glyph_pixel(size_t id, int64_t x, int64_t y) { return x == 0 || y == 0 || (x + 2 * y + int64_t(id)) % 3 == 0; }

// A Huffman-coded symbol dictionary: its height class deltas and, for each class, the width
// deltas of its symbols; then the export runs (B.1), left out and exported in turn, or none for
// all exported.
struct dictionary_plan {
  int dh_table, dw_table;
  std::vector<std::pair<int64_t, std::vector<int64_t>>> classes;
  std::vector<int64_t> export_runs = {};
};

// The dictionary's data, and the symbols it exports.
std::vector<uint8_t> dictionary_data(const dictionary_plan &plan, std::vector<glyph> *exported) {
  size_t count = 0;
  for (const auto &c : plan.classes) count += c.second.size();
  std::vector<int64_t> runs = plan.export_runs;
  if (runs.empty()) runs = {0, int64_t(count)};
  int64_t export_count = 0;
  for (size_t i = 1; i < runs.size(); i += 2) export_count += runs[i];
  int flags = 1 | (plan.dh_table == 5) << 2 | (plan.dw_table == 3) << 4;
  bit_writer w;
  w.put_bytes({uint8_t(flags >> 8), uint8_t(flags)});
  w.put_bytes(be32(export_count));
  w.put_bytes(be32(int64_t(count)));
  std::vector<glyph> all;
  std::vector<glyph> *glyphs = &all;
  int64_t height = 0;
  for (const auto &[dh, dws] : plan.classes) {
    height += dh;
    w.put(code_of(plan.dh_table, dh));
    size_t first = glyphs->size();
    int64_t width = 0;
    for (int64_t dw : dws) {
      width += dw;
      w.put(code_of(plan.dw_table, dw));
      glyphs->push_back({width, height, glyphs->size()});
    }
    w.put(oob_code(plan.dw_table));
    w.put(code_of(1, 0));  // BMSIZE 0: the class's collective bitmap uncompressed
    w.align();
    for (int64_t y = 0; y < height; ++y) {
      for (size_t id = first; id < glyphs->size(); ++id)
        for (int64_t x = 0; x < (*glyphs)[id].w; ++x) w.put_bit(glyph_pixel(id, x, y));
      w.align();
    }
  }
  size_t at = 0;
  for (size_t i = 0; i < runs.size(); ++i) {
    w.put(code_of(1, runs[i]));
    for (int64_t k = 0; k < runs[i]; ++k, ++at)
      if (i % 2) exported->push_back(all[at]);
  }
  return w.bytes;
}

// A Huffman-coded text region, one strip per FS and DT value (padded with 0 and 1), all the DS
// values in its first strip, symbols taken in turn; corner top left, one T per strip.
struct region_plan {
  int fs_table, ds_table, dt_table;
  std::vector<int64_t> fs, ds, dt;
};

struct placed {
  size_t id;
  int64_t x, y;
};

std::vector<uint8_t> region_bits(const region_plan &plan, const std::vector<glyph> &glyphs,
                                 std::vector<placed> *out) {
  bit_writer w;
  // Symbol ID codes, all of one length: RUNCODE0 and RUNCODE(length) of one bit each, then
  // that length for every symbol.
  int id_len = 1;
  while ((size_t(1) << id_len) < glyphs.size()) ++id_len;
  for (int i = 0; i < 35; ++i) w.put(i == 0 || i == id_len ? 1 : 0, 4);
  for (size_t i = 0; i < glyphs.size(); ++i) w.put("1");
  w.align();

  w.put(code_of(plan.dt_table, 1));
  int64_t stript = -1, firsts = 0;
  size_t next = 0;
  size_t strips = std::max(plan.fs.size(), plan.dt.size());
  for (size_t s = 0; s < strips; ++s) {
    int64_t dt = s < plan.dt.size() ? plan.dt[s] : 1;
    int64_t dfs = s < plan.fs.size() ? plan.fs[s] : 0;
    w.put(code_of(plan.dt_table, dt));
    stript += dt;
    w.put(code_of(plan.fs_table, dfs));
    firsts += dfs;
    int64_t curs = firsts;
    size_t instances = s == 0 ? plan.ds.size() + 1 : 1;
    for (size_t k = 0; k < instances; ++k) {
      if (k > 0) {
        w.put(code_of(plan.ds_table, plan.ds[k - 1]));
        curs += plan.ds[k - 1];
      }
      size_t id = next++ % glyphs.size();
      w.put(id, id_len);
      out->push_back({id, curs, stript});
      curs += glyphs[id].w - 1;
    }
    w.put(oob_code(plan.ds_table));
  }
  return w.bytes;
}

std::vector<uint8_t> segment_header(uint32_t number, int type, const std::vector<uint8_t> &refs,
                                    size_t data_len) {
  std::vector<uint8_t> out = be32(number);
  out.push_back(uint8_t(type));
  out.push_back(uint8_t(refs.size() << 5));
  out.insert(out.end(), refs.begin(), refs.end());
  out.push_back(1);  // page 1
  std::vector<uint8_t> len = be32(int64_t(data_len));
  out.insert(out.end(), len.begin(), len.end());
  return out;
}

void add_segment(std::vector<uint8_t> *stream, uint32_t number, int type, const std::vector<uint8_t> &refs,
                 const std::vector<uint8_t> &data) {
  std::vector<uint8_t> h = segment_header(number, type, refs, data.size());
  stream->insert(stream->end(), h.begin(), h.end());
  stream->insert(stream->end(), data.begin(), data.end());
}

struct page_bits {
  int64_t w = 0, h = 0;
  std::vector<uint8_t> rows;  // packed, first pixel highest, 1 black
  bool at(int64_t x, int64_t y) const { return rows[size_t(y * ((w + 7) / 8) + x / 8)] >> (7 - x % 8) & 1; }
};

bool read_pbm(const std::string &path, page_bits *page) {
  std::ifstream f(path, std::ios::binary);
  std::string magic;
  if (!(f >> magic >> page->w >> page->h) || magic != "P4") return false;
  f.get();
  page->rows.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return int64_t(page->rows.size()) == (page->w + 7) / 8 * page->h;
}

struct oracle_case {
  const char *name;
  dictionary_plan dict;
  region_plan region;
};

// FS values with the large ones first, after a step right, so the strips stay on the page.
std::vector<int64_t> first_s_steps(int n) {
  std::vector<int64_t> v = line_edges(n);
  std::sort(v.begin(), v.end(), std::greater<>());
  v.insert(v.begin(), 1000);
  return v;
}

std::vector<int64_t> sorted_down(std::vector<int64_t> v) {
  std::sort(v.begin(), v.end(), std::greater<>());
  return v;
}

void PrintTo(const oracle_case &c, std::ostream *os) { *os << c.name; }

class Jbig2HuffmanOracle : public ::testing::TestWithParam<oracle_case> {};

TEST_P(Jbig2HuffmanOracle, Jbig2decDrawsThePrintedCodes) {
  if (run_command("command -v jbig2dec >/dev/null") != 0) GTEST_SKIP() << "jbig2dec not installed";
  const oracle_case &c = GetParam();
  std::vector<glyph> glyphs;
  std::vector<uint8_t> dict = dictionary_data(c.dict, &glyphs);
  std::vector<placed> where;
  std::vector<uint8_t> bits = region_bits(c.region, glyphs, &where);

  page_bits want;
  for (const placed &p : where) {
    want.w = std::max(want.w, p.x + glyphs[p.id].w);
    want.h = std::max(want.h, p.y + glyphs[p.id].h);
  }
  want.rows.assign(size_t((want.w + 7) / 8 * want.h), 0);
  for (const placed &p : where)
    for (int64_t y = 0; y < glyphs[p.id].h; ++y)
      for (int64_t x = 0; x < glyphs[p.id].w; ++x) {
        int64_t px = p.x + x, py = p.y + y;
        if (px < 0 || py < 0 || !glyph_pixel(glyphs[p.id].id, x, y)) continue;
        want.rows[size_t(py * ((want.w + 7) / 8) + px / 8)] |= uint8_t(0x80 >> (px % 8));
      }

  std::vector<uint8_t> page_info = be32(want.w);
  for (auto part : {be32(want.h), be32(0), be32(0), std::vector<uint8_t>{0, 0, 0}})
    page_info.insert(page_info.end(), part.begin(), part.end());
  std::vector<uint8_t> region = be32(want.w);
  int huff_flags = (c.region.fs_table - 6) | (c.region.ds_table - 8) << 2 | (c.region.dt_table - 11) << 4;
  for (auto part : {be32(want.h), be32(0), be32(0), std::vector<uint8_t>{0},
                    std::vector<uint8_t>{0x00, 0x11},  // SBHUFF, REFCORNER top left
                    std::vector<uint8_t>{uint8_t(huff_flags >> 8), uint8_t(huff_flags)},
                    be32(int64_t(where.size())), bits})
    region.insert(region.end(), part.begin(), part.end());

  std::vector<uint8_t> stream;
  add_segment(&stream, 0, 48, {}, page_info);
  add_segment(&stream, 1, 0, {}, dict);
  add_segment(&stream, 2, 6, {1}, region);
  add_segment(&stream, 3, 49, {}, {});
  std::string dir = scratch_dir();
  {
    std::ofstream f(dir + "/page.jb2", std::ios::binary);
    f.write(reinterpret_cast<const char *>(stream.data()), std::streamsize(stream.size()));
  }
  std::string log;
  run_command("jbig2dec -e -t pbm -o " + dir + "/page.pbm " + dir + "/page.jb2 2>&1", &log);
  page_bits got;
  ASSERT_TRUE(read_pbm(dir + "/page.pbm", &got)) << log;
  ASSERT_EQ(got.w, want.w) << log;
  ASSERT_EQ(got.h, want.h) << log;
  int64_t wrong = 0, first_x = -1, first_y = -1;
  for (int64_t y = 0; y < want.h; ++y)
    for (int64_t x = 0; x < want.w; ++x)
      if (got.at(x, y) != want.at(x, y) && wrong++ == 0) first_x = x, first_y = y;
  EXPECT_EQ(wrong, 0) << "first at " << first_x << "," << first_y << "\n" << log;
}

INSTANTIATE_TEST_SUITE_P(
    StandardTables, Jbig2HuffmanOracle,
    ::testing::Values(
        // B.4 heights, B.2 widths; B.6 first S, B.8 S steps, B.11 strip T.
        oracle_case{"B4_B2_B6_B8_B11",
                    {4, 2, {{1, {1, 0, 2}}, {2, {3, 10}}, {3, {11}}, {4, {74}}, {11, {78}},
                            {12, {2, 1}}, {75, {1}}, {79, {3}}}},
                    {6, 8, 11, first_s_steps(6), sorted_down(line_edges(8)), line_edges(11)}},
        // B.5 heights and B.3 widths, down their negative and lower range lines; B.7, B.9, B.12.
        oracle_case{"B5_B3_B7_B9_B12",
                    {5, 3, {{600, {1}}, {-259, {2}}, {-255, {600, -260, -256, -1, 0}}, {0, {3}},
                            {1, {10}}, {2, {11}}, {3, {74}}, {4, {78}}, {11, {1}}, {12, {2}},
                            {75, {3}}, {79, {1}}}},
                    {7, 9, 12, first_s_steps(7), sorted_down(line_edges(9)), line_edges(12)}},
        // Export runs at the ends of B.1's first lines over 303 symbols, 2 and 1 pixels wide
        // in turn: the symbols after the run of 272 show that it took its own bits.
        oracle_case{"B1_export_runs",
                    {4, 3,
                     {{2, [] {
                         std::vector<int64_t> dw{1};
                         for (int i = 1; i < 303; ++i) dw.push_back(i % 2 ? 1 : -1);
                         return dw;
                       }()}},
                     {0, 15, 272, 16}},
                    {6, 8, 11, {0, 5}, std::vector<int64_t>(40, 2), {1, 2}}},
        // B.10 S steps and B.13 strip T.
        oracle_case{"B4_B2_B6_B10_B13",
                    {4, 2, {{1, {1, 0, 2}}, {2, {3, 10}}, {3, {11}}, {4, {74}}, {11, {78}},
                            {12, {2, 1}}, {75, {1}}, {79, {3}}}},
                    {6, 10, 13, first_s_steps(6), sorted_down(line_edges(10)), line_edges(13)}}),
    [](const ::testing::TestParamInfo<oracle_case> &info) { return std::string(info.param.name); });

}  // namespace
