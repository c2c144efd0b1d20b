// The tagged structure of a document copy: elements and marked-content references on removed
// pages taken out, elements left with nothing dropped, the parent tree cut to the keys kept
// pages and annotations use. Results are read back with the syntax helpers, so the cases say
// what the copy holds rather than how it is laid out.
#include "emit/structure.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "emit/emit_support.h"
#include "pdfcore/syntax.h"
#include "pdfcore/trees.h"

using namespace emit_test;

namespace {

// A document whose pages are objects 3 on, each with the extra keys given for it; the catalog
// takes `catalog_extra`; further objects as given by number.
std::string tagged_pdf(const std::vector<std::string> &pages, const std::map<int, std::string> &objects,
                       const std::string &catalog_extra = "/StructTreeRoot 20 0 R") {
  pdf_builder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R /MarkInfo << /Marked true >> " + catalog_extra + " >>");
  std::string kids;
  for (size_t i = 0; i < pages.size(); ++i) kids += std::to_string(3 + i) + " 0 R ";
  b.obj(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
  for (size_t i = 0; i < pages.size(); ++i)
    b.obj(3 + static_cast<int>(i),
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] " + pages[i] + " >>");
  for (const auto &[num, body] : objects) b.obj(num, body);
  b.xref_trailer("/Root 1 0 R");
  return b.str();
}

struct pruned {
  std::string value;
  copy_edits edits;
};

pruned prune(const std::string &pdf, const std::vector<int32_t> &kept) {
  pruned out;
  pdf_doc doc;
  EXPECT_TRUE(load(pdf, doc));
  out.value = prune_structure(doc, kept_map_build(doc, kept), out.edits);
  return out;
}

res_span span_of(const std::string &text) {
  return res_span{reinterpret_cast<const uint8_t *>(text.data()), 0,
                  static_cast<int32_t>(text.size())};
}

// The text of /key in the dictionary text `dict`, "" when it has none.
std::string entry(const std::string &dict, const char *key) {
  const res_span d = span_of(dict);
  const int32_t v = dict_value(d.data, d.pos, d.end, key);
  if (v < 0) return "";
  return dict.substr(static_cast<size_t>(v), static_cast<size_t>(value_end(d.data, v, d.end) - v));
}

// The items of an array text (or the one value of another text), each as written.
std::vector<std::string> items(const std::string &value) {
  std::vector<std::string> out;
  const res_span v = span_of(value);
  const int32_t p = skip_blank(v.data, 0, v.end);
  if (p < v.end && v.data[p] != '[') return {value};
  array_each(v.data, p, v.end, [&](int32_t item) {
    out.push_back(value.substr(static_cast<size_t>(item),
                               static_cast<size_t>(value_end(v.data, item, v.end) - item)));
    return true;
  });
  return out;
}

// The keys of a flat or nested number tree given as text.
std::set<int64_t> tree_keys(const std::string &pdf, const std::string &tree) {
  pdf_doc doc;
  EXPECT_TRUE(load(pdf, doc));
  std::set<int64_t> keys;
  for (const number_tree_entry &e : number_tree_entries(doc, span_of(tree))) keys.insert(e.key);
  return keys;
}

// Three pages, the middle one removed in the tests below. Its annotation 30 is a link whose
// element 25 goes with it.
const std::vector<std::string> k_pages = {"/StructParents 0", "/StructParents 1 /Annots [30 0 R]",
                                          "/StructParents 2 /Annots [<< /Subtype /Link /Rect [0 0 1 1] /StructParent 5 >>]"};

std::map<int, std::string> document_objects() {
  return {
      {20, "<< /Type /StructTreeRoot /K 21 0 R /ParentTree 40 0 R /ParentTreeNextKey 8 "
           "/RoleMap << /Para /P >> /ClassMap << /C1 << /O /Layout >> >> /IDTree 41 0 R >>"},
      {21, "<< /Type /StructElem /S /Document /P 20 0 R "
           "/K [22 0 R 23 0 R 24 0 R 25 0 R 26 0 R 28 0 R 29 0 R] >>"},
      // On the first page.
      {22, "<< /Type /StructElem /S /P /P 21 0 R /Pg 3 0 R /K [0 1] >>"},
      // On the removed page only.
      {23, "<< /Type /StructElem /S /P /P 21 0 R /Pg 4 0 R /K 0 >>"},
      // Spanning the removed page and the last one; one of its references is an object.
      {24, "<< /Type /StructElem /S /P /P 21 0 R /Pg 4 0 R /ID (p24) "
           "/K [1 << /Type /MCR /Pg 5 0 R /MCID 0 >> 27 0 R] >>"},
      {27, "<< /Type /MCR /Pg 4 0 R /MCID 2 >>"},
      // A link whose annotation is on the removed page, whatever its /Pg says.
      {25, "<< /Type /StructElem /S /Link /P 21 0 R /K << /Type /OBJR /Obj 30 0 R /Pg 3 0 R >> >>"},
      {30, "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /StructParent 3 >>"},
      // Without kids: stays, without the removed page.
      {26, "<< /Type /StructElem /S /Figure /P 21 0 R /Pg 4 0 R /Alt (a figure) >>"},
      {28, "<< /Type /StructElem /S /Artifact /P 21 0 R >>"},
      // Kids that take their page from an ancestor.
      {29, "<< /Type /StructElem /S /Sect /P 21 0 R /Pg 5 0 R /K [31 0 R << /S /Span /K 4 >>] >>"},
      {31, "<< /Type /StructElem /S /Span /P 29 0 R /K 3 >>"},
      {40, "<< /Kids [42 0 R] >>"},
      {41, "<< /Names [(p24) 24 0 R] >>"},
      {42, "<< /Nums [0 [22 0 R 22 0 R] 1 [23 0 R 24 0 R 24 0 R] 2 [24 0 R 31 0 R] 3 25 0 R "
           "5 null 7 [26 0 R]] >>"},
  };
}

std::vector<int> refs(const std::string &value) {
  std::vector<int> out;
  for (const std::string &item : items(value)) out.push_back(value_ref(span_of(item)));
  return out;
}

TEST(Structure, ElementsOnRemovedPagesArePruned) {
  const std::string pdf = tagged_pdf(k_pages, document_objects());
  const pruned p = prune(pdf, {0, 2});
  EXPECT_EQ(p.value, "20 0 R");
  EXPECT_EQ(p.edits.dropped, (std::unordered_set<int32_t>{23, 25, 27}));

  ASSERT_TRUE(p.edits.replaced.count(21));
  const std::string doc_elem = p.edits.replaced.at(21);
  EXPECT_EQ(refs(entry(doc_elem, "K")), (std::vector<int>{22, 24, 26, 28, 29}));
  EXPECT_EQ(entry(doc_elem, "S"), "/Document");
  EXPECT_EQ(entry(doc_elem, "P"), "20 0 R");

  // The element spanning both pages keeps the marked content of the last page only, and no
  // longer names the removed page.
  ASSERT_TRUE(p.edits.replaced.count(24));
  const std::string spanning = p.edits.replaced.at(24);
  EXPECT_EQ(entry(spanning, "Pg"), "");
  EXPECT_EQ(entry(spanning, "ID"), "(p24)");
  const std::vector<std::string> kids = items(entry(spanning, "K"));
  ASSERT_EQ(kids.size(), 1u);
  EXPECT_EQ(entry(kids[0], "Pg"), "5 0 R");
  EXPECT_EQ(entry(kids[0], "MCID"), "0");

  ASSERT_TRUE(p.edits.replaced.count(26));
  EXPECT_EQ(entry(p.edits.replaced.at(26), "Pg"), "");
  EXPECT_EQ(entry(p.edits.replaced.at(26), "Alt"), "(a figure)");

  for (int unchanged : {22, 28, 29, 31}) EXPECT_FALSE(p.edits.replaced.count(unchanged)) << unchanged;

  // The root: its kids as they were, the parent tree flat with the keys of the kept pages and
  // annotations (0, 2 and the inline link's 5), and 7, which no page names; the rest as written.
  ASSERT_TRUE(p.edits.replaced.count(20));
  const std::string root = p.edits.replaced.at(20);
  EXPECT_EQ(entry(root, "K"), "21 0 R");
  EXPECT_EQ(tree_keys(pdf, entry(root, "ParentTree")), (std::set<int64_t>{0, 2, 5, 7}));
  EXPECT_EQ(entry(entry(root, "ParentTree"), "Kids"), "");
  EXPECT_EQ(entry(root, "ParentTreeNextKey"), "8");
  EXPECT_EQ(entry(root, "IDTree"), "41 0 R");
  EXPECT_EQ(entry(root, "RoleMap"), "<< /Para /P >>");
  EXPECT_EQ(entry(root, "ClassMap"), "<< /C1 << /O /Layout >> >>");
  EXPECT_EQ(entry(root, "Type"), "/StructTreeRoot");
}

TEST(Structure, NothingRemovedChangesNoElement) {
  const std::string pdf = tagged_pdf(k_pages, document_objects());
  const pruned p = prune(pdf, {0, 1, 2});
  EXPECT_EQ(p.value, "20 0 R");
  EXPECT_TRUE(p.edits.dropped.empty());
  // Only the root is written anew, its parent tree flat with every key.
  EXPECT_EQ(p.edits.replaced.size(), 1u);
  ASSERT_TRUE(p.edits.replaced.count(20));
  EXPECT_EQ(tree_keys(pdf, entry(p.edits.replaced.at(20), "ParentTree")),
            (std::set<int64_t>{0, 1, 2, 3, 5, 7}));
}

TEST(Structure, ElementsLeftWithNothingGoUpTheTree) {
  // The section names the removed page; the paragraph under it takes its page from it.
  const std::string pdf = tagged_pdf(
      {"/StructParents 0", "/StructParents 1"},
      {{20, "<< /Type /StructTreeRoot /K [21 0 R] /ParentTree << /Nums [0 [] 1 [23 0 R]] >> >>"},
       {21, "<< /S /Document /P 20 0 R /K 22 0 R >>"},
       {22, "<< /S /Sect /P 21 0 R /Pg 4 0 R /K [23 0 R] >>"},
       {23, "<< /S /P /P 22 0 R /K [0 1] >>"}});
  const pruned p = prune(pdf, {0});
  EXPECT_EQ(p.edits.dropped, (std::unordered_set<int32_t>{21, 22, 23}));
  ASSERT_TRUE(p.edits.replaced.count(20));
  EXPECT_EQ(entry(p.edits.replaced.at(20), "K"), "");
  EXPECT_EQ(tree_keys(pdf, entry(p.edits.replaced.at(20), "ParentTree")), (std::set<int64_t>{0}));
}

TEST(Structure, CyclesInKidsAndParentsEnd) {
  // Elements that list themselves, their parent and the root among their kids, and /P loops.
  const std::string pdf = tagged_pdf(
      {"/StructParents 0", "/StructParents 1"},
      {{20, "<< /Type /StructTreeRoot /K [21 0 R 21 0 R] >>"},
       {21, "<< /S /Sect /P 22 0 R /K [22 0 R 21 0 R 20 0 R 23 0 R] >>"},
       {22, "<< /S /P /P 21 0 R /Pg 3 0 R /K [0 22 0 R 21 0 R] >>"},
       {23, "<< /S /P /P 23 0 R /Pg 4 0 R /K [0 23 0 R] >>"}});
  const pruned p = prune(pdf, {0});
  EXPECT_EQ(p.value, "20 0 R");
  // 23's own marked content is gone; its reference to itself is kept as written, so it stays.
  EXPECT_FALSE(p.edits.dropped.count(21));
  EXPECT_FALSE(p.edits.dropped.count(22));
  ASSERT_TRUE(p.edits.replaced.count(23));
  EXPECT_EQ(refs(entry(p.edits.replaced.at(23), "K")), (std::vector<int>{23}));
  EXPECT_EQ(entry(p.edits.replaced.at(23), "Pg"), "");
  EXPECT_EQ(entry(p.edits.replaced.at(20), "K"), "[21 0 R 21 0 R]");
}

TEST(Structure, DeepNestingIsCutWithoutHarm) {
  std::map<int, std::string> objects = {{20, "<< /Type /StructTreeRoot /K 100 0 R >>"}};
  const int depth = 2000;
  for (int i = 0; i < depth; ++i)
    objects[100 + i] = "<< /S /Div /K " + std::to_string(101 + i) + " 0 R >>";
  objects[100 + depth] = "<< /S /P /Pg 4 0 R /K 0 >>";
  const std::string pdf = tagged_pdf({"", ""}, objects);
  const pruned p = prune(pdf, {0});
  EXPECT_EQ(p.value, "20 0 R");
  // Past the bound elements are carried as they are, so nothing above is dropped.
  EXPECT_FALSE(p.edits.dropped.count(100));
  EXPECT_FALSE(p.edits.dropped.count(100 + depth));
}

TEST(Structure, RootsOfEveryShape) {
  const std::string tree =
      "<< /Type /StructTreeRoot /ParentTree << /Nums [0 [] 1 []] >> /ParentTreeNextKey 2 >>";
  struct {
    const char *what;
    std::string catalog;
    std::map<int, std::string> objects;
    bool present;
    bool inline_root;
  } cases[] = {
      {"no structure tree", "", {}, false, false},
      {"a root naming no object", "/StructTreeRoot 99 0 R", {}, false, false},
      {"a root that is no dictionary", "/StructTreeRoot 20 0 R", {{20, "[1 2]"}}, false, false},
      {"a root without /K", "/StructTreeRoot 20 0 R", {{20, tree}}, true, false},
      {"a root held inline", "/StructTreeRoot " + tree, {}, true, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string pdf =
        tagged_pdf({"/StructParents 0", "/StructParents 1"}, c.objects, c.catalog);
    const pruned p = prune(pdf, {0});
    EXPECT_TRUE(p.edits.dropped.empty());
    if (!c.present) {
      EXPECT_EQ(p.value, "");
      EXPECT_TRUE(p.edits.replaced.empty());
      continue;
    }
    std::string root = p.value;
    if (c.inline_root) {
      EXPECT_TRUE(p.edits.replaced.empty());
    } else {
      EXPECT_EQ(p.value, "20 0 R");
      ASSERT_EQ(p.edits.replaced.size(), 1u);
      root = p.edits.replaced.begin()->second;
      EXPECT_EQ(p.edits.replaced.begin()->first, 20);
    }
    EXPECT_EQ(entry(root, "K"), "");
    EXPECT_EQ(entry(root, "ParentTreeNextKey"), "2");
    EXPECT_EQ(tree_keys(pdf, entry(root, "ParentTree")), (std::set<int64_t>{0}));
  }
}

TEST(Structure, InlineElementsAreRewrittenInPlace) {
  const std::string pdf = tagged_pdf(
      {"", ""},
      {{20, "<< /Type /StructTreeRoot /K [21 0 R] >>"},
       {21, "<< /S /Div /Pg 3 0 R /K [<< /S /P /Pg 4 0 R /K 0 >> << /S /P /K [<< /Type /MCR "
            "/Pg 4 0 R /MCID 1 >> << /Type /MCR /Pg 3 0 R /MCID 2 >>] >> << /S /Note >>] >>"}});
  const pruned p = prune(pdf, {0});
  EXPECT_TRUE(p.edits.dropped.empty());
  ASSERT_TRUE(p.edits.replaced.count(21));
  const std::vector<std::string> kids = items(entry(p.edits.replaced.at(21), "K"));
  ASSERT_EQ(kids.size(), 2u);
  EXPECT_EQ(entry(kids[1], "S"), "/Note");
  const std::vector<std::string> refs_left = items(entry(kids[0], "K"));
  ASSERT_EQ(refs_left.size(), 1u);
  EXPECT_EQ(entry(refs_left[0], "MCID"), "2");
}

TEST(Structure, BrokenKidsAreLeftOut) {
  const std::string pdf = tagged_pdf(
      {"/StructParents 0", ""},
      {{20, "<< /Type /StructTreeRoot /K [21 0 R 22 0 R] >>"},
       {21, "<< /S /P /Pg 3 0 R /K [0 99 0 R null 24 0 R] >>"},
       {22, "<< /S /P /Pg 4 0 R /K [88 0 R] >>"},
       {24, "(not a dictionary)"}});
  const pruned p = prune(pdf, {0});
  ASSERT_TRUE(p.edits.replaced.count(21));
  EXPECT_EQ(entry(p.edits.replaced.at(21), "K"), "[0]");
  EXPECT_EQ(p.edits.dropped, (std::unordered_set<int32_t>{22}));
}

}  // namespace
