// The syntax reader: a dictionary's own keys and nothing deeper, names compared once decoded,
// value extents, and every scan inside the range it is given.

#include "pdfcore/syntax.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

const uint8_t *u8(const std::string &s) { return reinterpret_cast<const uint8_t *>(s.data()); }
int32_t len32(const std::string &s) { return static_cast<int32_t>(s.size()); }

// The text of the value of /key in dict, "-" when there is none.
std::string lookup(const std::string &dict, const char *key) {
  int32_t v = dict_key(u8(dict), len32(dict), key);
  if (v < 0) return "-";
  return dict.substr(static_cast<size_t>(v),
                     static_cast<size_t>(value_end(u8(dict), v, len32(dict)) - v));
}

TEST(Syntax, KeysAreTheDictionarysOwn) {
  struct kase {
    const char *dict, *key, *value;
  };
  const kase cases[] = {
      {"<< /Matrix [1 0 0 1 5 5] >>", "Matrix", "[1 0 0 1 5 5]"},
      // Nested dictionaries, arrays, strings and comments hold no key of the outer one.
      {"<< /A << /Matrix [0 0 0 0 0 0] >> >>", "Matrix", "-"},
      {"<< /A << /Matrix [0 0 0 0 0 0] >> /Matrix [2 0 0 2 0 0] >>", "Matrix", "[2 0 0 2 0 0]"},
      {"<< /A [ << /Length 1 >> /Length ] /Length 9 >>", "Length", "9"},
      {"<< /A (/Length 1) /Length 2 >>", "Length", "2"},
      {"<< /A <2F4C> /Length 3 >>", "Length", "3"},
      {"<< /A 1 % /Length 4\n /Length 5 >>", "Length", "5"},
      {"<< /A /Length /Length 6 >>", "Length", "6"},
      // Longer names with the same beginning are other keys; escaped keys are their meaning.
      {"<< /Length1 5 /Length 6 >>", "Length", "6"},
      {"<< /Len#67th 7 >>", "Length", "7"},
      {"<< /Len#67th1 7 >>", "Length", "-"},
      // References, names and dictionaries as values; a key after a dictionary value.
      {"<< /Resources 4 0 R /Contents 5 0 R >>", "Contents", "5 0 R"},
      {"<< /Filter/FlateDecode/Length 2>>", "Filter", "/FlateDecode"},
      {"<</D<</A 1>>/E 2>>", "E", "2"},
      // The dictionary ends at its own ">>": keys after it belong to no one here.
      {"<< /A 1 >> /Length 3", "Length", "-"},
      {"<< /A 1", "Length", "-"},
      {"no dictionary /Length 3", "Length", "-"},
  };
  for (const kase &c : cases) {
    SCOPED_TRACE(c.dict);
    EXPECT_EQ(lookup(c.dict, c.key), c.value);
  }
}

TEST(Syntax, NamesAreComparedDecoded) {
  struct kase {
    const char *text, *name;
    bool same;
  };
  const kase cases[] = {
      {"/ImA", "ImA", true},       {"/Im#41", "ImA", true},      {"/I#6d#41", "ImA", true},
      {"/ImA#20", "ImA", false},   {"/ImAB", "ImA", false},      {"/Im", "ImA", false},
      {"/A#2", "A#2", true},       {"/A#zz", "A#zz", true},      {"/A#20B", "A B", true},
      {"/F1,Bold", "F1,Bold", true}, {"/ImA/ImB", "ImA", true},  {"/ImA)", "ImA", true},
      {"/", "", true},             {"ImA", "ImA", false},
  };
  for (const kase &c : cases) {
    SCOPED_TRACE(c.text);
    std::string t = c.text;
    EXPECT_EQ(is_name_at(u8(t), 0, len32(t), c.name), c.same);
  }
}

TEST(Syntax, ValueExtents) {
  struct kase {
    const char *text;
    int32_t end;
  };
  const kase cases[] = {
      {"12 0 R x", 6},           {"12 0 Rx", 2},          {"-3 0 R", 2},
      {"(a (b) \\) c) x", 12},   {"(open", 5},            {"<41 42> x", 7},
      {"[1 [2 (]) ] 3] x", 14},  {"<< /A [ >> x", 10},    {"[ << /A ] >> ] x", 14},
      {"/Name#20x y", 9},        {"true]", 4},            {"<< /A (>>) >> x", 13},
  };
  for (const kase &c : cases) {
    SCOPED_TRACE(c.text);
    std::string t = c.text;
    EXPECT_EQ(value_end(u8(t), 0, len32(t)), c.end);
  }
}

TEST(Syntax, ViewsOfValues) {
  std::string t = "[/FlateDecode /DCTDecode] /Im#41 -2.5e1 7 0 R 12";
  const int32_t n = len32(t);
  EXPECT_TRUE(value_names(res_span{u8(t), 0, n}, "DCTDecode"));
  EXPECT_FALSE(value_names(res_span{u8(t), 0, n}, "LZWDecode"));
  EXPECT_FALSE(value_is_name(res_span{u8(t), 0, n}, "FlateDecode"));
  EXPECT_TRUE(value_is_name(res_span{u8(t), 26, n}, "ImA"));
  EXPECT_TRUE(value_names(res_span{u8(t), 26, n}, "ImA"));
  double v = 0;
  ASSERT_TRUE(value_number(res_span{u8(t), 32, n}, &v));
  EXPECT_DOUBLE_EQ(v, -25.0);
  EXPECT_EQ(value_ref(res_span{u8(t), 39, n}), 7);
  // Where a reference belongs, a lone number is read as one, as damaged files write them.
  EXPECT_EQ(value_ref(res_span{u8(t), 45, n}), 12);
  EXPECT_EQ(value_ref(res_span{u8(t), 26, n}), 0);
  EXPECT_EQ(array_count(u8(t), 0, n), 2);
  EXPECT_EQ(array_item(u8(t), 0, n, 1), 14);
  EXPECT_EQ(array_item(u8(t), 0, n, 2), -1);
  // The whole value as written: blanks before it skipped, a reference as one value.
  EXPECT_EQ(value_text(res_span{u8(t), 0, n}), "[/FlateDecode /DCTDecode]");
  EXPECT_EQ(value_text(res_span{u8(t), 25, n}), "/Im#41");
  EXPECT_EQ(value_text(res_span{u8(t), 39, n}), "7 0 R");
  EXPECT_EQ(value_text(res_span{u8(t), n, n}), "");
  EXPECT_EQ(value_text(res_span{}), "");
}

// Dictionaries and arrays nested past the bound end the value at the range's end, and no scan
// reads past the end it is given: each case runs over a block exactly its size, so that a read
// beyond shows under the address sanitizer.
TEST(Syntax, ScansStayInsideTheirRange) {
  std::string deep;
  for (int i = 0; i < 100000; i++) deep += "[<<";
  const std::string texts[] = {
      deep, "<< /A (unclosed", "<< /A <4142", "<< /Im#4", "<< /A [1 2", "<< /K /V#", "(\\",
      "<< /A 1 0", "<< /A 1 0 R", "/", "<< /A << /B << /C", "[(", "<<"};
  for (const std::string &t : texts) {
    SCOPED_TRACE(t.substr(0, 40));
    const int32_t n = len32(t);
    std::unique_ptr<uint8_t[]> exact(new uint8_t[t.size()]);
    std::memcpy(exact.get(), t.data(), t.size());
    for (int32_t cut = 0; cut <= n; cut += cut < 64 ? 1 : 4096) {
      EXPECT_LE(value_end(exact.get(), 0, cut), cut);
      EXPECT_LT(dict_value(exact.get(), 0, cut, "B"), cut);
      EXPECT_LT(array_item(exact.get(), 0, cut, 3), cut);
      EXPECT_LE(array_count(exact.get(), 0, cut), cut);
      EXPECT_FALSE(is_name_at(exact.get(), 0, cut, "Im#4x"));
    }
  }
  EXPECT_EQ(value_end(u8(deep), 0, len32(deep)), len32(deep));
}

TEST(Syntax, StringsDecode) {
  struct kase {
    const char *text, *bytes;
    int32_t end;
  };
  const kase cases[] = {
      {"(a\\(b\\)c) x", "a(b)c", 9}, {"(a(b)c)", "a(b)c", 7},     {"(\\101\\60\\n)", "A0\n", 11},
      {"(a\\\r\nb)", "ab", 7},       {"(open", "open", 5},        {"<41 4 2>", "AB", 8},
      {"<414>", "A@", 5},            {"<41x42>", "A", 4},
  };
  for (const kase &c : cases) {
    SCOPED_TRACE(c.text);
    std::string t = c.text, got;
    auto put = [&](uint8_t b) {
      got.push_back(static_cast<char>(b));
      return true;
    };
    int32_t end = t[0] == '(' ? decode_literal_string(u8(t), 0, len32(t), put)
                              : decode_hex_string(u8(t), 0, len32(t), put);
    EXPECT_EQ(got, c.bytes);
    EXPECT_EQ(end, c.end);
  }
}

}  // namespace
