// Pruning the interactive form to the kept pages: widgets go with their pages, fields with
// their last widget, the form dictionary lists what stays and keeps everything else as
// written; loops and shared kids in the field tree end the walk.
#include "emit/form.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "emit/edits_support.h"

using namespace emit_test;
using namespace edits_test;

namespace {

// Catalog 1 (holding catalog_extra), page tree 2 over pages 10, 11 and 12, whose /Annots are
// the given arrays (none where ""), then the test's objects.
std::string form_doc(const std::string &catalog_extra, const std::vector<std::string> &annots,
                     const std::vector<std::pair<int, std::string>> &objects) {
  pdf_builder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>");
  b.obj(2, "<< /Type /Pages /Kids [10 0 R 11 0 R 12 0 R] /Count 3 >>");
  for (int i = 0; i < 3; ++i) {
    const std::string a = i < static_cast<int>(annots.size()) && !annots[i].empty()
                              ? " /Annots " + annots[i] : "";
    b.obj(10 + i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]" + a + " >>");
  }
  for (const auto &[num, body] : objects) b.obj(num, body);
  b.xref_trailer("/Root 1 0 R");
  return b.str();
}

struct pruned {
  bool loaded = false;
  std::string form;
  copy_edits edits;
};

pruned prune(const std::string &pdf, const std::vector<int32_t> &kept) {
  pruned p;
  pdf_doc doc;
  p.loaded = load(pdf, doc);
  if (!p.loaded) return p;
  const kept_pages_map map = kept_map_build(doc, kept);
  p.form = prune_form(doc, map, p.edits);
  return p;
}

std::string widget(int page, const std::string &extra = "") {
  return "<< /Type /Annot /Subtype /Widget /Rect [0 0 10 10] /P " + std::to_string(page) +
         " 0 R " + extra + " >>";
}

// The middle page (object 11) goes; pages 10 and 12 stay.
const std::vector<int32_t> k_drop_middle = {0, 2};

TEST(FormPrune, FieldsFollowTheirWidgets) {
  const std::string pdf = form_doc(
      "/AcroForm << /Fields [20 0 R 21 0 R 22 0 R 25 0 R 28 0 R 29 0 R 30 0 R 31 0 R] >>",
      {"[20 0 R 23 0 R]", "[21 0 R 24 0 R 26 0 R 27 0 R]", ""},
      {
          // Fields merged with their only widget, on a kept and on the removed page.
          {20, widget(10, "/FT /Tx /T (kept) /V (a)")},
          {21, widget(11, "/FT /Tx /T (gone) /V (b)")},
          // One widget on each kind of page: the field stays with the kept one.
          {22, "<< /FT /Btn /T (both) /V /On /Kids [23 0 R 24 0 R] >>"},
          {23, widget(10, "/Parent 22 0 R /AS /On")},
          {24, widget(11, "/Parent 22 0 R /AS /Off")},
          // Every widget on the removed page: the field goes with them.
          {25, "<< /FT /Tx /T (lost) /Kids [26 0 R 27 0 R] >>"},
          {26, widget(11, "/Parent 25 0 R")},
          {27, widget(11, "/Parent 25 0 R")},
          // No widget at all: it belongs to no page and stays.
          {28, "<< /FT /Tx /T (hidden) /V (secret) >>"},
          // Widgets no page lists: their /P decides, and without one they stay.
          {29, widget(11, "/FT /Tx /T (by P gone)")},
          {30, widget(12, "/FT /Tx /T (by P kept)")},
          {31, "<< /Subtype /Widget /Rect [0 0 1 1] /FT /Tx /T (nowhere) >>"},
      });
  const pruned p = prune(pdf, k_drop_middle);
  ASSERT_TRUE(p.loaded);
  EXPECT_EQ(refs(value_of(p.form, "Fields")), (std::vector<int32_t>{20, 22, 28, 30, 31}));
  EXPECT_EQ(dropped_objects(p.edits), (std::set<int32_t>{21, 24, 25, 26, 27, 29}));
  EXPECT_EQ(replaced_objects(p.edits), (std::set<int32_t>{22}));
  const std::string both = replacement(p.edits, 22);
  EXPECT_EQ(refs(value_of(both, "Kids")), (std::vector<int32_t>{23}));
  EXPECT_EQ(value_of(both, "V"), "/On");
  EXPECT_EQ(value_of(both, "T"), "(both)");
  EXPECT_EQ(value_of(both, "FT"), "/Btn");
}

TEST(FormPrune, EveryPageKeptChangesNoField) {
  const std::string pdf = form_doc("/AcroForm << /Fields [22 0 R] >>", {"[23 0 R]", "[24 0 R]"},
                                   {{22, "<< /FT /Btn /T (both) /Kids [23 0 R 24 0 R] >>"},
                                    {23, widget(10, "/Parent 22 0 R")},
                                    {24, widget(11, "/Parent 22 0 R")}});
  const pruned p = prune(pdf, {0, 1, 2});
  ASSERT_TRUE(p.loaded);
  EXPECT_EQ(refs(value_of(p.form, "Fields")), (std::vector<int32_t>{22}));
  EXPECT_TRUE(p.edits.replaced.empty());
  EXPECT_TRUE(p.edits.dropped.empty());
}

TEST(FormPrune, AParentOfNamedPartsKeepsOnlyItsKeptKids) {
  // person.name has a widget on each kind of page, person.address only on the removed one.
  const std::string pdf = form_doc(
      "/AcroForm << /Fields [40 0 R] >>", {"[42 0 R]", "[43 0 R 45 0 R]"},
      {{40, "<< /T (person) /Kids [41 0 R 44 0 R] >>"},
       {41, "<< /T (name) /FT /Tx /Parent 40 0 R /V (Ann) /Kids [42 0 R 43 0 R] >>"},
       {42, widget(10, "/Parent 41 0 R")},
       {43, widget(11, "/Parent 41 0 R")},
       {44, "<< /T (address) /FT /Tx /Parent 40 0 R /Kids [45 0 R] >>"},
       {45, widget(11, "/Parent 44 0 R")}});
  const pruned p = prune(pdf, k_drop_middle);
  ASSERT_TRUE(p.loaded);
  EXPECT_EQ(refs(value_of(p.form, "Fields")), (std::vector<int32_t>{40}));
  EXPECT_EQ(replaced_objects(p.edits), (std::set<int32_t>{40, 41}));
  EXPECT_EQ(refs(value_of(replacement(p.edits, 40), "Kids")), (std::vector<int32_t>{41}));
  EXPECT_EQ(refs(value_of(replacement(p.edits, 41), "Kids")), (std::vector<int32_t>{42}));
  EXPECT_EQ(value_of(replacement(p.edits, 41), "V"), "(Ann)");
  EXPECT_EQ(value_of(replacement(p.edits, 41), "Parent"), "40 0 R");
  EXPECT_EQ(dropped_objects(p.edits), (std::set<int32_t>{43, 44, 45}));
}

TEST(FormPrune, CalculationOrderIsPrunedAndEveryOtherKeyKept) {
  // The form dictionary is an object of its own here, its /Fields an array object.
  const std::string pdf = form_doc(
      "/AcroForm 5 0 R", {"[20 0 R]", "[21 0 R]", "[22 0 R]"},
      {{5, "<< /Fields 6 0 R /CO [22 0 R 21 0 R 20 0 R 99 0 R] /DR << /Font << /Helv 7 0 R >> >> "
           "/DA (/Helv 0 Tf 0 g) /NeedAppearances true /SigFlags 3 /Q 1 /XFA 8 0 R >>"},
       {6, "[20 0 R 21 0 R 22 0 R]"},
       {7, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
       {8, "[(template) 9 0 R]"},
       {20, widget(10, "/FT /Tx /T (a) /V (1)")},
       {21, widget(11, "/FT /Tx /T (b) /V (2) /AA << /C 30 0 R >>")},
       {22, widget(12, "/FT /Tx /T (sum) /V (3) /AA << /C 31 0 R >>")}});
  const pruned p = prune(pdf, k_drop_middle);
  ASSERT_TRUE(p.loaded);
  EXPECT_EQ(refs(value_of(p.form, "Fields")), (std::vector<int32_t>{20, 22}));
  EXPECT_EQ(refs(value_of(p.form, "CO")), (std::vector<int32_t>{22, 20}));
  const std::pair<const char *, const char *> kept_as_written[] = {
      {"DR", "<< /Font << /Helv 7 0 R >> >>"},
      {"DA", "(/Helv 0 Tf 0 g)"},
      {"NeedAppearances", "true"},
      {"SigFlags", "3"},
      {"Q", "1"},
      {"XFA", "8 0 R"},
  };
  for (const auto &[key, text] : kept_as_written) EXPECT_EQ(value_of(p.form, key), text) << key;
  EXPECT_EQ(dropped_objects(p.edits), (std::set<int32_t>{21}));
  EXPECT_TRUE(p.edits.replaced.empty());
}

TEST(FormPrune, NoUsableFormGivesNothing) {
  const char *catalogs[] = {"", "/AcroForm null", "/AcroForm 5 0 R", "/AcroForm 6 0 R",
                            "/AcroForm [1 2]"};
  for (const char *extra : catalogs) {
    const pruned p = prune(form_doc(extra, {}, {{6, "42"}}), k_drop_middle);
    ASSERT_TRUE(p.loaded) << extra;
    EXPECT_EQ(p.form, "") << extra;
    EXPECT_TRUE(p.edits.replaced.empty() && p.edits.dropped.empty()) << extra;
  }
  // A form with no field list is kept as written.
  const pruned p = prune(form_doc("/AcroForm << /DA (/Helv 0 Tf 0 g) >>", {}, {}), k_drop_middle);
  EXPECT_EQ(value_of(p.form, "DA"), "(/Helv 0 Tf 0 g)");
  EXPECT_EQ(value_of(p.form, "Fields"), "<absent>");
}

TEST(FormPrune, KidsWrittenInPlaceAreCarriedButHoldNothing) {
  // A kid written in place is no widget of any page: it goes where its parent goes.
  const std::string pdf = form_doc(
      "/AcroForm << /Fields [50 0 R 52 0 R << /T (inline) >>] >>", {"[51 0 R]", "[53 0 R]"},
      {{50, "<< /T (a) /Kids [51 0 R << /Parent 50 0 R >>] >>"},
       {51, widget(10, "/Parent 50 0 R")},
       {52, "<< /T (b) /Kids [53 0 R << /Parent 52 0 R >>] >>"},
       {53, widget(11, "/Parent 52 0 R")}});
  const pruned all = prune(pdf, {0, 1, 2});
  ASSERT_TRUE(all.loaded);
  EXPECT_EQ(value_of(all.form, "Fields"), "[50 0 R 52 0 R << /T (inline) >>]");
  EXPECT_TRUE(all.edits.replaced.empty() && all.edits.dropped.empty());
  const pruned p = prune(pdf, k_drop_middle);
  EXPECT_EQ(value_of(p.form, "Fields"), "[50 0 R << /T (inline) >>]");
  EXPECT_TRUE(p.edits.replaced.empty());
  EXPECT_EQ(dropped_objects(p.edits), (std::set<int32_t>{52, 53}));
}

TEST(FormPrune, LoopsAndSharedKidsEndTheWalk) {
  const std::string pdf = form_doc(
      "/AcroForm << /Fields [70 0 R 73 0 R 70 0 R 74 0 R] >>", {"[72 0 R]", "[76 0 R]"},
      {// 70 and 71 are each other's kids; 72 is the one widget below them.
       {70, "<< /T (loop) /Kids [71 0 R 70 0 R] >>"},
       {71, "<< /T (inner) /Parent 70 0 R /Kids [70 0 R 72 0 R] >>"},
       {72, widget(10, "/Parent 71 0 R")},
       // 73 lists the widget 71 already holds, and one on the removed page.
       {73, "<< /T (shared) /Kids [72 0 R 76 0 R] >>"},
       {76, widget(11, "/Parent 73 0 R")},
       // 74's /Kids is an array object that names 74 itself.
       {74, "<< /T (self) /Kids 75 0 R >>"},
       {75, "[74 0 R]"}});
  const pruned p = prune(pdf, k_drop_middle);
  ASSERT_TRUE(p.loaded);
  // A field listed twice at the top is listed once.
  EXPECT_EQ(refs(value_of(p.form, "Fields")), (std::vector<int32_t>{70, 74}));
  EXPECT_EQ(refs(value_of(replacement(p.edits, 70), "Kids")), (std::vector<int32_t>{71}));
  EXPECT_EQ(refs(value_of(replacement(p.edits, 71), "Kids")), (std::vector<int32_t>{72}));
  EXPECT_EQ(value_of(replacement(p.edits, 74), "Kids"), "[]");
  // 73 kept none of its own widgets: the one it shares belongs to 71.
  EXPECT_EQ(dropped_objects(p.edits), (std::set<int32_t>{73, 76}));
}

TEST(FormPrune, TheCatalogAndThePageTreeAreNoFields) {
  // A damaged form names the catalog, the page tree and a page among its fields; page 11 even
  // lists page 10 among its annotations.
  const std::string pdf =
      form_doc("/AcroForm << /Fields [1 0 R 2 0 R 10 0 R 20 0 R] >>", {"", "[10 0 R]"},
               {{20, "<< /T (f) /Kids [2 0 R 12 0 R] >>"}});
  const pruned p = prune(pdf, k_drop_middle);
  ASSERT_TRUE(p.loaded);
  EXPECT_EQ(refs(value_of(p.form, "Fields")), (std::vector<int32_t>{20}));
  EXPECT_EQ(replaced_objects(p.edits), (std::set<int32_t>{20}));
  EXPECT_EQ(value_of(replacement(p.edits, 20), "Kids"), "[]");
  EXPECT_TRUE(p.edits.dropped.empty());
}

TEST(FormPrune, ADeepFieldTreeIsCutAtItsBound) {
  // 200 fields, each the only kid of the one before, the last a widget on the removed page.
  std::vector<std::pair<int, std::string>> objects;
  for (int i = 0; i < 200; ++i)
    objects.push_back({100 + i, "<< /T (f" + std::to_string(i) + ") /Kids [" +
                                    std::to_string(101 + i) + " 0 R] >>"});
  objects.push_back({300, widget(11)});
  const pruned p = prune(form_doc("/AcroForm << /Fields [100 0 R] >>", {}, objects), k_drop_middle);
  ASSERT_TRUE(p.loaded);
  // The walk stops short of the widget: what it cannot see it does not drop.
  EXPECT_EQ(refs(value_of(p.form, "Fields")), (std::vector<int32_t>{100}));
  EXPECT_EQ(p.edits.dropped.count(300), 0u);
  ASSERT_EQ(p.edits.replaced.size(), 1u);
  const int32_t cut = p.edits.replaced.begin()->first;
  EXPECT_GE(cut, 100 + 32);
  EXPECT_LT(cut, 100 + 200);
  EXPECT_EQ(value_of(p.edits.replaced.begin()->second, "Kids"), "[]");
}

}  // namespace
