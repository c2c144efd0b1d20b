// The ASCII85 and ASCIIHex decoders on their own: the cases that decide their bytes, and the
// bound on ASCII85's output. Their use inside a filter chain is tested with the filters.
#include <gtest/gtest.h>

#include <string>

#include "codec/ascii85.h"
#include "codec/asciihex.h"

namespace {

const uint8_t *u8(const std::string &s) { return reinterpret_cast<const uint8_t *>(s.data()); }

std::string bytes_of(const codec_result &r) {
  return r.data ? std::string(reinterpret_cast<const char *>(r.data.get()), r.len) : "(none)";
}

TEST(Ascii85, Groups) {
  struct {
    const char *name;
    std::string in, out;
  } cases[] = {
      {"whole_groups", "9jqo^BlbD-BleB1DJ+*+F(f,q", "Man is distinguished"},
      {"partial_group_of_two", "9jqo^Bl", "Man i"},
      {"z_is_four_zeros", "z@:E^", std::string(4, '\0') + "abc"},
      {"tilde_ends", "9jqo^~>Bl", "Man "},
      {"strays_ignored", " 9j\nqo\t^ ", "Man "},
      {"lone_digit_yields_nothing", "9jqo^B", "Man "},
      {"empty", "", ""},
  };
  for (const auto &c : cases) {
    codec_result r = ascii85_decode(u8(c.in), int32_t(c.in.size()), 1 << 20);
    EXPECT_EQ(r.status, codec_status::complete) << c.name;
    EXPECT_STREQ(r.message, "") << c.name;
    EXPECT_EQ(bytes_of(r), c.out) << c.name;
  }
}

// The block starts at (n / 5) * 4 + 20 bytes and doubles only while the double fits max_out.
TEST(Ascii85, BoundIsTheLastDoublingWithinMaxOut) {
  const std::string six(6, 'z'), seven(7, 'z');  // both start at 24 bytes
  EXPECT_EQ(ascii85_decode(u8(six), 6, 47).len, 24u);
  codec_result past = ascii85_decode(u8(seven), 7, 47);
  EXPECT_EQ(past.status, codec_status::failed);
  EXPECT_EQ(past.data, nullptr);
  EXPECT_STREQ(past.message, "ascii85: output past its bound");
  EXPECT_EQ(ascii85_decode(u8(seven), 7, 48).len, 28u);
  EXPECT_EQ(ascii85_decode(nullptr, -1, 48).status, codec_status::failed);
}

TEST(AsciiHex, Pairs) {
  struct {
    const char *name;
    std::string in, out;
  } cases[] = {
      {"pairs", "48656C6c6F", "Hello"},
      {"strays_between_digits", "4 8\n6-5", "He"},
      {"odd_last_digit_gets_a_zero", "486", "H`"},
      {"stops_at_gt", "48>65", "H"},
      {"empty", "", ""},
  };
  for (const auto &c : cases) {
    codec_result r = ascii_hex_decode(u8(c.in), int32_t(c.in.size()));
    EXPECT_EQ(r.status, codec_status::complete) << c.name;
    EXPECT_EQ(bytes_of(r), c.out) << c.name;
  }
  EXPECT_EQ(hex_digit('f'), 15);
  EXPECT_EQ(hex_digit('G'), -1);
}

}  // namespace
