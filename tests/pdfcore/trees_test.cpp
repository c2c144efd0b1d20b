// The number and name tree readers: flat and nested trees, cycles and broken kids, leaves out
// of order and keys given twice.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "pdfcore/document.h"
#include "pdfcore/trees.h"
#include "support/pdf_builder.h"

namespace {

// Copies the text into a block from std::malloc and moves it into doc_load_bytes, which must
// return zero for the load to count as a success.
bool load(const std::string &pdf, pdf_doc &doc) {
  c_ptr<uint8_t> bytes(static_cast<uint8_t *>(std::malloc(pdf.size())));
  std::memcpy(bytes.get(), pdf.data(), pdf.size());
  return doc_load_bytes(std::move(bytes), static_cast<int32_t>(pdf.size()), "t", doc) == 0;
}

// A one-page document whose objects 10 on are `objects`.
bool load_with(const std::vector<std::string> &objects, pdf_doc &doc) {
  // Objects 1 to 3 give the document a catalog, a page tree and one page so that it loads; case
  // objects start at 10 so they never collide with these, e.g. the second entry of objects becomes
  // object 11, which is why cases write "11 0 R".
  pdf_builder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  for (size_t i = 0; i < objects.size(); ++i) b.obj(10 + static_cast<int>(i), objects[i]);
  b.xref_trailer("/Root 1 0 R");
  return load(b.str(), doc);
}

// The span points into the string's own bytes, so the string must outlive every use of it.
res_span span_of(const std::string &text) {
  return res_span{reinterpret_cast<const uint8_t *>(text.data()), 0,
                  static_cast<int32_t>(text.size())};
}

// Keeps the value exactly as written, from pos to end, so cases compare raw text such as "<< /S /D
// >>" rather than a parsed form.
std::string text_of(const res_span &v) {
  return std::string(reinterpret_cast<const char *>(v.data + v.pos),
                     static_cast<size_t>(v.end - v.pos));
}

using number_pairs = std::vector<std::pair<int64_t, std::string>>;
using name_pairs = std::vector<std::pair<std::string, std::string>>;

// A failed load returns one pair with key -999, which no case expects, so the comparison fails
// visibly instead of passing on an empty result.
number_pairs numbers(const std::vector<std::string> &objects, const std::string &root) {
  pdf_doc doc;
  if (!load_with(objects, doc)) return {{-999, "fixture did not load"}};
  number_pairs out;
  for (const number_tree_entry &e : number_tree_entries(doc, span_of(root)))
    out.emplace_back(e.key, text_of(e.value));
  return out;
}

// Same as numbers, but the sentinel key for a failed load is "?".
name_pairs names(const std::vector<std::string> &objects, const std::string &root) {
  pdf_doc doc;
  if (!load_with(objects, doc)) return {{"?", "fixture did not load"}};
  name_pairs out;
  for (const name_tree_entry &e : name_tree_entries(doc, span_of(root)))
    out.emplace_back(e.key, text_of(e.value));
  return out;
}

// Expected entries are listed in ascending key order. When a key repeats, the first value met
// wins: 8 keeps (h) over (second), and 3 keeps (c) because kid 11 is walked before kid 12. Keys
// that are not integers are dropped along with their values: 1.5, a string, a key followed by "0
// R" and a 20-digit number too large for int64. A trailing 6 with no value is dropped as well.
TEST(NumberTree, Cases) {
  struct {
    const char *what;
    std::vector<std::string> objects;
    std::string root;
    number_pairs want;
  } cases[] = {
      {"flat, inline", {}, "<< /Nums [0 (a) 2 << /S /D >> 5 10 0 R] >>",
       {{0, "(a)"}, {2, "<< /S /D >>"}, {5, "10 0 R"}}},
      {"flat, by reference, values of every kind",
       {"<< /Nums [1 [1 2] 3 /N 4 null] >>"}, "10 0 R",
       {{1, "[1 2]"}, {3, "/N"}, {4, "null"}}},
      {"a /Nums array held by reference", {"<< /Nums 11 0 R >>", "[7 (x)]"}, "10 0 R",
       {{7, "(x)"}}},
      {"nested two levels",
       {"<< /Kids [11 0 R 12 0 R] >>", "<< /Limits [0 3] /Kids [13 0 R] >>",
        "<< /Limits [4 9] /Nums [4 (d) 9 (e)] >>", "<< /Nums [0 (a) 3 (c)] >>"},
       "10 0 R", {{0, "(a)"}, {3, "(c)"}, {4, "(d)"}, {9, "(e)"}}},
      {"kids inline in the root", {}, "<< /Kids [<< /Nums [2 (b)] >> << /Nums [1 (a)] >>] >>",
       {{1, "(a)"}, {2, "(b)"}}},
      {"a kid naming its ancestor and itself",
       {"<< /Kids [11 0 R 10 0 R] >>", "<< /Kids [10 0 R 11 0 R 12 0 R] >>",
        "<< /Nums [5 (e)] >>"},
       "10 0 R", {{5, "(e)"}}},
      {"broken kids skipped",
       {"<< /Kids [99 0 R 11 0 R 12 0 R (x) 7 13 0 R] >>", "[1 (a)]", "<< /Nums [2 (b)] >>",
        "<< /Kids 98 0 R >>"},
       "10 0 R", {{2, "(b)"}}},
      {"out of order, a key given twice: the first met wins",
       {"<< /Kids [11 0 R 12 0 R] >>", "<< /Nums [8 (h) 3 (c) 8 (second)] >>",
        "<< /Nums [3 (third) 1 (a)] >>"},
       "10 0 R", {{1, "(a)"}, {3, "(c)"}, {8, "(h)"}}},
      {"keys that are no integers", {},
       "<< /Nums [1.5 (a) (k) (b) -2 (c) 3 0 R (d) 4 (e) 99999999999999999999 (f) 6] >>",
       {{-2, "(c)"}, {4, "(e)"}}},
      {"a root that is no dictionary", {"[0 (a)]"}, "10 0 R", {}},
      {"a root naming no object", {}, "77 0 R", {}},
  };
  for (const auto &c : cases) EXPECT_EQ(numbers(c.objects, c.root), c.want) << c.what;
}

TEST(NumberTree, DeepChainIsCutAndEndsQuickly) {
  // A chain of 500 single kids, each naming the next; the leaf at the bottom is too deep to be
  // reached, and the walk ends without following the whole chain.
  std::vector<std::string> objects;
  // Object 10+i has key i and names object 11+i as its kid, so a full walk would yield keys 0
  // through 499 and then 1000.
  for (int i = 0; i < 500; ++i)
    objects.push_back("<< /Nums [" + std::to_string(i) + " (n)] /Kids [" +
                      std::to_string(11 + i) + " 0 R] >>");
  // This leaf becomes object 510, the kid named by object 509.
  objects.push_back("<< /Nums [1000 (bottom)] >>");
  const number_pairs got = numbers(objects, "10 0 R");
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.front().first, 0);
  // Fewer than 100 entries shows the depth cut comes far before 500 levels; the exact bound is not
  // fixed here.
  EXPECT_LT(got.size(), 100u);
  EXPECT_NE(got.back().first, 1000);
}

// Keys are ordered by byte value: "Z" (0x5A) comes before "z" (0x7A), which comes before the bytes
// C3 A9 from the octal escapes. In the nested case, (m) 1 wins over (m) 4 because object 11 is
// visited first; /n is skipped since it is a name, not a string. Object 55 does not exist.
TEST(NameTree, Cases) {
  struct {
    const char *what;
    std::vector<std::string> objects;
    std::string root;
    name_pairs want;
  } cases[] = {
      {"flat, literal and hex keys decoded", {},
       "<< /Names [(b) 1 0 R <61> [3 0 R /Fit] (c\\(d\\)) (x)] >>",
       {{"a", "[3 0 R /Fit]"}, {"b", "1 0 R"}, {"c(d)", "(x)"}}},
      {"sorted by bytes, an octal escape", {}, "<< /Names [(\\303\\251) 1 (z) 2 (Z) 3] >>",
       {{"Z", "3"}, {"z", "2"}, {"\xC3\xA9", "1"}}},
      {"nested, a cycle, a broken kid, a name key skipped",
       {"<< /Kids [11 0 R 12 0 R 10 0 R 55 0 R] >>", "<< /Names [(m) 1 /n 2] >>",
        "<< /Kids [11 0 R] /Names [(a) 3 (m) 4] >>"},
       "10 0 R", {{"a", "3"}, {"m", "1"}}},
      {"a key without its value", {}, "<< /Names [(a) 1 (b)] >>", {{"a", "1"}}},
  };
  for (const auto &c : cases) EXPECT_EQ(names(c.objects, c.root), c.want) << c.what;
}

TEST(ValueString, LiteralHexAndOther) {
  std::string s;
  EXPECT_TRUE(value_string(span_of("  (a\\nb)"), &s));
  EXPECT_EQ(s, "a\nb");
  // Hex digits ignore blanks and an odd final digit is padded with zero: 4,1 gives 0x41 "A" and a
  // lone 4 gives 0x40 "@".
  EXPECT_TRUE(value_string(span_of("<4 1 4>"), &s));
  EXPECT_EQ(s, "A@");
  // "<<" opens a dictionary rather than a hex string, even though both begin with "<".
  EXPECT_FALSE(value_string(span_of("<< /A 1 >>"), &s));
  EXPECT_FALSE(value_string(span_of("/Name"), &s));
  EXPECT_FALSE(value_string(span_of(""), &s));
}

}  // namespace
