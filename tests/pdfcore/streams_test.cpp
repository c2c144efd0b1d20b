// Stream data, page contents and resource dictionaries: which filters are decoded, how
// content streams are joined, and where resources are found.
#include "pdfcore/streams.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unordered_set>

#include "pdfcore/error.h"
#include "pdfcore/page_content.h"
#include "pdfcore/stream_decode.h"
#include "render/render.h"
#include "support/pdf_builder.h"

namespace {

// Catalog 1, tree 2 (with `node_keys`), page 3 (with `page_keys`); the test adds the rest.
pdf_builder one_page(const std::string &page_keys, const std::string &node_keys = "") {
  pdf_builder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R] " + node_keys + " >>");
  b.obj(3, "<< /Type /Page /Parent 2 0 R " + page_keys + " >>");
  return b;
}

void load(pdf_builder &b, pdf_doc &doc) {
  b.xref_trailer("/Root 1 0 R");
  const std::string &pdf = b.str();
  c_ptr<uint8_t> bytes(static_cast<uint8_t *>(std::malloc(pdf.size())));
  std::memcpy(bytes.get(), pdf.data(), pdf.size());
  ASSERT_EQ(doc_load_bytes(std::move(bytes), static_cast<int32_t>(pdf.size()), "t.pdf", doc), 0)
      << pdfcore_last_error();
}

const pdf_obj &obj(const pdf_doc &doc, int num) {
  const pdf_obj *o = obj_find(doc.objs, num);
  EXPECT_NE(o, nullptr) << "object " << num;
  static const pdf_obj none;
  return o ? *o : none;
}

// The content of object `num`, or "(none)" when there is none.
std::string content(const pdf_doc &doc, int num) {
  buf out;
  int unreadable = 0;
  if (!page_content_decoded(doc, obj(doc, num), out, &unreadable) || out.len == 0)
    return "(none)";
  return std::string(reinterpret_cast<const char *>(out.data), out.len);
}

// The decoded data of object `num`, or "(null)" when the chain gives none.
std::string decoded(const pdf_doc &doc, int num) {
  int32_t n = -7;
  c_ptr<uint8_t> p = stream_decode(doc, obj(doc, num), &n);
  return p ? std::string(reinterpret_cast<const char *>(p.get()), static_cast<size_t>(n))
           : "(null)";
}

std::string text(const c_ptr<uint8_t> &p) {
  return p ? std::string(reinterpret_cast<const char *>(p.get())) : "(null)";
}

TEST(DecodedStream, EveryFilterOfTheChainIsDecoded) {
  pdf_builder b = one_page("");
  b.stream(4, "", "0 0 m 10 10 l S");
  b.stream(5, "/Filter /ASCIIHexDecode", "48656C6C6F>");
  b.stream(6, "/Filter [/ASCII85Decode /FlateDecode]", "GhVa9+>V7+E):9@qZ~>");
  b.flate_stream(7, "", "BT /F1 12 Tf (Hi) Tj ET");
  std::string cut = zlib_compress(std::string(5000, 'x') + "0 0 m 1 1 l S");
  cut.resize(cut.size() / 2);
  b.stream(8, "/Filter /FlateDecode", cut);
  b.stream(9, "", "");
  pdf_doc doc;
  load(b, doc);

  EXPECT_EQ(decoded(doc, 4), "0 0 m 10 10 l S");
  EXPECT_EQ(decoded(doc, 5), "Hello");
  // Base-85 around Flate data damaged after their first byte: what came before the damage.
  EXPECT_EQ(decoded(doc, 6), "K");
  EXPECT_EQ(decoded(doc, 8), "(null)");
  EXPECT_EQ(decoded(doc, 9), "(null)");
  EXPECT_EQ(decoded(doc, 3), "(null)");  // no stream
  EXPECT_EQ(decoded(doc, 7), "BT /F1 12 Tf (Hi) Tj ET");
}

TEST(DecodedStream, HighlyCompressedDataAreDecodedInFull) {
  // Far beyond 20 times the compressed size: a white scan or a page of repeated operators.
  std::string zeros(8 << 20, '\0');
  std::string ops;
  while (ops.size() < (3u << 20)) ops += "0 0 1 1 re f\n";
  pdf_builder b = one_page("");
  b.flate_stream(4, "", zeros);
  b.stream(5, "/Filter /FlateDecode", zlib_compress(ops, 9));
  pdf_doc doc;
  load(b, doc);
  ASSERT_GT(zeros.size(),
            20 * static_cast<size_t>(obj(doc, 4).stream_end - obj(doc, 4).stream_start) + 4096);

  EXPECT_EQ(decoded(doc, 4), zeros);
  EXPECT_EQ(decoded(doc, 5), ops);
}

TEST(PageContent, HowContentsIsWritten) {
  pdf_builder b = one_page("/Contents [4 0 R 5 0 R]");
  b.stream(4, "", "0 0 1 1 re f");
  b.flate_stream(5, "", "q 1 0 0 1 0 0 cm Q");
  // page 6: an array with a missing element and one that yields nothing
  b.obj(6, "<< /Type /Page /Parent 2 0 R /Contents [4 0 R 99 0 R 11 0 R 5 0 R] >>");
  b.stream(11, "", "");
  // page 7: a reference to an array object
  b.obj(7, "<< /Type /Page /Parent 2 0 R /Contents 12 0 R >>");
  b.obj(12, "[5 0 R\n4 0 R]");
  // page 8: an annotation written inside the page carries its own /Contents text first
  b.obj(8, "<< /Type /Page /Annots [<< /Subtype /Text /Contents (note) >>] /Contents 4 0 R >>");
  // page 9: a single reference; page 10: nothing usable
  b.obj(9, "<< /Type /Page /Contents 5 0 R >>");
  b.obj(10, "<< /Type /Page /Contents [99 0 R 11 0 R] >>");
  b.obj(13, "<< /Type /Page /Contents 14 0 R >>");
  b.obj(14, "<< /Foo 1 >>");
  b.obj(15, "<< /Type /Page /Contents (text) >>");
  // a form XObject: its own data
  b.flate_stream(16, "/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "0 g 0 0 1 1 re f");
  // a stream written in place, its length given by reference
  b.obj(17, "<< /Type /Page /Contents << /Length 18 0 R >> stream\r\nq Q\nendstream >>");
  b.obj(18, "3");
  pdf_doc doc;
  load(b, doc);

  EXPECT_EQ(content(doc, 3), "0 0 1 1 re f\nq 1 0 0 1 0 0 cm Q");
  EXPECT_EQ(content(doc, 6), "0 0 1 1 re f\nq 1 0 0 1 0 0 cm Q");
  EXPECT_EQ(content(doc, 7), "q 1 0 0 1 0 0 cm Q\n0 0 1 1 re f");
  EXPECT_EQ(content(doc, 8), "0 0 1 1 re f");
  EXPECT_EQ(content(doc, 9), "q 1 0 0 1 0 0 cm Q");
  EXPECT_EQ(content(doc, 10), "(none)");
  EXPECT_EQ(content(doc, 13), "(none)");
  EXPECT_EQ(content(doc, 15), "(none)");
  EXPECT_EQ(content(doc, 16), "0 g 0 0 1 1 re f");
  EXPECT_EQ(content(doc, 17), "q Q");
  EXPECT_EQ(content(doc, 14), "(none)");  // neither /Contents nor a stream
}

TEST(PageContent, AppendsBehindWhatTheBufferHolds) {
  pdf_builder b = one_page("/Contents 4 0 R");
  b.stream(4, "", "q Q");
  b.obj(5, "<< /Type /Page /Contents [99 0 R] >>");
  pdf_doc doc;
  load(b, doc);
  buf out;
  buf_str(out, "head ");
  int unreadable = 0;
  EXPECT_TRUE(page_content_decoded(doc, obj(doc, 3), out, &unreadable));
  EXPECT_TRUE(page_content_decoded(doc, obj(doc, 5), out, &unreadable));
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(out.data), out.len), "head q Q");
  EXPECT_EQ(unreadable, 0);
}

// Content whose endstream is missing or misspelt is read by its /Length when that delimits
// it; when nothing delimits it, the page or form that draws it is unread, never empty, and an
// image that uses it has no data.
TEST(PageContent, StreamsWithoutTheirOwnEndstream) {
  struct kase {
    const char *name;
    std::string stream;  // object 4 after "4 0 obj\n"
    const char *content;
    int unreadable;
  };
  const kase cases[] = {
      {"no endstream, good length", "<< /Length 12 >>\nstream\n0 0 1 1 re f\nendobj\n",
       "0 0 1 1 re f", 0},
      {"misspelt endstrem, good length",
       "<< /Length 12 >>\nstream\n0 0 1 1 re f\nendstrem\nendobj\n", "0 0 1 1 re f", 0},
      {"no endstream, bad length", "<< /Length 99 >>\nstream\n0 0 1 1 re f\nendobj\n", "(none)",
       1},
      {"compressed, misspelt, good length",
       "<< /Filter /FlateDecode /Length " + std::to_string(zlib_compress("0 0 1 1 re f").size()) +
           " >>\nstream\n" + zlib_compress("0 0 1 1 re f") + "\nendstrem\nendobj\n",
       "0 0 1 1 re f", 0},
  };
  for (const kase &c : cases) {
    SCOPED_TRACE(c.name);
    for (const char *drawn_as : {"page", "form"}) {
      SCOPED_TRACE(drawn_as);
      const bool form = std::strcmp(drawn_as, "form") == 0;
      pdf_builder b = one_page(form ? "/Contents 6 0 R /Resources << /XObject << /X 4 0 R >> >>"
                                    : "/Contents 4 0 R");
      std::string stream = c.stream;
      if (form) stream.insert(2, " /Subtype /Form /BBox [0 0 1 1]");
      b.raw("4 0 obj\n" + stream);
      b.stream(5, "", "q Q");  // the object after it keeps its place
      b.stream(6, "", "/X Do");
      pdf_doc doc;
      load(b, doc);
      buf out;
      int unreadable = 0;
      ASSERT_TRUE(page_content_decoded(doc, obj(doc, 4), out, &unreadable));
      EXPECT_EQ(out.len ? std::string(reinterpret_cast<const char *>(out.data), out.len)
                        : "(none)",
                c.content);
      EXPECT_EQ(unreadable, c.unreadable);
      EXPECT_EQ(decoded(doc, 5), "q Q");

      int w = 0, h = 0;
      render_marks marks;
      c_ptr<uint8_t> px = lsf_render_page(doc, 0, 18, &w, &h, &marks);
      ASSERT_NE(px, nullptr);
      EXPECT_EQ(marks.unreadable, c.unreadable);
    }
  }
}

TEST(PageContent, AnUndelimitedImageHasNoData) {
  pdf_builder b = one_page("/Contents 5 0 R /Resources << /XObject << /Im 4 0 R >> >>");
  b.raw("4 0 obj\n<< /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray "
        "/BitsPerComponent 8 /Length 7 >>\nstream\nAB\nendobj\n");
  b.stream(5, "", "q 100 0 0 100 0 0 cm /Im Do Q");
  pdf_doc doc;
  load(b, doc);
  stream_view v;
  ASSERT_TRUE(stream_view_of(doc, obj(doc, 4), &v));
  EXPECT_EQ(v.data, nullptr);
  int w = 0, h = 0;
  render_marks marks;
  ASSERT_NE(lsf_render_page(doc, 0, 18, &w, &h, &marks), nullptr);
  EXPECT_EQ(marks.unreadable, 1);
}

TEST(Resources, OwnInheritedAndByReference) {
  pdf_builder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] "
           "/Resources << /XObject << /Im0 9 0 R >> >> >>");
  b.obj(3, "<< /Type /Page /Parent 2 0 R "
           "/Annots [<< /Resources << /Font << /A 1 0 R >> >> >>] >>");
  b.obj(4, "<< /Type /Page /Parent 2 0 R /Resources 12 0 R >>");
  b.obj(12, "<< /Font << /F1 13 0 R >> /ProcSet [/PDF /Text] >>");
  b.obj(5, "<< /Type /Page /Parent 7 0 R >>");
  b.obj(7, "<< /Type /Pages /Parent 8 0 R >>");
  b.obj(8, "<< /Type /Pages /Parent 7 0 R >>");  // a /Parent loop without resources
  b.obj(6, "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F2 14 0 R >> >> >>");
  pdf_doc doc;
  load(b, doc);
  ASSERT_EQ(doc.pages.count(), 4);

  // Page 3 has none of its own (the annotation's are not the page's): the node's.
  EXPECT_EQ(text(pdfcore_page_resources(doc, 0)), "<< /XObject << /Im0 9 0 R >> >>");
  EXPECT_EQ(text(pdfcore_obj_resources(doc, 3)), "(null)");
  EXPECT_EQ(text(pdfcore_page_resources(doc, 1)), "<< /Font << /F1 13 0 R >> /ProcSet [/PDF /Text] >>");
  EXPECT_EQ(text(pdfcore_obj_resources(doc, 4)), text(pdfcore_page_resources(doc, 1)));
  EXPECT_EQ(text(pdfcore_page_resources(doc, 2)), "(null)");
  EXPECT_EQ(text(pdfcore_page_resources(doc, 3)), "<< /Font << /F2 14 0 R >> >>");
  EXPECT_EQ(text(pdfcore_page_resources(doc, 4)), "(null)");
  EXPECT_EQ(text(pdfcore_page_resources(doc, -1)), "(null)");
  EXPECT_EQ(text(pdfcore_obj_resources(doc, 99)), "(null)");
}

// The resources a page tree node hands down are kept in the document once asked for; the
// kept answers are those a fresh walk up the /Parent chain gives, for every page, every
// level bound and every order of asking.
TEST(Resources, KeptAnswersAreTheFreshOnes) {
  pdf_builder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (int i = 0; i < 13; ++i) kids += std::to_string(100 + i) + " 0 R ";
  b.obj(2, "<< /Type /Pages /Kids [" + kids + "] /Resources << /Font << /R 1 0 R >> >> >>");
  // A chain of 40 nodes under the root, the deepest without resources of its own.
  for (int n = 10; n < 50; ++n)
    b.obj(n, "<< /Type /Pages /Parent " + std::to_string(n == 10 ? 2 : n - 1) + " 0 R" +
                 (n == 20 ? " /Resources << /XObject << /M 1 0 R >> >>" : "") + " >>");
  b.obj(60, "<< /Type /Pages /Parent 61 0 R >>");  // a loop
  b.obj(61, "<< /Type /Pages /Parent 60 0 R >>");
  b.obj(62, "[1 2 3]");                              // a parent that is no dictionary
  // Nodes whose resources are another object: a dictionary two of them share, one that is
  // missing and one that is no dictionary, the last two handing down the root's instead.
  b.obj(63, "<< /Type /Pages /Parent 2 0 R /Resources 70 0 R >>");
  b.obj(64, "<< /Type /Pages /Parent 63 0 R /Resources 70 0 R >>");
  b.obj(65, "<< /Type /Pages /Parent 2 0 R /Resources 98 0 R >>");
  b.obj(66, "<< /Type /Pages /Parent 2 0 R /Resources 62 0 R >>");
  b.obj(70, "<< /Font << /S 1 0 R >> >>");
  const char *parents[] = {"2",  "49", "30", "21", "20", "60", "62",
                           "99", "0",  "63", "64", "65", "66"};
  for (int i = 0; i < 13; ++i) {
    const std::string own = i == 3 ? " /Resources << /Font << /O 1 0 R >> >>" : "";
    b.obj(100 + i, "<< /Type /Page /Parent " + std::string(parents[i]) + " 0 R" + own + " >>");
  }
  b.xref_trailer("/Root 1 0 R");
  pdf_doc doc;
  load(b, doc);
  std::mt19937 rng(5);
  for (int round = 0; round < 3; ++round) {
    for (int k = 0; k < 200; ++k) {
      const pdf_obj &page = obj(doc, 100 + static_cast<int>(rng() % 13));
      const int levels = static_cast<int>(rng() % 40);
      const uint8_t *t;
      int32_t n;
      ASSERT_TRUE(obj_dict_text(doc.data.get(), doc.len, page, &t, &n));
      c_ptr<uint8_t> fresh = page_resources_dict(doc.data.get(), doc.len, doc.objs, t, n);
      if (!fresh) fresh = page_resources_dict_deep(doc.data.get(), doc.len, doc.objs, t, n, levels);
      EXPECT_EQ(text(pdfcore_inherited_resources(doc, t, n, levels)), text(fresh))
          << "page " << page.num << ", " << levels << " levels";
    }
  }
  // The chain's answers differ by the bound: 30 steps from node 49 reach node 20, 20 do not.
  const uint8_t *t;
  int32_t n;
  ASSERT_TRUE(obj_dict_text(doc.data.get(), doc.len, obj(doc, 101), &t, &n));
  EXPECT_EQ(text(pdfcore_inherited_resources(doc, t, n, 30)), "<< /XObject << /M 1 0 R >> >>");
  EXPECT_EQ(text(pdfcore_inherited_resources(doc, t, n, 29)), "(null)");
  for (int page : {109, 110}) {
    ASSERT_TRUE(obj_dict_text(doc.data.get(), doc.len, obj(doc, page), &t, &n));
    EXPECT_EQ(text(pdfcore_inherited_resources(doc, t, n, 32)), "<< /Font << /S 1 0 R >> >>");
  }
  for (int page : {111, 112}) {
    ASSERT_TRUE(obj_dict_text(doc.data.get(), doc.len, obj(doc, page), &t, &n));
    EXPECT_EQ(text(pdfcore_inherited_resources(doc, t, n, 32)), "<< /Font << /R 1 0 R >> >>");
  }
}

// Thousands of nodes that name one large resources object, or hand down one, hold its text
// once between them: a file of a few megabytes would otherwise keep gigabytes of copies.
TEST(Resources, KeptAnswersShareOneText) {
  pdf_builder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string fonts;
  for (int i = 0; i < 4000; ++i) fonts += "/F" + std::to_string(i) + " 1 0 R ";
  b.obj(3, "<< /Font << " + fonts + ">> >>");
  std::string kids;
  const int nodes = 2000;
  for (int i = 0; i < nodes; ++i) {
    const int node = 10 + 2 * i;
    kids += std::to_string(node) + " 0 R ";
    // Even nodes name the resources object, odd ones hand down the root's inline dictionary.
    const std::string res = i % 2 ? "" : " /Resources 3 0 R";
    b.obj(node, "<< /Type /Pages /Parent 2 0 R /Kids [" + std::to_string(node + 1) +
                    " 0 R] /Count 1" + res + " >>");
    b.obj(node + 1, "<< /Type /Page /Parent " + std::to_string(node) + " 0 R >>");
  }
  b.obj(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(nodes) +
               " /Resources << /Font << " + fonts + ">> >> >>");
  b.xref_trailer("/Root 1 0 R");
  pdf_doc doc;
  load(b, doc);
  ASSERT_EQ(doc.pages.count(), nodes);
  for (int i = 0; i < nodes; ++i) ASSERT_NE(pdfcore_page_resources(doc, i), nullptr);
  std::unordered_set<const std::string *> texts;
  size_t held = 0;
  for (const auto &[key, answer] : doc.inherited_resources)
    if (answer && texts.insert(answer.get()).second) held += answer->size();
  EXPECT_LE(held, 3 * fonts.size());
}

TEST(Resources, ResourcesOfObjectsFromObjectStreams) {
  pdf_builder b;
  b.object_stream(20, {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                       {2, "<< /Type /Pages /Kids [3 0 R] /Resources 4 0 R >>"},
                       {3, "<< /Type /Page /Parent 2 0 R >>"},
                       {4, "<< /Font << /F1 5 0 R >> >>"}});
  pdf_doc doc;
  load(b, doc);
  EXPECT_EQ(text(pdfcore_page_resources(doc, 0)), "<< /Font << /F1 5 0 R >> >>");
}

}  // namespace
