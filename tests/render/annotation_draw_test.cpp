// Annotations over a rendered page: each kind a viewer shows keeps its page under both rules,
// the shapes and markup drawn from their own keys darken the pixels under them, appearance
// forms are fitted onto their rectangles, and what does not show leaves the page blank.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/classify.h"
#include "pdfcore/document.h"
#include "render/content/annotation_draw.h"
#include "render/render.h"
#include "support/pdf_builder.h"

namespace {

bool load(const std::string &pdf, pdf_doc &doc) {
  c_ptr<uint8_t> bytes(static_cast<uint8_t *>(std::malloc(pdf.size())));
  std::memcpy(bytes.get(), pdf.data(), pdf.size());
  return doc_load_bytes(std::move(bytes), static_cast<int32_t>(pdf.size()), "t", doc) == 0;
}

// One empty 200 x 200 point page carrying the annotation `annot` (a dictionary's entries) as
// object 5, with a black appearance form 6 and whatever the catalog adds.
std::string annotated_page(const std::string &annot, const std::string &catalog_extra = "",
                           const std::string &more_objects = "") {
  pdf_builder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
           "/Annots [5 0 R] >>");
  b.stream(4, "", "");
  b.obj(5, "<< /Type /Annot " + annot + " >>");
  b.stream(6, "/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 g 0 0 10 10 re f");
  if (!more_objects.empty()) b.obj(7, more_objects);
  b.xref_trailer("/Root 1 0 R");
  return b.str();
}

// Pixels of the page at 48 dpi whose darkest channel is under 200.
int dark_pixels(const pdf_doc &doc) {
  int w = 0, h = 0;
  c_ptr<uint8_t> px = lsf_render_page(doc, 0, 48, &w, &h);
  if (!px) return -1;
  int dark = 0;
  for (int i = 0; i < w * h; ++i) {
    const uint8_t *p = px.get() + 4 * i;
    if (std::min({p[0], p[1], p[2]}) < 200) ++dark;
  }
  return dark;
}

bool blank_under(const pdf_doc &doc, blank_rule rule) {
  detect_options o;
  o.rule = rule;
  return classify_page_with(doc, 0, o).blank;
}

constexpr char k_need[] = "/AcroForm << /Fields [5 0 R] /NeedAppearances true >>";
constexpr char k_rect[] = "/Rect [50 50 150 150] ";

struct annot_case {
  const char *what;
  std::string annot;
  std::string catalog = "";
  std::string parent = "";  // object 7
  bool kept = true;         // under both rules
  bool darkens = true;      // the render shows it
};

// What shows, one row per subtype and flag, and whether the render draws it.
std::vector<annot_case> cases() {
  const std::string r = k_rect;
  return {
      {"square, /BS width", "/Subtype /Square " + r + "/C [0 0 1] /BS << /W 4 >>"},
      {"square, interior only", "/Subtype /Square " + r + "/C [] /IC [1 0 0]"},
      {"square, no /C", "/Subtype /Square " + r},
      {"circle, /Border width", "/Subtype /Circle " + r + "/C [0] /Border [0 0 3]"},
      {"line", "/Subtype /Line " + r + "/L [50 50 150 150] /C [1 0 0]"},
      {"polygon, CMYK", "/Subtype /Polygon " + r + "/Vertices [50 50 150 50 100 150] /C [0 0 0 1]"},
      {"polyline", "/Subtype /PolyLine " + r + "/Vertices [50 50 150 50 100 150] /C [0 0 0]"},
      {"ink", "/Subtype /Ink " + r + "/InkList [[50 50 100 120 150 60] [60 140 140 140]] /C [0 0.5 0]"},
      {"highlight", "/Subtype /Highlight " + r + "/QuadPoints [50 150 150 150 50 100 150 100] /C [1 1 0]"},
      {"underline", "/Subtype /Underline " + r + "/QuadPoints [50 150 150 150 50 100 150 100] /C [0 0 1]"},
      {"squiggly", "/Subtype /Squiggly " + r + "/QuadPoints [50 150 150 150 50 100 150 100] /C [1 0 0]"},
      {"strikeout", "/Subtype /StrikeOut " + r + "/QuadPoints [50 150 150 150 50 100 150 100] /C [1 0 0]"},
      {"free text box", "/Subtype /FreeText " + r + "/DA (/Helv 12 Tf 0 g) /Contents (note)"},
      {"caret marks only", "/Subtype /Caret " + r + "/C [0 0 1]", "", "", true, false},
      {"stamp marks only", "/Subtype /Stamp " + r + "/Name /Approved", "", "", true, false},
      {"file attachment marks only", "/Subtype /FileAttachment " + r, "", "", true, false},
      {"note icon marks only", "/Subtype /Text " + r + "/Contents (see here)", "", "", true, false},
      {"appearance form", "/Subtype /Square " + r + "/C [1 0 0] /AP << /N 6 0 R >>"},
      {"appearance states without a stream", "/Subtype /Square " + r + "/C [0 0 1] /AP << /N << /On 9 0 R >> >>"},
      {"printable flag", "/Subtype /Line " + r + "/F 4 /L [50 50 150 150]"},
      {"transparent colour", "/Subtype /Ink " + r + "/C [] /InkList [[50 50 150 150]]", "", "", true, false},
      {"zero border", "/Subtype /Square " + r + "/C [0] /Border [0 0 0]", "", "", true, false},
      {"square without a rectangle", "/Subtype /Square /C [0] /IC [0]", "", "", true, false},
      {"border wider than the square", "/Subtype /Square /Rect [90 90 110 110] /C [0] /Border [0 0 50]"},
      {"field value, form needs appearances", "/Subtype /Widget /FT /Tx " + r + "/V (filled)", k_need, "", true, false},
      {"field value through /Parent", "/Subtype /Widget " + r + "/Parent 7 0 R", k_need, "<< /FT /Tx /V (x) >>", true, false},
      {"widget appearance", "/Subtype /Widget /FT /Tx " + r + "/AP << /N 6 0 R >>"},
      {"hidden", "/Subtype /Square " + r + "/F 2 /C [0]", "", "", false, false},
      {"no view", "/Subtype /Ink " + r + "/F 32 /InkList [[50 50 150 150]]", "", "", false, false},
      {"hidden appearance", "/Subtype /Stamp " + r + "/F 2 /AP << /N 6 0 R >>", "", "", false, false},
      {"link", "/Subtype /Link " + r + "/C [0 0 1] /Border [0 0 1]", "", "", false, false},
      {"field value, appearances not asked for", "/Subtype /Widget /FT /Tx " + r + "/V (filled)", "", "", true, false},
      {"empty field with a frame colour", "/Subtype /Widget /FT /Tx " + r + "/MK << /BG [0.9 0.9 1] >>", "", "", true, false},
      {"empty field value", "/Subtype /Widget /FT /Tx " + r + "/V ()", k_need, "", false, false},
      {"check box off", "/Subtype /Widget /FT /Btn " + r + "/V /Off", k_need, "", false, false},
      {"value looped through /Parent", "/Subtype /Widget " + r + "/Parent 7 0 R", k_need,
       "<< /Parent 7 0 R >>", false, false},
  };
}

TEST(AnnotationDraw, WhatShowsKeepsThePageAndWhatIsDrawnDarkensIt) {
  for (const annot_case &c : cases()) {
    pdf_doc doc;
    ASSERT_TRUE(load(annotated_page(c.annot, c.catalog, c.parent), doc)) << c.what;
    EXPECT_EQ(blank_under(doc, blank_rule::light), !c.kept) << c.what;
    EXPECT_EQ(blank_under(doc, blank_rule::scan), !c.kept) << c.what;
    const int dark = dark_pixels(doc);
    if (c.darkens)
      EXPECT_GT(dark, 20) << c.what;
    else
      EXPECT_EQ(dark, 0) << c.what;
  }
}

// The shapes are drawn where their keys put them, in their colour: a square's border stays on
// its rectangle, its interior takes /IC, and a highlight covers its quadrilateral only.
TEST(AnnotationDraw, ShapesLandWhereTheirKeysSay) {
  struct {
    const char *what;
    std::string annot;
    int x, y;  // a pixel, from the top left at 48 dpi (2/3 of a point)
    uint8_t red, green, blue;
  } cases[] = {
      {"square border", "/Subtype /Square /Rect [30 30 170 170] /C [0 0 1] /BS << /W 6 >>", 22, 66,
       0, 0, 255},
      {"square inside, no interior", "/Subtype /Square /Rect [30 30 170 170] /C [0 0 1]", 66, 66,
       255, 255, 255},
      {"square interior", "/Subtype /Square /Rect [30 30 170 170] /C [0 0 1] /IC [1 0 0]", 66, 66,
       255, 0, 0},
      {"circle corner left out", "/Subtype /Circle /Rect [30 30 170 170] /C [0] /IC [0]", 22, 22,
       255, 255, 255},
      {"circle centre", "/Subtype /Circle /Rect [30 30 170 170] /C [0] /IC [0]", 66, 66, 0, 0, 0},
      {"highlight inside", "/Subtype /Highlight /Rect [0 0 200 200] /QuadPoints [20 120 180 120 20 90 180 90] /C [1 1 0]",
       66, 66, 255, 255, 0},
      {"highlight above", "/Subtype /Highlight /Rect [0 0 200 200] /QuadPoints [20 120 180 120 20 90 180 90] /C [1 1 0]",
       66, 40, 255, 255, 255},
      {"gray line", "/Subtype /Line /Rect [0 0 200 200] /L [0 100 200 100] /C [0.5] /BS << /W 6 >>",
       66, 66, 127, 127, 127},
  };
  for (const auto &c : cases) {
    pdf_doc doc;
    ASSERT_TRUE(load(annotated_page(c.annot), doc)) << c.what;
    int w = 0, h = 0;
    c_ptr<uint8_t> px = lsf_render_page(doc, 0, 48, &w, &h);
    ASSERT_TRUE(px) << c.what;
    const uint8_t *p = px.get() + 4 * (c.y * w + c.x);
    EXPECT_NEAR(p[0], c.red, 1) << c.what;
    EXPECT_NEAR(p[1], c.green, 1) << c.what;
    EXPECT_NEAR(p[2], c.blue, 1) << c.what;
  }
}

// An appearance form's box, carried through its matrix, is fitted onto the rectangle.
TEST(AnnotationDraw, AppearancePlacementFitsTheBoxOntoTheRectangle) {
  pdf_builder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  b.stream(6, "/Subtype /Form /BBox [0 0 10 20]", "");
  b.stream(7, "/Subtype /Form /BBox [0 0 10 20] /Matrix [0 1 -1 0 0 0]", "");
  b.stream(8, "/Subtype /Form /BBox [0 0 0 20]", "");
  b.xref_trailer("/Root 1 0 R");
  pdf_doc doc;
  ASSERT_TRUE(load(b.str(), doc));
  annot_appearance a;
  a.rect[0] = 100, a.rect[1] = 200, a.rect[2] = 120, a.rect[3] = 240;
  matrix fit;
  a.stream_num = 6;
  ASSERT_TRUE(appearance_placement(doc, a, &fit));
  EXPECT_DOUBLE_EQ(fit.a, 2);
  EXPECT_DOUBLE_EQ(fit.d, 2);
  EXPECT_DOUBLE_EQ(fit.e, 100);
  EXPECT_DOUBLE_EQ(fit.f, 200);
  a.stream_num = 7;  // turned a quarter: the box spans x -20..0, y 0..10
  ASSERT_TRUE(appearance_placement(doc, a, &fit));
  EXPECT_DOUBLE_EQ(fit.a, 1);
  EXPECT_DOUBLE_EQ(fit.d, 4);
  EXPECT_DOUBLE_EQ(fit.e, 120);
  EXPECT_DOUBLE_EQ(fit.f, 200);
  a.stream_num = 8;  // an empty box places nothing
  EXPECT_FALSE(appearance_placement(doc, a, &fit));
  a.stream_num = 99;  // nor does a missing form
  EXPECT_FALSE(appearance_placement(doc, a, &fit));
}

// Annotations are drawn over the page whatever clip its content left open, and a content
// stream left in a narrowed clip does not hide them.
TEST(AnnotationDraw, DrawnOutsideTheContentsClip) {
  pdf_builder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
           "/Annots [<< /Subtype /Square /Rect [100 100 200 200] /C [0] /IC [0] >>] >>");
  b.stream(4, "", "q 0 0 10 10 re W n");
  b.xref_trailer("/Root 1 0 R");
  pdf_doc doc;
  ASSERT_TRUE(load(b.str(), doc));
  EXPECT_GT(dark_pixels(doc), 60 * 60);
}

}  // namespace
