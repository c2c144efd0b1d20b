// Page labels of a document copy: each kept page shows in the copy the label it showed in the
// original. The copy's labels are worked out from the returned tree by a small reader of label
// ranges here, so the cases say labels rather than layouts.
#include "emit/page_labels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emit/emit_support.h"
#include "pdfcore/syntax.h"
#include "pdfcore/trees.h"
#include "pdfcore/values.h"

using namespace emit_test;

namespace {

// A document of `pages` empty pages (objects 3 on) whose catalog has `catalog_extra`; more
// objects from 50 on.
std::string labelled_pdf(int pages, const std::string &catalog_extra,
                         const std::vector<std::string> &objects = {}) {
  // Objects 1 and 2 are the catalog and page tree and pages take 3 onward, so more than 47 pages
  // would reach the numbers the extra objects take from 50.
  pdf_builder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>");
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(3 + i) + " 0 R ";
  b.obj(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  for (int i = 0; i < pages; ++i)
    b.obj(3 + i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>");
  for (size_t i = 0; i < objects.size(); ++i) b.obj(50 + static_cast<int>(i), objects[i]);
  b.xref_trailer("/Root 1 0 R");
  return b.str();
}

// The span borrows the bytes of `text`, so the string must outlive every use of the span.
res_span span_of(const std::string &text) {
  return res_span{reinterpret_cast<const uint8_t *>(text.data()), 0,
                  static_cast<int32_t>(text.size())};
}

// Greedy subtractive numerals in lower case: 14 takes "x" and then "iv", giving "xiv". A count of
// zero or less gives "".
std::string roman(int64_t n) {
  static const struct { int v; const char *s; } digits[] = {
      {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
      {40, "xl"}, {10, "x"}, {9, "ix"}, {5, "v"}, {4, "iv"}, {1, "i"}};
  std::string out;
  for (const auto &d : digits)
    for (; n >= d.v; n -= d.v) out += d.s;
  return out;
}

// Letters repeat rather than count on: 1 is "a", 26 is "z", 27 is "aa" and 28 is "bb". n must be
// at least 1.
std::string letters(int64_t n) {
  return std::string(static_cast<size_t>((n - 1) / 26 + 1), static_cast<char>('a' + (n - 1) % 26));
}

std::string upper(std::string s) {
  for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The labels a viewer shows for the first `pages` pages given a /PageLabels value.
std::vector<std::string> labels_of(const pdf_doc &doc, const std::string &tree, int pages) {
  std::vector<std::string> out;
  // A range that is no dictionary labels nothing.
  std::vector<number_tree_entry> ranges;
  // Entries whose value does not resolve to a dictionary are dropped here, so a broken range
  // neither labels pages nor cuts short the range before it.
  for (const number_tree_entry &e : number_tree_entries(doc, span_of(tree))) {
    res_span d;
    if (!res_deref(&doc, e.value, &d)) continue;
    const int32_t p = skip_blank(d.data, d.pos, d.end);
    if (p + 1 < d.end && d.data[p] == '<' && d.data[p + 1] == '<') ranges.push_back(e);
  }
  // r indexes the range in force. As i rises it only moves forward, to the last range whose start
  // is at or below i.
  size_t r = 0;
  for (int i = 0; i < pages; ++i) {
    while (r + 1 < ranges.size() && ranges[r + 1].key <= i) ++r;
    // Pages before the first range, or any page when there are no ranges, show their decimal page
    // number. With one range starting at 2, page index 1 shows "2".
    if (ranges.empty() || ranges[r].key > i) {
      out.push_back(std::to_string(i + 1));
      continue;
    }
    res_span d;
    EXPECT_TRUE(res_deref(&doc, ranges[r].value, &d));
    std::string label;
    const int32_t p = dict_value(d.data, d.pos, d.end, "P");
    if (p >= 0) value_string(res_span{d.data, p, d.end}, &label);
    // A missing /St, or one value_number cannot read such as (x) or /N, leaves the count starting
    // at 1.
    double st = 1;
    const int32_t s = dict_value(d.data, d.pos, d.end, "St");
    if (s >= 0) value_number(res_span{d.data, s, d.end}, &st);
    // The count within the range. With /St 26 on a range starting at 0, page index 1 gives 27,
    // which letters turns into "aa".
    const int64_t n = static_cast<int64_t>(st) + i - ranges[r].key;
    const int32_t style = dict_value(d.data, d.pos, d.end, "S");
    // Without /S the label is the prefix alone, which may be empty. A style name not listed here
    // adds nothing.
    if (style >= 0) {
      const res_span v{d.data, style, d.end};
      if (value_is_name(v, "D")) label += std::to_string(n);
      if (value_is_name(v, "r")) label += roman(n);
      if (value_is_name(v, "R")) label += upper(roman(n));
      if (value_is_name(v, "a")) label += letters(n);
      if (value_is_name(v, "A")) label += upper(letters(n));
    }
    out.push_back(label);
  }
  return out;
}

TEST(PageLabels, KeptPagesShowTheirLabels) {
  const std::string roman_then_decimal = "/PageLabels << /Nums [0 << /S /r >> 3 << /S /D >>] >>";
  struct {
    const char *what;
    int pages;
    std::string catalog;
    std::vector<std::string> objects;
    std::vector<int32_t> kept;
    std::vector<std::string> want;
    size_t ranges;
  } cases[] = {
      {"nothing removed", 6, roman_then_decimal, {}, {0, 1, 2, 3, 4, 5},
       {"i", "ii", "iii", "1", "2", "3"}, 2},
      {"roman front matter then decimal, pages out of both", 6, roman_then_decimal, {},
       {0, 2, 3, 5}, {"i", "iii", "1", "3"}, 4},
      {"the first page of a range removed", 6, "/PageLabels << /Nums [0 << /S /D >> 3 << /S /A >>] >>",
       {}, {0, 1, 2, 4, 5}, {"1", "2", "3", "B", "C"}, 2},
      {"the first page of the document removed", 4, "/PageLabels << /Nums [0 << /S /D /St 10 >>] >>",
       {}, {1, 2, 3}, {"11", "12", "13"}, 1},
      {"prefixes, literal and hex", 4,
       "/PageLabels << /Nums [0 << /S /D /P (A-) >> 2 << /P <422D> /S /D /St 5 >>] >>", {},
       {1, 2, 3}, {"A-2", "B-5", "B-6"}, 2},
      {"a tree out of order", 6, "/PageLabels << /Nums [3 << /S /D >> 0 << /S /r >>] >>", {},
       {0, 2, 3, 5}, {"i", "iii", "1", "3"}, 4},
      {"no style: the prefix alone, one range however many pages go", 5,
       "/PageLabels << /Nums [0 << /P (Intro) >> 3 << /S /D >>] >>", {}, {0, 2, 3, 4},
       {"Intro", "Intro", "1", "2"}, 2},
      {"no style and no prefix: empty labels", 3, "/PageLabels << /Nums [0 << >>] >>", {},
       {0, 2}, {"", ""}, 1},
      {"pages before the first range show their page number", 5,
       "/PageLabels << /Nums [2 << /S /R >>] >>", {}, {1, 2, 4}, {"2", "I", "III"}, 3},
      {"pages before the first range, in a row", 6, "/PageLabels << /Nums [4 << /S /a >>] >>",
       {}, {1, 2, 3, 5}, {"2", "3", "4", "b"}, 2},
      {"a tree of nodes and labels held by reference", 3, "/PageLabels 50 0 R",
       {"<< /Kids [51 0 R] >>", "<< /Nums [0 52 0 R] >>", "<< /Type /PageLabel /S /a /St 26 >>"},
       {1, 2}, {"aa", "bb"}, 1},
      {"a start that is no integer counts from 1", 3,
       "/PageLabels << /Nums [0 << /S /D /St (x) >> 1 << /S /D /St /N >>] >>", {}, {0, 1, 2},
       {"1", "1", "2"}, 2},
      {"a range that is no dictionary is passed over", 4,
       "/PageLabels << /Nums [0 << /S /D >> 2 (broken) 3 << /S /r >>] >>", {}, {0, 2, 3},
       {"1", "3", "i"}, 3},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    pdf_doc doc;
    ASSERT_TRUE(load(labelled_pdf(c.pages, c.catalog, c.objects), doc));
    // kept lists source page indexes in copy order, so page k of the copy is source page kept[k].
    const kept_pages_map map = kept_map_build(doc, c.kept);
    const std::string labels = copy_page_labels(doc, map);
    // The copy's tree is written inline as one flat /Nums array.
    ASSERT_EQ(labels.rfind("<< /Nums [", 0), 0u) << labels;
    EXPECT_EQ(labels_of(doc, labels, static_cast<int>(c.kept.size())), c.want) << labels;
    // c.ranges counts the copy's ranges. A gap in the kept pages inside a numbered range needs a
    // new range with its own /St, so i, iii, 1, 3 takes four. A prefix-only range needs none.
    EXPECT_EQ(number_tree_entries(doc, span_of(labels)).size(), c.ranges) << labels;
    // The same labels as the original shows on those pages.
    const std::string_view catalog = object_value_text(doc, doc.root);
    const int32_t v = dict_key(reinterpret_cast<const uint8_t *>(catalog.data()),
                               static_cast<int32_t>(catalog.size()), "PageLabels");
    ASSERT_GE(v, 0);
    // The text runs from the /PageLabels value to the end of the catalog.
    const std::string original_tree(catalog.substr(static_cast<size_t>(v)));
    const std::vector<std::string> original = labels_of(doc, original_tree, c.pages);
    for (size_t k = 0; k < c.kept.size(); ++k)
      EXPECT_EQ(original[static_cast<size_t>(c.kept[k])], c.want[k]) << "kept page " << k;
  }
}

TEST(PageLabels, PrefixesAreCopiedAsWritten) {
  pdf_doc doc;
  // One hex prefix and one literal prefix with an escaped parenthesis; both must come out byte for
  // byte as written, not re-encoded.
  ASSERT_TRUE(load(labelled_pdf(2, "/PageLabels << /Nums [0 << /P <4142> >> 1 << /P (a\\)b) >>] >>"),
                   doc));
  const std::string labels = copy_page_labels(doc, kept_map_build(doc, {0, 1}));
  EXPECT_NE(labels.find("/P <4142>"), std::string::npos) << labels;
  EXPECT_NE(labels.find("/P (a\\)b)"), std::string::npos) << labels;
}

TEST(PageLabels, NoneWithoutUsableRanges) {
  // Each catalog gives no usable range: no /PageLabels, a reference to a missing object, an empty
  // /Nums, a negative start, an array in place of a tree, and a /Kids whose only kid is the
  // catalog. Each must yield "" rather than an empty tree.
  for (const char *catalog :
       {"", "/PageLabels 99 0 R", "/PageLabels << /Nums [] >>", "/PageLabels << /Nums [-1 << /S /D >>] >>",
        "/PageLabels [0 << /S /D >>]", "/PageLabels << /Kids [1 0 R] >>"}) {
    pdf_doc doc;
    ASSERT_TRUE(load(labelled_pdf(2, catalog), doc));
    EXPECT_EQ(copy_page_labels(doc, kept_map_build(doc, {0, 1})), "") << catalog;
  }
  pdf_doc doc;
  ASSERT_TRUE(load(labelled_pdf(2, "/PageLabels << /Nums [0 << /S /D >>] >>"), doc));
  // With no page kept the result is "", even though the labels themselves are usable.
  EXPECT_EQ(copy_page_labels(doc, kept_map_build(doc, {})), "");
}

}  // namespace
