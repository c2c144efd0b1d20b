// Mending the outline's loops: a /First or /Next that leads back to an item already met is
// cut, the keys that must agree with the cut tree are written again, and an outline with
// nothing to cut is left alone.
#include "emit/outline.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "emit/edits_support.h"

using namespace emit_test;
using namespace edits_test;

namespace {

// A one-page document whose catalog holds `outlines` as its /Outlines value, with the test's
// objects (the outline dictionary is 20 and its items from 21 by habit); page 3 holds
// page_extra.
std::string outline_doc(const std::string &outlines,
                        const std::vector<std::pair<int, std::string>> &objects,
                        const std::string &page_extra = "") {
  pdf_builder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R /Outlines " + outlines + " >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + page_extra + " >>");
  for (const auto &[num, body] : objects) b.obj(num, body);
  b.xref_trailer("/Root 1 0 R");
  return b.str();
}

// An outline item under `parent`, its other keys in `links`.
std::string item(int parent, const std::string &links) {
  return "<< /Title (item) /Parent " + std::to_string(parent) + " 0 R /Dest [3 0 R /Fit] " +
         links + " >>";
}

copy_edits mend(const std::string &pdf) {
  copy_edits edits;
  pdf_doc doc;
  EXPECT_TRUE(load(pdf, doc));
  mend_outline(doc, edits);
  return edits;
}

TEST(OutlineMend, AnOutlineWithNothingToCutGetsNoEdits) {
  // Two levels with an open item; Counts that disagree with the tree and a /Next to a missing
  // object are not loops, and are not this walk's to change.
  const std::vector<std::pair<std::string, std::vector<std::pair<int, std::string>>>> cases = {
      {"20 0 R",
       {{20, "<< /Type /Outlines /First 21 0 R /Last 23 0 R /Count 4 >>"},
        {21, item(20, "/Next 22 0 R /First 24 0 R /Last 24 0 R /Count 1")},
        {22, item(20, "/Prev 21 0 R /Next 23 0 R")},
        {23, item(20, "/Prev 22 0 R")},
        {24, item(21, "")}}},
      {"20 0 R",
       {{20, "<< /First 21 0 R /Last 21 0 R /Count 9 >>"},
        {21, item(20, "/Next 40 0 R /First 22 0 R /Count -7")},
        {22, item(21, "")}}},
      {"<< /First 21 0 R /Last 22 0 R >>",
       {{21, item(1, "/Next 22 0 R")}, {22, item(1, "/Prev 21 0 R")}}},
      {"20 0 R", {{20, "<< /Type /Outlines >>"}}},
      {"null", {}},
      {"30 0 R", {}},
  };
  for (const auto &[outlines, objects] : cases) {
    const copy_edits edits = mend(outline_doc(outlines, objects));
    EXPECT_TRUE(edits.replaced.empty()) << outlines << " " << objects.size();
    EXPECT_TRUE(edits.dropped.empty());
  }
}

TEST(OutlineMend, ANextLoopIsCutAtTheLastNewItem) {
  // 21 -> 22 -> 23 -> 21, written as a ring: 21's /Prev names 23.
  const copy_edits edits = mend(outline_doc(
      "20 0 R", {{20, "<< /First 21 0 R /Last 23 0 R /Count 3 >>"},
                 {21, item(20, "/Prev 23 0 R /Next 22 0 R")},
                 {22, item(20, "/Prev 21 0 R /Next 23 0 R")},
                 {23, item(20, "/Prev 22 0 R /Next 21 0 R")}}));
  EXPECT_EQ(replaced_objects(edits), (std::set<int32_t>{21, 23}));
  EXPECT_EQ(value_of(replacement(edits, 23), "Next"), "<absent>");
  EXPECT_EQ(value_of(replacement(edits, 23), "Prev"), "22 0 R");
  EXPECT_EQ(value_of(replacement(edits, 21), "Prev"), "<absent>");
  EXPECT_EQ(value_of(replacement(edits, 21), "Next"), "22 0 R");
  EXPECT_EQ(value_of(replacement(edits, 21), "Title"), "(item)");
  EXPECT_EQ(value_of(replacement(edits, 21), "Dest"), "[3 0 R /Fit]");
}

TEST(OutlineMend, ANextLoopIntoTheChainSetsTheParentsLastAndCount) {
  // 21 -> 22 -> 23 -> 22; the outline's /Last and /Count were written for another tree.
  const copy_edits edits = mend(outline_doc(
      "20 0 R", {{20, "<< /Type /Outlines /First 21 0 R /Last 22 0 R /Count 7 >>"},
                 {21, item(20, "/Next 22 0 R")},
                 {22, item(20, "/Prev 21 0 R /Next 23 0 R")},
                 {23, item(20, "/Prev 22 0 R /Next 22 0 R")}}));
  EXPECT_EQ(replaced_objects(edits), (std::set<int32_t>{20, 23}));
  EXPECT_EQ(value_of(replacement(edits, 23), "Next"), "<absent>");
  EXPECT_EQ(value_of(replacement(edits, 20), "Last"), "23 0 R");
  EXPECT_EQ(value_of(replacement(edits, 20), "First"), "21 0 R");
  EXPECT_EQ(value_of(replacement(edits, 20), "Count"), "3");
  EXPECT_EQ(value_of(replacement(edits, 20), "Type"), "/Outlines");
}

TEST(OutlineMend, AFirstLoopLeavesTheItemWithoutChildren) {
  // 21 (closed) names itself as its first child, 22 (open) the outline dictionary.
  const copy_edits edits = mend(outline_doc(
      "20 0 R", {{20, "<< /First 21 0 R /Last 22 0 R /Count 4 >>"},
                 {21, item(20, "/Next 22 0 R /First 21 0 R /Last 21 0 R /Count -1")},
                 {22, item(20, "/Prev 21 0 R /First 20 0 R /Last 20 0 R /Count 1")}}));
  EXPECT_EQ(replaced_objects(edits), (std::set<int32_t>{20, 21, 22}));
  for (int32_t num : {21, 22}) {
    const std::string text = replacement(edits, num);
    for (const char *key : {"First", "Last", "Count"})
      EXPECT_EQ(value_of(text, key), "<absent>") << num << " " << key;
  }
  EXPECT_EQ(value_of(replacement(edits, 21), "Next"), "22 0 R");
  EXPECT_EQ(value_of(replacement(edits, 20), "Count"), "2");
}

TEST(OutlineMend, AnItemHungInTwoPlacesStaysWhereItWasFirstMet) {
  // 24 is 21's second child and 22's first.
  const copy_edits edits = mend(outline_doc(
      "20 0 R", {{20, "<< /First 21 0 R /Last 22 0 R /Count 5 >>"},
                 {21, item(20, "/Next 22 0 R /First 23 0 R /Last 24 0 R /Count 2")},
                 {22, item(20, "/Prev 21 0 R /First 24 0 R /Last 24 0 R /Count 1")},
                 {23, item(21, "/Next 24 0 R")},
                 {24, item(21, "/Prev 23 0 R")}}));
  EXPECT_EQ(replaced_objects(edits), (std::set<int32_t>{20, 22}));
  for (const char *key : {"First", "Last", "Count"})
    EXPECT_EQ(value_of(replacement(edits, 22), key), "<absent>") << key;
  EXPECT_EQ(value_of(replacement(edits, 20), "Count"), "4");
}

TEST(OutlineMend, ARecomputedCountKeepsItsSign) {
  // Closed 21 holds 23 -> 24 -> 23; the outline shows only 21, so its /Count stays.
  const copy_edits edits = mend(outline_doc(
      "20 0 R", {{20, "<< /First 21 0 R /Last 21 0 R /Count 1 >>"},
                 {21, item(20, "/First 23 0 R /Last 24 0 R /Count -3")},
                 {23, item(21, "/Next 24 0 R")},
                 {24, item(21, "/Prev 23 0 R /Next 23 0 R")}}));
  EXPECT_EQ(replaced_objects(edits), (std::set<int32_t>{21, 24}));
  EXPECT_EQ(value_of(replacement(edits, 21), "Count"), "-2");
  EXPECT_EQ(value_of(replacement(edits, 21), "Last"), "24 0 R");
  EXPECT_EQ(value_of(replacement(edits, 24), "Next"), "<absent>");
}

TEST(OutlineMend, LinksIntoTheCatalogOrThePageTreeAreCut) {
  // Item 22 names the catalog as its child; item 21 leads on to the page, whose /Next leads
  // back to 22.
  const copy_edits edits = mend(outline_doc(
      "20 0 R", {{20, "<< /First 22 0 R /Last 21 0 R /Count 2 >>"},
                 {22, item(20, "/Next 21 0 R /First 1 0 R /Last 1 0 R /Count 1")},
                 {21, item(20, "/Prev 22 0 R /Next 3 0 R")}},
      "/Next 22 0 R"));
  EXPECT_EQ(replaced_objects(edits), (std::set<int32_t>{21, 22}));
  EXPECT_EQ(value_of(replacement(edits, 21), "Next"), "<absent>");
  for (const char *key : {"First", "Last", "Count"})
    EXPECT_EQ(value_of(replacement(edits, 22), key), "<absent>") << key;
  // An outline that is the catalog itself is left alone.
  EXPECT_TRUE(mend(outline_doc("1 0 R", {})).replaced.empty());
}

TEST(OutlineMend, LongAndDeepOutlinesEndAtTheirBounds) {
  // 20000 items in one chain whose last leads back to the first.
  std::vector<std::pair<int, std::string>> objects = {{20, "<< /First 21 0 R >>"}};
  const int n = 20000;
  for (int i = 0; i < n; ++i)
    objects.push_back(
        {21 + i, item(20, "/Next " + std::to_string(i + 1 < n ? 22 + i : 21) + " 0 R")});
  copy_edits edits = mend(outline_doc("20 0 R", objects));
  EXPECT_EQ(replaced_objects(edits), (std::set<int32_t>{20, 21 + n - 1}));
  EXPECT_EQ(value_of(replacement(edits, 20), "Last"), std::to_string(21 + n - 1) + " 0 R");

  // 200 items each the only child of the one before.
  objects = {{20, "<< /First 21 0 R /Last 21 0 R >>"}};
  for (int i = 0; i < 200; ++i) {
    const std::string child = std::to_string(22 + i) + " 0 R";
    objects.push_back({21 + i, item(20 + i, "/First " + child + " /Last " + child)});
  }
  edits = mend(outline_doc("20 0 R", objects));
  ASSERT_EQ(edits.replaced.size(), 1u);
  const auto &[cut, text] = *edits.replaced.begin();
  EXPECT_GE(cut, 21 + 32);
  EXPECT_LT(cut, 21 + 200);
  EXPECT_EQ(value_of(text, "First"), "<absent>");
  EXPECT_EQ(value_of(text, "Last"), "<absent>");
}

}  // namespace
