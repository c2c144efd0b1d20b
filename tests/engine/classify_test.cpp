// The blank decision: the text test's delimiter rules, the light-pixel rule and its threshold
// edges, and the marks that keep a page whatever its pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/classify.h"
#include "leafsift.h"
#include "support/jbig2_writer.h"
#include "support/pdf_builder.h"
#include "support/stream_encodings.h"
#include "support/test_paths.h"

namespace {

bool shows(const std::string &s) {
  return content_shows_text(reinterpret_cast<const uint8_t *>(s.data()),
                            static_cast<int32_t>(s.size()));
}

TEST(TextTest, DelimiterRules) {
  struct {
    const char *content;
    bool text;
  } cases[] = {
      {"BT /F1 12 Tf (Hello) Tj ET", true},
      {"[(a) 120 (b)]TJ", true},
      {"(line)' ", true},
      {"1 2 (x)\" ", true},
      {"<48656C6C6F>Tj", true},  // a hex string straight before Tj
      {"<48656C6C6F> Tj", true},
      {"/Tj", true},             // names and strings count too
      {"(Tj)", true},
      {"Tj", false},             // position 0 is never an operator
      {"xTj", false},
      {"0Tj", false},
      {"q Q", false},
      {"1 0 0 1 0 0 cm", false},
      {"abc '", false},           // the last byte is not examined
      {" Tk", false},
  };
  for (const auto &c : cases) EXPECT_EQ(shows(c.content), c.text) << c.content;
  EXPECT_FALSE(content_shows_text(nullptr, 0));
}

TEST(LightShare, DarkestChannelDecides) {
  auto share = [](std::vector<uint8_t> px, int t) {
    return light_share(px.data(), static_cast<int64_t>(px.size() / 4), t);
  };
  // Blue ballpoint is ink: its red channel is dark even though its blue is light.
  EXPECT_EQ(share({60, 80, 190, 255}, 99), 0.0);
  EXPECT_EQ(share({0, 0, 255, 255}, 99), 0.0);   // pure blue is ink
  EXPECT_EQ(share({255, 255, 0, 255}, 99), 0.0); // so is yellow
  // Grey pixels count exactly as by any single channel: t = 99 takes 156 up, t = 100 155 up.
  EXPECT_EQ(share({156, 156, 156, 255}, 99), 100.0);
  EXPECT_EQ(share({155, 155, 155, 255}, 99), 0.0);
  EXPECT_EQ(share({155, 155, 155, 255}, 100), 100.0);
  EXPECT_EQ(share({254, 254, 254, 255}, 1), 100.0);
  EXPECT_EQ(share({253, 253, 253, 255}, 1), 0.0);
  EXPECT_EQ(share({255, 255, 255, 255, 0, 0, 0, 255}, 99), 50.0);
  EXPECT_EQ(light_share(nullptr, 0, 99), 100.0);
}

class Detect : public ::testing::Test {
 protected:
  void SetUp() override { leafsift_init(); }
  void TearDown() override { leafsift_cleanup(); }
  std::string detect(const std::string &pdf, int t = 99) {
    std::string path = scratch_dir() + "/d.pdf";
    EXPECT_TRUE(write_file(path, pdf));
    const char *r = leafsift_detect(path.c_str(), t);
    return r ? r : std::string("error: ") + leafsift_last_error();
  }
};

TEST_F(Detect, ThresholdEdges) {
  // 408 x 528 pixels at 48 dpi; a rule of 2 x 540 points, about 0.5 % of the pixels.
  std::string rule = simple_pdf({"0 g 0 0 612 2.5 re f"});
  EXPECT_EQ(detect(rule, 99), "[1]");
  EXPECT_EQ(detect(rule, 100), "[]");
  std::string white = simple_pdf({"1 g 0 0 612 792 re f", ""});
  for (int t : {1, 50, 99, 100, 0, -5, 1000}) EXPECT_EQ(detect(white, t), "[1,2]") << t;
  std::string blue = simple_pdf({"0 0 1 rg 0 0 612 792 re f", "1 1 0 rg 0 0 612 792 re f"});
  EXPECT_EQ(detect(blue), "[]");
}

TEST_F(Detect, MarksKeepAPage) {
  pdf_builder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R 8 0 R] /Count 6 >>");
  const std::string page = "/Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] ";
  // A signature stamp: an annotation with a normal appearance.
  b.obj(3, "<< " + page + "/Annots [<< /Subtype /Stamp /Rect [10 10 100 50] /AP << /N 20 0 R >> >>] >>");
  // A link and a hidden annotation do not count.
  b.obj(4, "<< " + page + "/Annots [<< /Subtype /Link /Rect [0 0 9 9] /AP << /N 20 0 R >> >> "
           "<< /Subtype /Stamp /F 2 /Rect [0 0 9 9] /AP << /N 20 0 R >> >>] >>");
  // A shading from the resources.
  b.obj(5, "<< " + page + "/Contents 21 0 R /Resources << /Shading << /Sh0 << /ShadingType 2 >> >> >> >>");
  // Content in a filter this library does not decode.
  b.obj(6, "<< " + page + "/Contents 22 0 R >>");
  // Text in ASCII85 content, which the text test reads through the same filter.
  b.obj(7, "<< " + page + "/Contents 23 0 R >>");
  // A page too large to render.
  b.obj(8, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 50000 50000] >>");
  b.stream(20, "/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 g 0 0 10 10 re f");
  b.stream(21, "", "/Sh0 sh");
  b.stream(22, "/Filter /JBIG2Decode", "\x80\x0b\x60\x50");
  b.stream(23, "/Filter /ASCII85Decode", "6<#'U880Lq<,*OE;u~>");  // "BT (Hi) Tj ET"
  b.xref_trailer("/Root 1 0 R");
  EXPECT_EQ(detect(b.str()), "[2]");

  // Stopping the drawing at the first mark settles the same verdicts as drawing in full.
  std::string pdf = b.str();
  c_ptr<uint8_t> bytes(static_cast<uint8_t *>(std::malloc(pdf.size())));
  std::memcpy(bytes.get(), pdf.data(), pdf.size());
  pdf_doc doc;
  ASSERT_EQ(doc_load_bytes(std::move(bytes), static_cast<int32_t>(pdf.size()), "m", doc), 0);
  for (int32_t i = 0; i < doc.pages.count(); ++i) {
    page_verdict quick = classify_page(doc, i, 99), full = classify_page(doc, i, 99, true);
    EXPECT_EQ(quick.blank, full.blank) << i;
    EXPECT_EQ(quick.unread, full.unread) << i;
    EXPECT_EQ(quick.marked, full.marked) << i;
    EXPECT_EQ(quick.reason, full.reason) << i;
  }
}

// The verdict of page 1 of a document built in code.
// The verdict of page 1 of a document built in code, under the options (the light rule at 99
// by default), drawn only as far as the verdict needs or whole.
page_verdict verdict_of(pdf_builder &b, const detect_options &o = {}, bool full = false) {
  b.xref_trailer("/Root 1 0 R");
  const std::string &pdf = b.str();
  c_ptr<uint8_t> bytes(static_cast<uint8_t *>(std::malloc(pdf.size())));
  std::memcpy(bytes.get(), pdf.data(), pdf.size());
  pdf_doc doc;
  EXPECT_EQ(doc_load_bytes(std::move(bytes), static_cast<int32_t>(pdf.size()), "v", doc), 0);
  return classify_page_with(doc, 0, o, full);
}

pdf_builder one_page(const std::string &page_extra,
                     const std::string &box = "[0 0 612 792]") {
  pdf_builder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox " + box + " " + page_extra + " >>");
  return b;
}

detect_options scan_rule() {
  detect_options o;
  o.rule = blank_rule::scan;
  return o;
}

TEST(TextVerdict, TextIsTextWhateverTheContentsEncoding) {
  using namespace stream_encodings;
  for (const encoding &e : k_content_encodings) {
    pdf_builder b = one_page("/Contents 4 0 R");
    b.stream(4, e.filter, e.encode(k_text_content));
    const page_verdict v = verdict_of(b);
    EXPECT_TRUE(v.text) << e.name;
    EXPECT_FALSE(v.blank) << e.name;
  }
}

TEST(TextVerdict, TextInAFormAsDeepAsTheRendererRunsForms) {
  for (int depth : {1, 4, 12, 32}) {
    pdf_builder b = one_page("/Contents 4 0 R /Resources << /XObject << /A 5 0 R >> >>");
    b.stream(4, "", "/A Do");
    const std::string form = "/Type /XObject /Subtype /Form /BBox [0 0 10 10]";
    for (int level = 1; level < depth; level++)
      b.stream(4 + level, form + " /Resources << /XObject << /A " + std::to_string(5 + level) +
                              " 0 R >> >>", "/A Do");
    b.flate_stream(4 + depth, form, "BT (deep) Tj ET");
    const page_verdict v = verdict_of(b);
    EXPECT_TRUE(v.text) << depth;
    EXPECT_FALSE(v.blank) << depth;
  }
}

TEST_F(Detect, WholePageBoxIsRendered) {
  // A box centred on the origin: ink in its lower-left quarter must be seen.
  std::string pdf = simple_pdf({"0 g -300 -400 300 400 re f"}, "[-300 -400 300 400]");
  EXPECT_EQ(detect(pdf), "[]");
}

using leafsift::engine::reason;
using leafsift::engine::to_text;

// A page with only its content stream, drawn under the rule.
page_verdict verdict_of_content(const std::string &content, const detect_options &o,
                                bool full = false, const std::string &box = "[0 0 612 792]") {
  pdf_builder b = one_page("/Contents 4 0 R", box);
  b.stream(4, "", content);
  return verdict_of(b, o, full);
}

// Each page says why it is blank or kept, the same whether it is drawn whole or only as far
// as its verdict needs.
TEST(Reason, EachKindOfPageSaysWhy) {
  struct row {
    const char *name;
    std::string page_extra;
    std::vector<std::pair<int, std::string>> streams;  // object number, dictionary + data
    reason light, scan;
  } rows[] = {
      {"nothing drawn", "/Contents 4 0 R", {{4, ""}}, reason::blank, reason::blank},
      {"a black square", "/Contents 4 0 R", {{4, "0 g 100 100 200 200 re f"}}, reason::ink,
       reason::ink},
      {"text", "/Contents 4 0 R", {{4, "BT /F1 12 Tf 72 700 Td (Hi) Tj ET"}}, reason::text,
       reason::text},
      {"only a shading",
       "/Contents 4 0 R /Resources << /Shading << /Sh0 << /ShadingType 2 /ColorSpace "
       "/DeviceGray /Coords [0 0 612 0] /Function << /FunctionType 2 /Domain [0 1] /C0 [1] "
       "/C1 [0.9] /N 1 >> >> >> >>",
       {{4, "/Sh0 sh"}}, reason::shading, reason::shading},
      {"only a stamp's appearance",
       "/Annots [<< /Subtype /Stamp /Rect [100 100 300 160] /AP << /N 5 0 R >> >>]",
       {{5, "/Type /XObject /Subtype /Form /BBox [0 0 200 60]\n1 0 0 RG 2 w 4 4 192 52 re s"}},
       reason::annotation, reason::annotation},
      {"an image in a filter not decoded",
       "/Contents 4 0 R /Resources << /XObject << /Im 5 0 R >> >>",
       {{4, "100 0 0 100 100 100 cm /Im Do"},
        {5, "/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray "
            "/BitsPerComponent 1 /Filter /JBIG2Decode\n\x80\x0b\x60\x50"}},
       reason::unread, reason::unread},
      {"black all over", "/Contents 4 0 R", {{4, "0 g 0 0 612 792 re f"}}, reason::ink,
       reason::paper},
  };
  for (const row &r : rows) {
    for (const bool scan : {false, true}) {
      for (const bool full : {false, true}) {
        pdf_builder b = one_page(r.page_extra);
        for (const auto &[num, text] : r.streams) {
          const size_t cut = text.find('\n');
          b.stream(num, cut == std::string::npos ? "" : text.substr(0, cut),
                   cut == std::string::npos ? text : text.substr(cut + 1));
        }
        const page_verdict v = verdict_of(b, scan ? scan_rule() : detect_options{}, full);
        const reason want = scan ? r.scan : r.light;
        EXPECT_EQ(to_text(v.reason), std::string(to_text(want)))
            << r.name << (scan ? " (scan rule)" : "") << (full ? " (drawn whole)" : "");
        EXPECT_EQ(v.blank, want == reason::blank) << r.name;
      }
    }
  }
}

TEST(Reason, NamesAreTheOutputsWords) {
  const std::pair<reason, const char *> names[] = {
      {reason::blank, "blank"},       {reason::text, "text"},       {reason::unread, "unread"},
      {reason::annotation, "annotation"}, {reason::shading, "shading"}, {reason::ink, "ink"},
      {reason::paper, "paper"}};
  for (const auto &[r, name] : names) EXPECT_STREQ(to_text(r), name);
}

// The scan rule's paper is the tone most of the page shows only when that tone could be
// paper: a page painted dark or in a strong colour all over, or filled with the stand-in for
// a pattern, is kept and says so; aged, cream and newsprint stock still count as paper.
TEST(ScanPaper, PaperMustLookLikePaper) {
  struct row {
    const char *name;
    const char *content;
    reason want;
  } rows[] = {
      {"black", "0 g 0 0 612 792 re f", reason::paper},
      {"red", "1 0 0 rg 0 0 612 792 re f", reason::paper},
      {"dark grey", "0.3 g 0 0 612 792 re f", reason::paper},
      {"mid grey", "0.5 g 0 0 612 792 re f", reason::paper},
      {"strong yellow", "1 1 0 rg 0 0 612 792 re f", reason::paper},
      {"strong blue", "0.2 0.4 0.9 rg 0 0 612 792 re f", reason::paper},
      {"a pattern all over", "/Pattern cs /P0 scn 0 0 612 792 re f", reason::paper},
      {"white", "1 g 0 0 612 792 re f", reason::blank},
      {"light cream", "0.98 0.95 0.85 rg 0 0 612 792 re f", reason::blank},
      {"aged, yellowed", "0.93 0.88 0.76 rg 0 0 612 792 re f", reason::blank},
      {"newsprint", "0.85 0.83 0.78 rg 0 0 612 792 re f", reason::blank},
      {"dim grey scan", "0.7 g 0 0 612 792 re f", reason::blank},
      {"text on newsprint", "0.85 0.83 0.78 rg 0 0 612 792 re f 0 g 100 400 300 12 re f",
       reason::ink},
  };
  for (const row &r : rows) {
    const page_verdict v = verdict_of_content(r.content, scan_rule());
    EXPECT_EQ(to_text(v.reason), std::string(to_text(r.want))) << r.name;
    EXPECT_EQ(v.blank, r.want == reason::blank) << r.name;
    EXPECT_EQ(v.paper_like, r.want != reason::paper) << r.name;
  }
  // The limits are the options': loosened, a dark page is paper again; tightened, cream is not.
  detect_options loose = scan_rule();
  loose.scan.min_paper_tone = 0;
  loose.scan.max_paper_tint = 255;
  EXPECT_TRUE(verdict_of_content("0 g 0 0 612 792 re f", loose).blank);
  EXPECT_TRUE(verdict_of_content("1 0 0 rg 0 0 612 792 re f", loose).blank);
  detect_options strict = scan_rule();
  strict.scan.max_paper_tint = 10;
  EXPECT_EQ(verdict_of_content("0.98 0.95 0.85 rg 0 0 612 792 re f", strict).reason,
            reason::paper);
  strict = scan_rule();
  strict.scan.min_paper_tone = 250;
  EXPECT_EQ(verdict_of_content("0.85 0.83 0.78 rg 0 0 612 792 re f", strict).reason,
            reason::paper);
}

// On a 50 mm label the 20 mm margin would leave a strip of 10 mm in the middle: marks that
// it would set aside as scanner artefacts are ink on a page this small.
TEST(ScanPaper, MarginShrinksOnSmallPages) {
  const std::string label = "[0 0 141.73 141.73]";  // 50 mm square
  struct row {
    const char *name;
    const char *content;
    reason want;
  } rows[] = {
      {"nothing", "", reason::blank},
      // 30 mm long, 0.5 mm thick, 12 mm below the top edge: an edge line within 20 mm.
      {"an underline near the top", "0 g 28.35 106.3 85.05 1.42 re f", reason::ink},
      // 15 mm wide from the left edge: within 20 mm it would be a scanner band.
      {"a bar printed from the edge", "0 g 0 56.7 42.5 28.35 re f", reason::ink},
  };
  for (const row &r : rows) {
    const page_verdict v = verdict_of_content(r.content, scan_rule(), false, label);
    EXPECT_EQ(to_text(v.reason), std::string(to_text(r.want))) << r.name;
  }
  // The same underline 12 mm below the top of a letter page is still a scanner's edge line.
  const page_verdict letter = verdict_of_content("0 g 100 756 85.05 1.42 re f", scan_rule());
  EXPECT_TRUE(letter.blank);
}

}  // namespace

// A page scanned to JBIG2, its image drawn over the whole page as scanners write it.
pdf_builder jbig2_scan(const std::vector<uint8_t> &data, const std::string &decode = "") {
  pdf_builder b = one_page("/Contents 4 0 R /Resources << /XObject << /Im 5 0 R >> >>");
  b.stream(4, "", "612 0 0 792 0 0 cm /Im Do");
  b.stream(5, "/Type /XObject /Subtype /Image /Width 612 /Height 792 /ColorSpace /DeviceGray "
              "/BitsPerComponent 1 /Filter /JBIG2Decode" + decode,
           std::string(data.begin(), data.end()));
  return b;
}

// JBIG2 scans are judged on their pixels under both rules, like any other scan: an empty back
// side is blank; a short line of handwriting or of symbol-coded text is ink under the scan
// rule (under the light rule too little of the page is dark); a page written over is ink under
// both; and a page whose coded data were cut is kept unjudged.
TEST(Jbig2Scan, JudgedOnItsPixels) {
  const jb2w::bitmap empty(612, 792);
  jb2w::bitmap signed_page = empty;
  for (int x = 300; x < 420; x++)
    for (int y = 700; y < 703; y++) signed_page.set(x, y, 1);
  auto generic_page = [](const jb2w::bitmap &page) {
    jb2w::stream s;
    s.page_info({612, 792});
    s.generic_region(page, {});
    s.end_of_page();
    return s.bytes();
  };
  jb2w::stream text;
  text.page_info({612, 792});
  const std::vector<jb2w::bitmap> glyphs = jb2w::sample_glyphs();
  const uint32_t dict = text.symbol_dict(glyphs);
  text.text_region(50, 25, {100, 100}, glyphs, jb2w::sample_line(), {}, {dict});
  text.end_of_page();
  jb2w::bitmap written = empty;
  jb2w::compose(&written, jb2w::random_bitmap(400, 500, 7, 0.3), 100, 150, 0);
  std::vector<uint8_t> cut = generic_page(written);
  cut.resize(cut.size() / 2);

  struct {
    const char *name;
    std::vector<uint8_t> data;
    std::string decode;
    bool blank_light, blank_scan, unread;
  } cases[] = {
      {"an empty back side", generic_page(empty), "", true, true, false},
      {"a signature", generic_page(signed_page), "", true, false, false},
      {"symbol-coded text", text.bytes(), "", true, false, false},
      {"a page written over", generic_page(written), "", false, false, false},
      {"an empty side under /Decode [1 0]", generic_page(empty), " /Decode [1 0]", false, false,
       false},
      {"coded data cut in half", cut, "", false, false, true},
  };
  for (const auto &c : cases) {
    for (const bool scan : {false, true}) {
      pdf_builder b = jbig2_scan(c.data, c.decode);
      const page_verdict v = verdict_of(b, scan ? scan_rule() : detect_options{}, true);
      EXPECT_EQ(v.blank, scan ? c.blank_scan : c.blank_light)
          << c.name << (scan ? " (scan rule)" : "");
      EXPECT_EQ(v.unread, c.unread) << c.name << (scan ? " (scan rule)" : "");
    }
  }
}
