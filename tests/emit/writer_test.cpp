// The reduced PDF's layout: the exact bytes of a one-page file, page boxes and rotations,
// content carried as it reads, annotations drawn into the page, and how the output file is
// written or left alone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "emit/emit_support.h"

using namespace emit_test;
namespace fs = std::filesystem;

namespace {

// One page with the given page-dictionary entries and content; more objects from 5 on.
std::string one_page(const std::string &entries, const std::string &content = "q Q",
                     const std::vector<std::pair<int, std::string>> &more = {},
                     const std::string &pages_extra = "") {
  // Object numbers 1 to 4 are fixed, so objects passed in `more` should start at 5.
  pdf_builder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 " + pages_extra + ">>");
  b.obj(3, "<< /Type /Page /Parent 2 0 R " + entries + " /Contents 4 0 R >>");
  // The content is stored without a filter, so the written form must show it exactly as given.
  b.stream(4, "", content);
  for (const auto &[num, body] : more) b.obj(num, body);
  b.xref_trailer("/Root 1 0 R");
  return b.str();
}

// Pages whose contents are the given texts, each with the same box.
std::string pages_of(const std::vector<std::string> &contents,
                     const std::vector<std::string> &boxes = {}) {
  pdf_builder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  // Page i is object 10+2i and its content is 11+2i, so three pages use 10 to 15.
  for (size_t i = 0; i < contents.size(); ++i) kids += std::to_string(10 + 2 * i) + " 0 R ";
  b.obj(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(contents.size()) + " >>");
  for (size_t i = 0; i < contents.size(); ++i) {
    int page = static_cast<int>(10 + 2 * i);
    // Pages past the end of `boxes` get a 612 by 792 box.
    std::string box = i < boxes.size() ? boxes[i] : "[0 0 612 792]";
    b.obj(page, "<< /Type /Page /Parent 2 0 R /MediaBox " + box + " /Contents " +
                    std::to_string(page + 1) + " 0 R >>");
    b.stream(page + 1, "", contents[i]);
  }
  b.xref_trailer("/Root 1 0 R");
  return b.str();
}

// Each written page takes four object numbers from 3 on. Page k's form is 4k+3 and its page object
// is 4k+6, so form 3 and page 6 for the first page, 7 and 10 for the second.
std::string form_of(const std::string &pdf, int k = 0) { return object_text(pdf, 4 * k + 3); }
std::string page_of(const std::string &pdf, int k = 0) { return object_text(pdf, 4 * k + 6); }

TEST(WriterLayout, OnePageFileIsByteExact) {
  emitted e = emit(one_page("/MediaBox [0 0 612 792]"));
  ASSERT_EQ(e.rc, 1) << e.error;
  EXPECT_EQ(e.error, "");
  // By object: catalog 1; page tree 2, whose Kids name the new page 6; form 3, holding the page
  // content under the source box; content 5, drawing that form through /F; and page 6. Number 4 is
  // listed as free, keeping four numbers per page.
  const std::string expected =
      "%PDF-1.4\n"
      "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Count 1 /Kids [6 0 R]>>\nendobj\n"
      "3 0 obj\n<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Length 3 >>\nstream\n"
      "q Q\nendstream\nendobj\n"
      "5 0 obj\n<< /Length 24 >>\nstream\nq 1 0 0 1 0 0 cm /F Do Q\nendstream\nendobj\n"
      "6 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R "
      "/Resources << /XObject << /F 3 0 R >> >> >>\nendobj\n"
      "xref\n0 7\n"
      "0000000000 65535 f \n"
      "0000000009 00000 n \n"
      "0000000058 00000 n \n"
      "0000000114 00000 n \n"
      "0000000000 65535 f \n"
      "0000000216 00000 n \n"
      "0000000290 00000 n \n"
      "trailer\n<< /Size 7 /Root 1 0 R >>\nstartxref 418\n%%EOF\n";
  // "%PDF-1.4\n" is nine bytes, so object 1 starts at offset 9. /Length 24 is "q 1 0 0 1 0 0 cm /F
  // Do Q" counted byte by byte.
  EXPECT_EQ(e.bytes, expected);
  EXPECT_EQ(e.bytes.size(), 621u);
}

// One row gives the input page entries, text placed in the Pages node, and the expected form and
// page-box text.
struct box_case {
  const char *entries;
  const char *pages_extra;
  const char *form;      // what follows /Subtype /Form in the form's dictionary
  const char *mediabox;  // the new page's box
};

class WriterBoxes : public ::testing::TestWithParam<box_case> {};

TEST_P(WriterBoxes, FormAndPageFollowTheBoxAndRotation) {
  const box_case &c = GetParam();
  // pages_extra goes into the Pages node, so a /Rotate there reaches the page by inheritance.
  emitted e = emit(one_page(c.entries, "q Q", {}, c.pages_extra));
  ASSERT_EQ(e.rc, 1) << e.error;
  // The form keeps the source box as /BBox and gets a /Matrix when it must move or turn. The new
  // page box always starts at 0 0.
  EXPECT_NE(form_of(e.bytes).find(std::string("/Subtype /Form ") + c.form + " /Length 3 >>"),
            std::string::npos)
      << form_of(e.bytes);
  EXPECT_NE(page_of(e.bytes).find(std::string("/MediaBox ") + c.mediabox + " "),
            std::string::npos)
      << page_of(e.bytes);
  // The form's matrix does the turning, so the new page carries no /Rotate of its own.
  EXPECT_EQ(page_of(e.bytes).find("/Rotate"), std::string::npos);
  expect_table_consistent(e.bytes);
}

// For /Rotate 90 over [10 20 622 812], [0 -1 1 0 -20 622] sends (x, y) to (y-20, 622-x), so
// (10,20) lands at (0,612) and (622,812) at (792,0), filling a 792 by 612 page. 45 is no quarter
// turn and is ignored; 360 acts as 0 and 450 as 90. Fractions are written with four decimals, a
// /CropBox wins (250 by 340.5), and a negative origin is shifted by its opposite.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriterBoxes,
    ::testing::Values(
        box_case{"/MediaBox [0 0 612 792]", "", "/BBox [0 0 612 792]", "[0 0 612 792]"},
        box_case{"/MediaBox [0 0 612 792] /Rotate 90", "",
                 "/BBox [0 0 612 792] /Matrix [0 -1 1 0 0 612]", "[0 0 792 612]"},
        box_case{"/MediaBox [0 0 612 792] /Rotate 180", "",
                 "/BBox [0 0 612 792] /Matrix [-1 0 0 -1 612 792]", "[0 0 612 792]"},
        box_case{"/MediaBox [0 0 612 792] /Rotate 270", "",
                 "/BBox [0 0 612 792] /Matrix [0 1 -1 0 792 0]", "[0 0 792 612]"},
        box_case{"/MediaBox [0 0 612 792] /Rotate 45", "", "/BBox [0 0 612 792]",
                 "[0 0 612 792]"},
        box_case{"/MediaBox [0 0 612 792] /Rotate 360", "", "/BBox [0 0 612 792]",
                 "[0 0 612 792]"},
        box_case{"/MediaBox [0 0 612 792] /Rotate 450", "",
                 "/BBox [0 0 612 792] /Matrix [0 -1 1 0 0 612]", "[0 0 792 612]"},
        box_case{"/MediaBox [0 0 612 792]", "/Rotate 270 ",
                 "/BBox [0 0 612 792] /Matrix [0 1 -1 0 792 0]", "[0 0 792 612]"},
        box_case{"/MediaBox [0 0 595.3 841.9]", "", "/BBox [0 0 595.3000 841.9000]",
                 "[0 0 595.3000 841.9000]"},
        box_case{"/MediaBox [10 20 622 812]", "",
                 "/BBox [10 20 622 812] /Matrix [1 0 0 1 -10 -20]", "[0 0 612 792]"},
        box_case{"/MediaBox [10 20 622 812] /Rotate 90", "",
                 "/BBox [10 20 622 812] /Matrix [0 -1 1 0 -20 622]", "[0 0 792 612]"},
        box_case{"/MediaBox [10 20 622 812] /Rotate 180", "",
                 "/BBox [10 20 622 812] /Matrix [-1 0 0 -1 622 812]", "[0 0 612 792]"},
        box_case{"/MediaBox [10 20 622 812] /Rotate 270", "",
                 "/BBox [10 20 622 812] /Matrix [0 1 -1 0 812 -10]", "[0 0 792 612]"},
        box_case{"/MediaBox [0 0 612 792] /CropBox [50 60 300 400.5]", "",
                 "/BBox [50 60 300 400.5000] /Matrix [1 0 0 1 -50 -60]",
                 "[0 0 250 340.5000]"},
        box_case{"/MediaBox [-100 -50 200 250]", "",
                 "/BBox [-100 -50 200 250] /Matrix [1 0 0 1 100 50]", "[0 0 300 300]"},
        // Opposite corners in the other order describe the same box.
        box_case{"/MediaBox [612 792 12 0]", "",
                 "/BBox [12 0 612 792] /Matrix [1 0 0 1 -12 0]", "[0 0 600 792]"}));

class WriterRenders : public ::testing::TestWithParam<int> {};

TEST_P(WriterRenders, PagesLookAsTheInputPagesDid) {
  // Rendering needs pdftoppm; without it the test is skipped, not failed.
  if (!have("pdftoppm")) GTEST_SKIP() << "pdftoppm not installed";
  const int rotate = GetParam();
  pdf_builder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  // An offset media box, a smaller crop box, a rotation and a stamp whose appearance has its own
  // turning /Matrix, all combined on one page.
  b.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [10 20 622 812] /CropBox [10 20 600 800] "
           "/Rotate " + std::to_string(rotate) + " /Contents 4 0 R /Annots [5 0 R] >>");
  // Coloured rectangles near corners of the crop box, so a wrong turn or shift moves colour onto
  // other pixels.
  b.stream(4, "", "0 0 1 rg 15 25 40 20 re f 1 0 0 rg 540 760 50 30 re f "
                  "0 0.6 0 rg 20 740 10 40 re f");
  b.obj(5, "<< /Type /Annot /Subtype /Stamp /Rect [300 400 380 440] /AP << /N 6 0 R >> >>");
  b.stream(6, "/Type /XObject /Subtype /Form /BBox [0 0 20 40] /Matrix [0 1 -1 0 0 0]",
           "1 0 1 rg 0 0 20 40 re f 0 0 0 rg 0 0 5 5 re f");
  b.xref_trailer("/Root 1 0 R");
  std::string in = scratch_dir() + "/in.pdf";
  ASSERT_TRUE(write_file(in, b.str()));
  emitted e = emit(b.str());
  ASSERT_EQ(e.rc, 1) << e.error;
  // qpdf is optional; when it is present it must report no problems with the copy.
  if (have("qpdf")) {
    EXPECT_EQ(qpdf_problems(e.path), "");
  }
  // The renders are indexed by page from 1, and each side must give exactly one page.
  auto before = render(in, 1, 1), after = render(e.path, 1, 1);
  ASSERT_EQ(before.size(), 1u);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(before[1].w, after[1].w);
  EXPECT_EQ(before[1].h, after[1].h);
  // The image sizes must match exactly, but the pixels only within a differing share of one half.
  EXPECT_LE(differing_share(before[1], after[1]), 0.5);
  // The fixture must draw something, or equal renders would prove nothing.
  EXPECT_NE(before[1].rgb.find_first_not_of('\xff'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Rotations, WriterRenders, ::testing::Values(0, 90, 180, 270));

TEST(WriterContent, StreamsAreDecodedAndJoinedWithALineFeed) {
  pdf_builder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents [4 0 R 5 0 R] >>");
  // One flate-compressed and one plain stream. The form must hold both decoded, joined by a line
  // feed, and carry no /Filter.
  b.flate_stream(4, "", "0 0 m");
  b.stream(5, "", "10 10 l S");
  b.xref_trailer("/Root 1 0 R");
  emitted e = emit(b.str());
  ASSERT_EQ(e.rc, 1) << e.error;
  // 15 is "0 0 m" (5 bytes), the joining line feed (1) and "10 10 l S" (9).
  EXPECT_NE(form_of(e.bytes).find("/Length 15 >>\nstream\n0 0 m\n10 10 l S\nendstream"),
            std::string::npos)
      << form_of(e.bytes);
  EXPECT_EQ(form_of(e.bytes).find("/Filter"), std::string::npos);
}

TEST(WriterContent, PageWithoutContentsGetsAnEmptyForm) {
  pdf_builder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>");
  b.xref_trailer("/Root 1 0 R");
  emitted e = emit(b.str());
  ASSERT_EQ(e.rc, 1) << e.error;
  // A page without /Contents still gets a form, with an empty stream of length 0.
  EXPECT_NE(form_of(e.bytes).find("/Length 0 >>\nstream\n\nendstream"), std::string::npos);
}

TEST(WriterContent, UndecodableContentFailsTheWrite) {
  pdf_builder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>");
  b.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>");
  b.stream(4, "", "q Q");
  b.obj(5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 6 0 R >>");
  // The second page's content is flate-filtered but holds no deflate data.
  b.stream(6, "/Filter /FlateDecode", "this is not deflate data at all");
  b.xref_trailer("/Root 1 0 R");
  emitted e = emit(b.str());
  // The whole write fails, naming the page by its 1-based number, and no output file is made.
  EXPECT_EQ(e.rc, 0);
  EXPECT_EQ(e.error, "cannot decode the content of page 2");
  EXPECT_FALSE(fs::exists(e.path));
  // Left out, the page does not matter.
  emitted skipped = emit(b.str(), {1});
  EXPECT_EQ(skipped.rc, 1) << skipped.error;
}

TEST(WriterPages, KeptPagesFollowTheBlankListAndTheCount) {
  const std::string pdf = pages_of({"% one", "% two", "% three", "% four"});
  struct {
    std::vector<int32_t> blank;
    int32_t n_kept;
    std::vector<std::string> written;
  } cases[] = {
      {{}, 4, {"% one", "% two", "% three", "% four"}},
      {{1, 3}, 2, {"% one", "% three"}},
      {{1}, 2, {"% one", "% three"}},  // fewer to keep than pages left
      {{0, 1, 2, 3}, 0, {"% one"}},    // the output never has zero pages
  };
  for (const auto &c : cases) {
    // Kept pages are the non-blank ones in page order, stopped at n_kept: blank {1} with n_kept 2
    // keeps pages one and three. With every page blank and n_kept 0, the first page is written
    // anyway.
    emitted e = emit(pdf, c.blank, c.n_kept);
    ASSERT_EQ(e.rc, 1) << e.error;
    std::string kids;
    for (size_t k = 0; k < c.written.size(); ++k) {
      // The k-th written page is object 4k+6, so two pages give "/Kids [6 0 R 10 0 R]".
      kids += (k ? " " : "") + std::to_string(4 * k + 6) + " 0 R";
      EXPECT_NE(form_of(e.bytes, static_cast<int>(k)).find("stream\n" + c.written[k] + "\n"),
                std::string::npos);
    }
    // /Count comes before /Kids in the written page tree, as in the byte-exact layout.
    EXPECT_NE(e.bytes.find("/Count " + std::to_string(c.written.size()) + " /Kids [" + kids + "]>>"),
              std::string::npos);
    expect_table_consistent(e.bytes);
  }
}

// Pages written in place inside /Kids are read under numbers of their own above the file's,
// and are written out like any other page.
TEST(WriterPages, PagesWrittenInPlaceAreCarried) {
  pdf_builder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  // Kids holds two page dictionaries inline and one reference.
  b.obj(2, "<< /Type /Pages /Count 3 /Kids [<< /Type /Page /Parent 2 0 R /Contents 3 0 R >> "
           "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >> 5 0 R] >>");
  b.stream(3, "", "% one");
  b.stream(4, "", "% two");
  b.obj(5, "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>");
  b.stream(6, "", "% three");
  b.xref_trailer("/Root 1 0 R");
  // Dropping the second page, an inline one, leaves two pages, written as objects 6 and 10.
  emitted e = emit(b.str(), {1});
  ASSERT_EQ(e.rc, 1) << e.error;
  EXPECT_NE(form_of(e.bytes, 0).find("stream\n% one\n"), std::string::npos);
  EXPECT_NE(form_of(e.bytes, 1).find("stream\n% three\n"), std::string::npos);
  EXPECT_NE(e.bytes.find("/Count 2 /Kids [6 0 R 10 0 R]>>"), std::string::npos);
  expect_table_consistent(e.bytes);
}

TEST(WriterFailures, MessagesAndNothingWritten) {
  const std::string pdf = pages_of({"q Q", "q Q"});
  pdf_doc doc;
  ASSERT_TRUE(load(pdf, doc));
  // The loader refuses boxes without area, so the page list is bent here.
  doc.pages.items[1].x0 = doc.pages.items[1].x1;
  std::string out = scratch_dir() + "/out.pdf";
  // With two pages to keep, the bent page 2 is reached and the write fails with a message naming
  // it. With one page to keep, as next, it is never reached and the write succeeds.
  EXPECT_EQ(lsf_emit_blank_removal(doc, nullptr, 0, 2, out.c_str()), 0);
  EXPECT_STREQ(pdfcore_last_error(), "page 2 has a degenerate box");
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(lsf_emit_blank_removal(doc, nullptr, 0, 1, out.c_str()), 1);

  // A null output path fails with its own message.
  EXPECT_EQ(lsf_emit_blank_removal(doc, nullptr, 0, 1, nullptr), 0);
  EXPECT_STREQ(pdfcore_last_error(), "NULL output path");

  // A path into a folder that does not exist fails with "cannot write" and the full path.
  std::string nowhere = scratch_dir() + "/missing/out.pdf";
  EXPECT_EQ(lsf_emit_blank_removal(doc, nullptr, 0, 1, nowhere.c_str()), 0);
  EXPECT_EQ(std::string(pdfcore_last_error()), "cannot write " + nowhere);

  pdf_doc empty;
  // A document without pages fails before the path is tried, so the message is about the pages,
  // not the path that could not be written.
  EXPECT_EQ(lsf_emit_blank_removal(empty, nullptr, 0, 1, nowhere.c_str()), 0);
  EXPECT_STREQ(pdfcore_last_error(), "document has no pages");
}

TEST(WriterFailures, OutputIsReplacedWholeOrLeftAlone) {
  const std::string good = pages_of({"q Q"});
  std::string dir = scratch_dir(), out = dir + "/out.pdf";
  // An existing output with known bytes and mode 0640, to see that failed writes leave it
  // untouched and successful ones keep its mode.
  ASSERT_TRUE(write_file(out, "old bytes"));
  ::chmod(out.c_str(), 0640);
  pdf_doc doc;

  ASSERT_TRUE(load(good, doc));
  // A zero-height box on the only page makes the write fail, and the old bytes must survive
  // intact.
  doc.pages.items[0].y1 = doc.pages.items[0].y0;
  EXPECT_EQ(lsf_emit_blank_removal(doc, nullptr, 0, 1, out.c_str()), 0);
  EXPECT_EQ(read_file(out), "old bytes");

  // Reloaded because the page list was bent in place above.
  ASSERT_TRUE(load(good, doc));
  ASSERT_EQ(lsf_emit_blank_removal(doc, nullptr, 0, 1, out.c_str()), 1) << pdfcore_last_error();
  EXPECT_EQ(read_file(out).rfind("%PDF-1.4\n", 0), 0u);
  struct stat st;
  ASSERT_EQ(::stat(out.c_str(), &st), 0);
  // The replacement keeps the permission bits of the file it replaced.
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // A file one may not write to is not replaced behind its owner's back.
  if (::geteuid() != 0) {
    ::chmod(out.c_str(), 0440);
    // At mode 0440 the write must fail rather than replace the file some other way. This is
    // skipped for the root user, who can write whatever the mode.
    EXPECT_EQ(lsf_emit_blank_removal(doc, nullptr, 0, 1, out.c_str()), 0);
    EXPECT_EQ(std::string(pdfcore_last_error()), "cannot write " + out);
  }
  // An output path naming a folder cannot be replaced either.
  EXPECT_EQ(lsf_emit_blank_removal(doc, nullptr, 0, 1, dir.c_str()), 0);
  EXPECT_EQ(std::string(pdfcore_last_error()), "cannot write " + dir);

  // After all of these writes, failed and successful, only out.pdf may remain in the scratch
  // folder.
  size_t entries = 0;
  for (const auto &entry : fs::directory_iterator(dir)) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 1u) << "a temporary file was left behind";
}

// Objects are found by their heads, so a damaged object that swallowed the text of another
// file (its own catalog included) must not carry that catalog into the copy: the copy reads
// back with its own catalog and every kept page.
TEST(WriterFailures, StrayHeadsInCarriedObjectsDoNotReplaceTheCatalog) {
  pdf_builder b;
  // A damaged dictionary into which the start of another file has run, including an object head
  // for 1 that makes a catalog pointing at the empty page tree 9.
  b.obj(5, "<< /Type /Font /Subtype /Type3 /Enc%PDF-1.5\n1 0 obj\n<< /Type /Catalog /Pages 9 0 R >>");
  // Object-head and endobj text appears here only inside strings.
  b.obj(6, "<< /Title (1 0 obj) /Note (the end: endobj) >>");
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R 7 0 R] /Count 2 >>");
  b.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << /Font << /F 5 0 R >> "
           "/Properties << /P 6 0 R >> >> /Contents 4 0 R >>");
  b.stream(4, "", "0 0 10 10 re f");
  b.obj(7, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>");
  b.obj(9, "<< /Type /Pages /Kids [] /Count 0 >>");
  b.xref_trailer("/Root 1 0 R");
  // The second page (7) is dropped. The copy must reload with catalog 1 and a single page,
  // numbered 6.
  emitted e = emit(b.str(), {1});
  ASSERT_EQ(e.rc, 1) << e.error;
  pdf_doc copy;
  ASSERT_TRUE(load(e.bytes, copy)) << pdfcore_last_error();
  EXPECT_EQ(copy.root, 1);
  ASSERT_EQ(copy.pages.count(), 1);
  EXPECT_EQ(copy.pages.items[0].num, 6);
  // Past the copy's own catalog at offset 9, no "1 0 obj" may remain, so any carried text that
  // spelled one has been rewritten.
  EXPECT_EQ(e.bytes.find("1 0 obj", 20), std::string::npos);
  // In the carried string, the o of obj is written as the octal escape \157, so the string keeps
  // its value but no longer reads as an object head.
  EXPECT_NE(e.bytes.find("(1 0 \\157bj)"), std::string::npos);
}

// The last check before a copy is written: it must read back with its own catalog and
// exactly the pages written, whatever else the carried text did to it.
TEST(WriterFailures, OnlyCopiesThatReadBackAreWritten) {
  const emitted e = emit(pages_of({"0 0 1 1 re f", "q Q"}));
  ASSERT_EQ(e.rc, 1) << e.error;
  // lsf_copy_reads_back takes the bytes and the page count the copy must have.
  auto reads_back = [](const std::string &pdf, int64_t pages) {
    return lsf_copy_reads_back(reinterpret_cast<const uint8_t *>(pdf.data()), pdf.size(), pages);
  };
  EXPECT_TRUE(reads_back(e.bytes, 2));
  // A page count other than the one written is refused.
  EXPECT_FALSE(reads_back(e.bytes, 1));
  // The first 40 bytes alone do not read back.
  EXPECT_FALSE(reads_back(e.bytes.substr(0, 40), 2));
  EXPECT_FALSE(reads_back("", 0));
  // A head standing after the catalog's own replaces it.
  const size_t xref = e.bytes.rfind("xref\n");
  // A second head for object 1, placed after the real one just before the table, points /Pages
  // elsewhere.
  const std::string stray = e.bytes.substr(0, xref) + "1 0 obj\n<< /Type /Catalog /Pages 7 0 R >>\nendobj\n" +
                            e.bytes.substr(xref);
  EXPECT_FALSE(reads_back(stray, 2));
  // One that makes the copy look encrypted.
  const std::string locked = e.bytes + "trailer\n<< /Encrypt 1 0 R >>\n";
  EXPECT_FALSE(reads_back(locked, 2));
}

// Every kept page carries all of the content it draws, so pages sharing one large content
// stream make an output many times their input. Past a hundred and twenty-eight megabytes
// and sixty-four times the input the write fails, as for want of memory, before it is built.
TEST(WriterFailures, OutputsFarLargerThanTheirInputAreRefused) {
  // Every page draws the same content 4, a flate stream of 1 MiB of spaces and a rectangle.
  // Deflate keeps the input small, while each page's form carries the whole decoded megabyte.
  auto sharing = [](int pages) {
    pdf_builder b;
    b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (int i = 0; i < pages; ++i) {
      kids += std::to_string(10 + i) + " 0 R ";
      b.obj(10 + i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R >>");
    }
    b.obj(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    b.flate_stream(4, "", std::string(1 << 20, ' ') + "0 0 1 1 re f");
    b.xref_trailer("/Root 1 0 R");
    return b.str();
  };
  const emitted fits = emit(sharing(20));
  ASSERT_EQ(fits.rc, 1) << fits.error;
  // 20 pages give more than 20 MiB of output, still within the bound.
  EXPECT_GT(fits.bytes.size(), 20u << 20);
  // 160 pages would need over 160 MiB, past 128 MiB and far past 64 times the small input, so the
  // build is refused and no file is made.
  const emitted refused = emit(sharing(160));
  EXPECT_EQ(refused.rc, 0);
  EXPECT_EQ(refused.error, "failed to build output");
  EXPECT_FALSE(fs::exists(refused.path));
}

TEST(WriterAnnotations, VisibleAppearancesAreDrawnOverThePage) {
  pdf_builder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
           "/Annots [5 0 R 6 0 R 7 0 R 8 0 R] /Contents 4 0 R >>");
  b.stream(4, "", "q Q");
  b.obj(5, "<< /Type /Annot /Subtype /Stamp /Rect [100 100 120 140] /AP << /N 9 0 R >> >>");
  b.obj(6, "<< /Type /Annot /Subtype /Link /Rect [0 0 50 50] /AP << /N 9 0 R >> >>");
  b.obj(7, "<< /Type /Annot /Subtype /Stamp /F 2 /Rect [0 0 50 50] /AP << /N 9 0 R >> >>");
  b.obj(8, "<< /Type /Annot /Subtype /Square /Rect [140 100 100 120] /AP << /N 10 0 R >> >>");
  b.stream(9, "/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 0 1 rg 0 0 10 10 re f");
  b.stream(10, "/Type /XObject /Subtype /Form /BBox [0 0 10 20] /Matrix [0 1 -1 0 0 0]",
           "0 0 10 20 re f");
  b.xref_trailer("/Root 1 0 R");
  emitted e = emit(b.str());
  ASSERT_EQ(e.rc, 1) << e.error;
  // Stamp 5 spans [100 100 120 140], 20 by 40 over a 10 by 10 box, so it is scaled 2 and 4 at
  // 100,100. Link 6 is not drawn although it has an appearance, and 7 has flag 2 (hidden). Square
  // 8's reversed corners make [100 100 140 120]; its turned form spans x -20..0 and y 0..10, so it
  // is scaled 2 and 2, with x shift 100 - 2·(-20) = 140.
  const std::string draw = "q 1 0 0 1 0 0 cm /F Do Q\nq 2 0 0 4 100 100 cm /A1 Do Q\n"
                           "q 2 0 0 2 140 100 cm /A2 Do Q";
  EXPECT_EQ(object_text(e.bytes, 5),
            "5 0 obj\n<< /Length " + std::to_string(draw.size()) + " >>\nstream\n" + draw +
                "\nendstream\nendobj");
  // The appearance forms join /F as /A1 and /A2, numbered 7 and 8 after the page.
  EXPECT_NE(page_of(e.bytes).find("/Resources << /XObject << /F 3 0 R /A1 7 0 R /A2 8 0 R >> >>"),
            std::string::npos)
      << page_of(e.bytes);
  EXPECT_NE(object_text(e.bytes, 7).find("0 0 1 rg 0 0 10 10 re f"), std::string::npos);
  // Annotations are drawn into the page, not carried, so the page has no /Annots.
  EXPECT_EQ(page_of(e.bytes).find("/Annots"), std::string::npos);
  expect_table_consistent(e.bytes);
}

// Annotations a viewer draws from their own keys, and form values it makes itself, are left
// to the viewer: the copy draws appearance forms only.
TEST(WriterAnnotations, OnlyAppearanceFormsAreDrawn) {
  pdf_builder b;
  // NeedAppearances leaves field appearances to the viewer, and the copy makes none.
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /NeedAppearances true >> >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
           "/Annots [5 0 R 6 0 R 7 0 R 8 0 R] /Contents 4 0 R >>");
  b.stream(4, "", "q Q");
  // The square with only a colour, the caret and the text field have no /AP, so of the four only
  // stamp 6 is drawn.
  b.obj(5, "<< /Type /Annot /Subtype /Square /Rect [0 0 50 50] /C [1 0 0] >>");
  b.obj(6, "<< /Type /Annot /Subtype /Stamp /Rect [100 100 120 140] /AP << /N 9 0 R >> >>");
  b.obj(7, "<< /Type /Annot /Subtype /Caret /Rect [0 0 50 50] >>");
  b.obj(8, "<< /Type /Annot /Subtype /Widget /FT /Tx /V (value) /Rect [0 0 50 50] >>");
  b.stream(9, "/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 0 1 rg 0 0 10 10 re f");
  b.xref_trailer("/Root 1 0 R");
  emitted e = emit(b.str());
  ASSERT_EQ(e.rc, 1) << e.error;
  const std::string draw = "q 1 0 0 1 0 0 cm /F Do Q\nq 2 0 0 4 100 100 cm /A1 Do Q";
  EXPECT_EQ(object_text(e.bytes, 5),
            "5 0 obj\n<< /Length " + std::to_string(draw.size()) + " >>\nstream\n" + draw +
                "\nendstream\nendobj");
  expect_table_consistent(e.bytes);
}

// The appearance form is placed by its own /BBox and /Matrix: the same keys in private data
// (an array here, a dictionary there) say nothing about it.
TEST(WriterAnnotations, AppearancesArePlacedByTheFormsOwnKeys) {
  // Each form hides a /BBox, and the first also a /Matrix, in nested private data ahead of its
  // real /BBox.
  const char *forms[] = {
      "/Type /XObject /Subtype /Form /Private [/BBox [0 0 1 1] /Matrix [3 0 0 3 0 0]] "
      "/BBox [0 0 10 10]",
      "/Type /XObject /Subtype /Form /PieceInfo << /App << /BBox [0 0 1 1] >> >> "
      "/BBox [0 0 10 10]",
  };
  for (const char *form : forms) {
    pdf_builder b;
    b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R] "
             "/Contents 4 0 R >>");
    b.stream(4, "", "q Q");
    b.obj(5, "<< /Type /Annot /Subtype /Stamp /Rect [100 100 120 140] /AP << /N 9 0 R >> >>");
    b.stream(9, form, "0 0 1 rg 0 0 10 10 re f");
    b.xref_trailer("/Root 1 0 R");
    emitted e = emit(b.str());
    ASSERT_EQ(e.rc, 1) << e.error;
    // The placement must match a plain 10 by 10 box: scaled 2 and 4 at 100,100, as in the test
    // above.
    EXPECT_NE(object_text(e.bytes, 5).find("q 2 0 0 4 100 100 cm /A1 Do Q"), std::string::npos)
        << form << "\n" << object_text(e.bytes, 5);
  }
}

}  // namespace
