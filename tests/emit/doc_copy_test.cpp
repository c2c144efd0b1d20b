// The document copy: the kept pages are the input's own page objects, the catalog and trailer
// keep what the document says about itself, destinations to removed pages move on to the page
// that takes their place, and data are copied as they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "emit/doc_copy.h"
#include "emit/doc_edits.h"
#include "emit/emit_support.h"
#include "pdfcore/syntax.h"
#include "support/pdf_builder.h"

using namespace emit_test;
namespace fs = std::filesystem;

namespace {

// The copy of a fixture without the pages listed (0-based), loaded again for inspection.
struct copied {
  int rc = 0;
  std::string bytes, error, path;
  pdf_doc out;
};

void copy_of(const std::string &pdf, const std::vector<int32_t> &blank, copied *c,
             int32_t n_kept = -1) {
  pdf_doc doc;
  ASSERT_TRUE(load(pdf, doc)) << pdfcore_last_error();
  if (n_kept < 0) n_kept = doc.pages.count() - static_cast<int32_t>(blank.size());
  c->path = scratch_dir() + "/copy.pdf";
  c->rc = lsf_emit_document_copy(doc, blank.data(), static_cast<int32_t>(blank.size()), n_kept,
                                 c->path.c_str());
  c->error = pdfcore_last_error();
  if (!c->rc) return;
  c->bytes = read_file(c->path);
  ASSERT_TRUE(load(c->bytes, c->out)) << "the copy does not load again";
}

std::string text_of(const pdf_doc &doc, int32_t num) {
  return std::string(object_value_text(doc, num));
}

// The value text of /key in a dictionary text, "" when absent.
std::string entry(std::string_view dict, const char *key) {
  const uint8_t *t = reinterpret_cast<const uint8_t *>(dict.data());
  const int32_t n = static_cast<int32_t>(dict.size());
  const int32_t v = dict_key(t, n, key);
  return v < 0 ? "" : std::string(value_text(res_span{t, v, n}));
}

int32_t ref_of(std::string_view text) {
  return text.empty() ? 0
                      : value_ref(res_span{reinterpret_cast<const uint8_t *>(text.data()), 0,
                                           static_cast<int32_t>(text.size())});
}

// The dictionary a value names, itself when it is one.
std::string deref(const pdf_doc &doc, const std::string &value) {
  return !value.empty() && value[0] == '<' ? value : text_of(doc, ref_of(value));
}

// The copy's page position (1-based) that a destination array's first item names, 0 for none.
int dest_page(const pdf_doc &doc, const std::string &dest) {
  const uint8_t *t = reinterpret_cast<const uint8_t *>(dest.data());
  const int32_t item = array_item(t, 0, static_cast<int32_t>(dest.size()), 0);
  if (item < 0) return 0;
  const int32_t num = ref_of(std::string_view(dest).substr(static_cast<size_t>(item)));
  for (int32_t k = 0; k < doc.pages.count(); ++k)
    if (doc.pages.items[static_cast<size_t>(k)].num == num) return k + 1;
  return 0;
}

// The copy's top-level outline items, in /Next order (ten at most, so a ring still ends).
std::vector<std::string> outline_items(const pdf_doc &doc) {
  std::vector<std::string> items;
  const std::string outlines = deref(doc, entry(text_of(doc, doc.root), "Outlines"));
  std::string item = text_of(doc, ref_of(entry(outlines, "First")));
  for (int guard = 0; !item.empty() && guard < 10; ++guard) {
    items.push_back(item);
    item = text_of(doc, ref_of(entry(item, "Next")));
  }
  return items;
}

// The bytes between "stream\n" and "endstream" of object `num` in a classic file.
std::string stream_bytes(const copied &c, int32_t num) {
  const pdf_obj *o = obj_find(c.out.objs, num);
  if (!o || !o->is_stream || o->stream_start < 0) return "";
  return c.bytes.substr(static_cast<size_t>(o->stream_start),
                        static_cast<size_t>(o->stream_end - o->stream_start));
}

std::string page_body(int parent, const std::string &extra) {
  return "<< /Type /Page /Parent " + std::to_string(parent) + " 0 R " + extra + " >>";
}

TEST(DocumentCopy, PagesAreTheirOwnObjectsWithWhatTheyInherit) {
  pdf_builder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R /Lang (en-GB) /PageMode /UseOutlines "
           "/ViewerPreferences << /DisplayDocTitle true >> /Metadata 20 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /Rotate 90 "
           "/MediaBox [0 0 500 700] /Resources << /Font << /F1 10 0 R >> >> >>");
  b.obj(3, page_body(2, "/Contents 6 0 R /UserUnit 2 /Annots [11 0 R]"));
  b.obj(4, page_body(2, "/Contents 7 0 R"));
  b.obj(5, page_body(2, "/Contents 8 0 R /MediaBox [0 0 300 300] /Rotate 0"));
  b.stream(6, "", "BT /F1 12 Tf (one) Tj ET");
  b.stream(7, "", "");
  b.stream(8, "", "BT /F1 12 Tf (three) Tj ET");
  b.obj(10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  b.obj(11, "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents (note) /P 3 0 R >>");
  b.stream(20, "/Type /Metadata /Subtype /XML", "<x:xmpmeta>kept</x:xmpmeta>");
  b.obj(21, "<< /Title (The title) /Author (Someone) >>");
  b.xref_trailer("/Root 1 0 R /Info 21 0 R /ID [<00112233445566778899aabbccddeeff> <00>]");
  copied c;
  copy_of(b.str(), {1}, &c);
  ASSERT_EQ(c.rc, 1) << c.error;
  EXPECT_EQ(c.error, "");
  ASSERT_EQ(c.out.pages.count(), 2);

  const std::string first = text_of(c.out, c.out.pages.items[0].num);
  const std::string second = text_of(c.out, c.out.pages.items[1].num);
  EXPECT_EQ(entry(first, "Rotate"), "90");
  EXPECT_EQ(entry(first, "MediaBox"), "[0 0 500 700]");
  EXPECT_EQ(entry(first, "UserUnit"), "2");
  EXPECT_NE(entry(deref(c.out, entry(first, "Resources")), "Font"), "");
  EXPECT_EQ(entry(second, "Rotate"), "0");
  EXPECT_EQ(entry(second, "MediaBox"), "[0 0 300 300]");
  const std::string annots = entry(first, "Annots");
  const uint8_t *at = reinterpret_cast<const uint8_t *>(annots.data());
  const int32_t item = array_item(at, 0, static_cast<int32_t>(annots.size()), 0);
  ASSERT_GE(item, 0);
  const std::string note = text_of(c.out, ref_of(annots.substr(static_cast<size_t>(item))));
  EXPECT_EQ(entry(note, "Contents"), "(note)");
  EXPECT_EQ(ref_of(entry(note, "P")), c.out.pages.items[0].num);

  const std::string catalog = text_of(c.out, c.out.root);
  EXPECT_EQ(entry(catalog, "Lang"), "(en-GB)");
  EXPECT_EQ(entry(catalog, "PageMode"), "/UseOutlines");
  EXPECT_EQ(entry(catalog, "ViewerPreferences"), "<< /DisplayDocTitle true >>");
  EXPECT_EQ(stream_bytes(c, ref_of(entry(catalog, "Metadata"))), "<x:xmpmeta>kept</x:xmpmeta>");
  // The trailer keeps the document information and the first half of the identifier.
  EXPECT_NE(c.bytes.find("/ID [<00112233445566778899aabbccddeeff> <"), std::string::npos);
  const size_t info = c.bytes.find("/Info ");
  ASSERT_NE(info, std::string::npos);
  EXPECT_EQ(entry(text_of(c.out, ref_of(c.bytes.substr(info + 6, 12))), "Title"), "(The title)");
  if (have("qpdf")) EXPECT_EQ(qpdf_problems(c.path), "");
}

// The first half of the identifier is carried byte for byte, whatever bytes it holds; the
// second half is the copy's own.
TEST(DocumentCopy, IdentifierKeepsItsFirstHalfByteForByte) {
  const std::string first("(\x00\x8f<:\xff\x00obj)", 11);
  pdf_builder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 200 200] >>");
  b.obj(3, page_body(2, ""));
  b.xref_trailer("/Root 1 0 R /ID [" + first + " (second)]");
  copied c;
  copy_of(b.str(), {}, &c);
  ASSERT_EQ(c.rc, 1) << c.error;
  const size_t id = c.bytes.find("/ID [");
  ASSERT_NE(id, std::string::npos);
  // "obj" is spelt with an escape in the copy, so that no reader takes it for an object head.
  EXPECT_EQ(c.bytes.compare(id + 5, 7, first.substr(0, 7)), 0);
  EXPECT_EQ(c.bytes.find("(second)"), std::string::npos);
  EXPECT_NE(c.bytes.find("%%EOF\n", id), std::string::npos);
  if (have("qpdf")) EXPECT_EQ(qpdf_problems(c.path), "");
}

// Four pages with an outline entry, a named destination and a link to each; pages 2 and 4 go.
// A destination to page 2 moves on to page 3; one to page 4, the last, back to page 3.
TEST(DocumentCopy, DestinationsToRemovedPagesMoveToThePageThatTakesTheirPlace) {
  pdf_builder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R /Outlines 30 0 R /Dests 40 0 R "
           "/OpenAction [4 0 R /Fit] >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 /MediaBox [0 0 200 200] >>");
  b.obj(3, page_body(2, "/Annots [50 0 R 51 0 R]"));
  b.obj(4, page_body(2, ""));
  b.obj(5, page_body(2, "/Annots [52 0 R]"));
  b.obj(6, page_body(2, "/Annots [53 0 R]"));
  b.obj(30, "<< /Type /Outlines /First 31 0 R /Last 34 0 R /Count 4 >>");
  const int pages[4] = {3, 4, 5, 6};
  for (int i = 0; i < 4; ++i) {
    std::string item = "<< /Title (to " + std::to_string(i + 1) + ") /Parent 30 0 R /Dest [" +
                       std::to_string(pages[i]) + " 0 R /XYZ 0 200 0]";
    if (i > 0) item += " /Prev " + std::to_string(30 + i) + " 0 R";
    if (i < 3) item += " /Next " + std::to_string(32 + i) + " 0 R";
    b.obj(31 + i, item + " >>");
  }
  b.obj(40, "<< /one [3 0 R /Fit] /two [4 0 R /Fit] /three [5 0 R /Fit] /four [6 0 R /Fit] >>");
  b.obj(50, "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest [4 0 R /Fit] >>");
  b.obj(51, "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] "
            "/A << /S /GoTo /D [6 0 R /Fit] >> >>");
  b.obj(52, "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest [3 0 R /Fit] >>");
  b.obj(53, "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest [5 0 R /Fit] "
            "/Contents (gone with its page) >>");
  b.xref_trailer("/Root 1 0 R");
  copied c;
  copy_of(b.str(), {1, 3}, &c);
  ASSERT_EQ(c.rc, 1) << c.error;
  ASSERT_EQ(c.out.pages.count(), 2);
  const std::string catalog = text_of(c.out, c.out.root);

  std::vector<int> outline;
  for (const std::string &item : outline_items(c.out))
    outline.push_back(dest_page(c.out, entry(item, "Dest")));
  EXPECT_EQ(outline, (std::vector<int>{1, 2, 2, 2}));

  const std::string dests = deref(c.out, entry(catalog, "Dests"));
  struct named {
    const char *name;
    int page;
  };
  for (const named &n : {named{"one", 1}, named{"two", 2}, named{"three", 2}, named{"four", 2}})
    EXPECT_EQ(dest_page(c.out, entry(dests, n.name)), n.page) << n.name;
  EXPECT_EQ(dest_page(c.out, entry(catalog, "OpenAction")), 2);

  std::vector<int> links;
  for (int k = 0; k < 2; ++k) {
    const std::string annots = entry(text_of(c.out, c.out.pages.items[static_cast<size_t>(k)].num), "Annots");
    const uint8_t *t = reinterpret_cast<const uint8_t *>(annots.data());
    array_each(t, 0, static_cast<int32_t>(annots.size()), [&](int32_t p) {
      const std::string link = text_of(c.out, ref_of(annots.substr(static_cast<size_t>(p))));
      const std::string dest = entry(link, "Dest");
      links.push_back(dest_page(c.out, dest.empty() ? entry(entry(link, "A"), "D") : dest));
      return true;
    });
  }
  EXPECT_EQ(links, (std::vector<int>{2, 2, 1}));
  // The link of the removed last page goes with it.
  EXPECT_EQ(c.bytes.find("gone with its page"), std::string::npos);
  if (have("qpdf")) EXPECT_EQ(qpdf_problems(c.path), "");
}

// Content that cannot be decoded is no business of a copy: its bytes go over as they stand,
// and so do those of every other stream, still compressed.
TEST(DocumentCopy, StreamDataAreCopiedAsTheyAre) {
  const std::string good = zlib_compress("0 0 m 100 100 l S");
  const std::string broken = "x\x9c\xff\xfe garbage that inflates to nothing";
  pdf_builder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 200 200] >>");
  b.obj(3, page_body(2, "/Contents 5 0 R"));
  b.obj(4, page_body(2, "/Contents 6 0 R"));
  b.stream(5, "/Filter /FlateDecode", broken);
  b.stream(6, "/Filter /FlateDecode /Length 999", good, false);
  b.xref_trailer("/Root 1 0 R");
  copied c;
  copy_of(b.str(), {}, &c);
  ASSERT_EQ(c.rc, 1) << c.error;
  ASSERT_EQ(c.out.pages.count(), 2);
  const std::string p1 = text_of(c.out, c.out.pages.items[0].num);
  const std::string p2 = text_of(c.out, c.out.pages.items[1].num);
  EXPECT_EQ(stream_bytes(c, ref_of(entry(p1, "Contents"))), broken);
  const int32_t second = ref_of(entry(p2, "Contents"));
  EXPECT_EQ(stream_bytes(c, second), good);
  // The length says what was copied, whatever the input's said.
  EXPECT_EQ(entry(text_of(c.out, second), "Length"), std::to_string(good.size()));
}

// Damaged objects are carried as the well-formed values the copy makes of them; a destination
// naming no object becomes null; nothing of an unreferenced object is carried.
TEST(DocumentCopy, DamagedObjectsAreCarriedWellFormed) {
  pdf_builder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R /OpenAction [99 0 R /Fit] /Names 8 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 200 200] >>");
  b.obj(3, page_body(2, "/Resources << /Font << /F1 7 0 R >> /Contents 5 0 R"));
  b.stream(5, "", "0 0 m 10 10 l S");
  b.obj(7, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Widths [1 2 3 >>");
  b.obj(8, "<< /Dests << /Kids [9 0 R 9 0 R 77 0 R] >> >>");
  b.obj(9, "<< /Names [(a) [3 0 R /Fit] (b) ] >>");
  b.obj(12, "<< /Unreferenced (never copied) >>");
  b.xref_trailer("/Root 1 0 R");
  copied c;
  copy_of(b.str(), {}, &c);
  ASSERT_EQ(c.rc, 1) << c.error;
  EXPECT_EQ(entry(text_of(c.out, c.out.root), "OpenAction"), "[null /Fit]");
  EXPECT_EQ(c.bytes.find("never copied"), std::string::npos);
  if (have("qpdf")) EXPECT_EQ(qpdf_problems(c.path), "");
}

// An input whose objects sit in object streams is copied into object streams, with a
// cross-reference stream; one without is copied into a classic file.
TEST(DocumentCopy, ObjectStreamsWhenTheInputUsedThem) {
  for (bool packed : {false, true}) {
    SCOPED_TRACE(packed ? "packed" : "classic");
    pdf_builder b("%PDF-1.6\n");
    const std::vector<std::pair<int, std::string>> objects = {
        {1, "<< /Type /Catalog /Pages 2 0 R /Lang (fr) >>"},
        {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 200 200] >>"},
        {3, page_body(2, "/Contents 5 0 R")},
        {4, page_body(2, "/Contents 6 0 R")}};
    if (packed) {
      b.object_stream(10, objects);
    } else {
      for (const auto &[num, body] : objects) b.obj(num, body);
    }
    b.stream(5, "", "0 0 m 10 10 l S");
    b.stream(6, "", "");
    b.xref_trailer("/Root 1 0 R");
    copied c;
    copy_of(b.str(), {1}, &c);
    ASSERT_EQ(c.rc, 1) << c.error;
    EXPECT_EQ(c.bytes.rfind("%PDF-1.6\n", 0), 0u);
    EXPECT_EQ(c.bytes.find("/Type /ObjStm") != std::string::npos, packed);
    EXPECT_EQ(c.bytes.find("/Type /XRef") != std::string::npos, packed);
    EXPECT_EQ(c.out.pages.count(), 1);
    EXPECT_EQ(entry(text_of(c.out, c.out.root), "Lang"), "(fr)");
    if (have("qpdf")) {
      EXPECT_EQ(qpdf_problems(c.path), "");
      EXPECT_EQ(qpdf_pages(c.path), 1);
    }
  }
}

// The form keeps the fields with a widget on a kept page, with their values; a field whose
// only widget was on a removed page goes with it.
TEST(DocumentCopy, FormKeepsTheFieldsOfKeptPages) {
  pdf_builder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R 11 0 R] "
           "/NeedAppearances true /DA (/Helv 0 Tf 0 g) >> >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 200 200] >>");
  b.obj(3, page_body(2, "/Annots [10 0 R]"));
  b.obj(4, page_body(2, "/Annots [11 0 R]"));
  b.obj(10, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (kept) /V (a value) /Rect [0 0 50 20] "
            "/P 3 0 R >>");
  b.obj(11, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (dropped) /V (other) "
            "/Rect [0 0 50 20] /P 4 0 R >>");
  b.xref_trailer("/Root 1 0 R");
  copied c;
  copy_of(b.str(), {1}, &c);
  ASSERT_EQ(c.rc, 1) << c.error;
  const std::string form = deref(c.out, entry(text_of(c.out, c.out.root), "AcroForm"));
  EXPECT_EQ(entry(form, "NeedAppearances"), "true");
  EXPECT_EQ(entry(form, "DA"), "(/Helv 0 Tf 0 g)");
  const std::string fields = entry(form, "Fields");
  const uint8_t *t = reinterpret_cast<const uint8_t *>(fields.data());
  ASSERT_EQ(array_count(t, 0, static_cast<int32_t>(fields.size())), 1) << fields;
  const std::string field = text_of(c.out, ref_of(fields.substr(1)));
  EXPECT_EQ(entry(field, "T"), "(kept)");
  EXPECT_EQ(entry(field, "V"), "(a value)");
  EXPECT_EQ(c.bytes.find("dropped"), std::string::npos);
  if (have("qpdf")) EXPECT_EQ(qpdf_problems(c.path), "");
}

// An outline whose /Next runs in a ring is written with the ring cut, so readers of the copy
// end their walk; the entries before the cut keep their places.
TEST(DocumentCopy, OutlineLoopsAreCut) {
  pdf_builder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R /Outlines 30 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 200 200] >>");
  b.obj(3, page_body(2, ""));
  b.obj(30, "<< /Type /Outlines /First 31 0 R /Last 32 0 R /Count 2 >>");
  b.obj(31, "<< /Title (a) /Parent 30 0 R /Next 32 0 R /Dest [3 0 R /Fit] >>");
  b.obj(32, "<< /Title (b) /Parent 30 0 R /Prev 31 0 R /Next 31 0 R /Dest [3 0 R /Fit] >>");
  b.xref_trailer("/Root 1 0 R");
  copied c;
  copy_of(b.str(), {}, &c);
  ASSERT_EQ(c.rc, 1) << c.error;
  std::vector<std::string> titles;
  for (const std::string &item : outline_items(c.out)) titles.push_back(entry(item, "Title"));
  EXPECT_EQ(titles, (std::vector<std::string>{"(a)", "(b)"}));
  if (have("qpdf")) EXPECT_EQ(qpdf_problems(c.path), "");
}

// A copy never has zero pages: with every page blank the first stays, and every destination
// lands on it.
TEST(DocumentCopy, EveryPageBlankKeepsTheFirst) {
  pdf_builder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R /OpenAction [4 0 R /Fit] >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 200 200] >>");
  b.obj(3, page_body(2, ""));
  b.obj(4, page_body(2, ""));
  b.xref_trailer("/Root 1 0 R");
  copied c;
  copy_of(b.str(), {0, 1}, &c, 0);
  ASSERT_EQ(c.rc, 1) << c.error;
  ASSERT_EQ(c.out.pages.count(), 1);
  EXPECT_EQ(dest_page(c.out, entry(text_of(c.out, c.out.root), "OpenAction")), 1);
}

TEST(DocumentCopy, FailuresLeaveNoFile) {
  pdf_doc doc;
  ASSERT_TRUE(load(simple_pdf({"0 0 m 1 1 l S"}), doc));
  EXPECT_EQ(lsf_emit_document_copy(doc, nullptr, 0, 1, nullptr), 0);
  EXPECT_STREQ(pdfcore_last_error(), "NULL output path");
  const std::string nowhere = scratch_dir() + "/no/such/folder/out.pdf";
  EXPECT_EQ(lsf_emit_document_copy(doc, nullptr, 0, 1, nowhere.c_str()), 0);
  EXPECT_NE(std::string(pdfcore_last_error()).find("cannot write"), std::string::npos);
  EXPECT_FALSE(fs::exists(nowhere));
}

// Over the shared corpus, a copy with nothing removed is its original again: the same pages,
// rendering alike, a clean qpdf check wherever the original has one, and about its size.
TEST(DocumentCopyCorpus, NothingRemovedIsTheOriginalAgain) {
  const std::string shared = shared_dir();
  if (shared.empty()) GTEST_SKIP() << "no ../shared/corpus beside the checkout";
  if (!have("qpdf") || !have("pdftoppm")) GTEST_SKIP() << "qpdf or pdftoppm not installed";
  std::vector<fs::path> files;
  for (const auto &e : fs::directory_iterator(fs::path(shared) / "corpus" / "real"))
    if (e.path().extension() == ".pdf") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  int copies = 0;
  for (const fs::path &in : files) {
    SCOPED_TRACE(in.filename().string());
    pdf_doc doc;
    if (pdfcore_load(in.c_str(), doc) != 1) continue;  // refused: encrypted, or no pages
    const std::string out = scratch_dir() + "/" + in.filename().string();
    ASSERT_EQ(lsf_emit_document_copy(doc, nullptr, 0, doc.pages.count(), out.c_str()), 1)
        << pdfcore_last_error();
    ++copies;
    const auto in_size = fs::file_size(in), out_size = fs::file_size(out);
    EXPECT_LE(out_size, in_size + in_size / 20 + 4096) << in_size << " became " << out_size;
    if (qpdf_problems(in.string()).empty()) EXPECT_EQ(qpdf_problems(out), "");
    EXPECT_EQ(qpdf_pages(out), doc.pages.count());
    const int last = std::min(doc.pages.count(), 6);
    auto want = render(in.string(), 1, last), got = render(out, 1, last);
    for (int p = 1; p <= last; ++p) {
      if (!want.count(p)) continue;
      ASSERT_TRUE(got.count(p)) << "page " << p << " did not render";
      EXPECT_LE(differing_share(want[p], got[p]), 0.1) << "page " << p;
    }
  }
  EXPECT_GT(copies, 10);
}

}  // namespace
