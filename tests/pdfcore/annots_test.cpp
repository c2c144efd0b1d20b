// The annotation reader: which annotations show and how, and the keys a shape is drawn from,
// read as damaged files write them, within their bounds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pdfcore/annots.h"
#include "pdfcore/document.h"
#include "support/pdf_builder.h"

namespace {

bool load(const std::string &pdf, pdf_doc &doc) {
  c_ptr<uint8_t> bytes(static_cast<uint8_t *>(std::malloc(pdf.size())));
  std::memcpy(bytes.get(), pdf.data(), pdf.size());
  return doc_load_bytes(std::move(bytes), static_cast<int32_t>(pdf.size()), "t", doc) == 0;
}

// The visible annotations of a one-page file whose page has /Annots `annots`; objects 10 on
// are given by `objects`, the catalog takes `catalog_extra`.
std::vector<annot_appearance> read(const std::string &annots,
                                   const std::vector<std::string> &objects = {},
                                   const std::string &catalog_extra = "") {
  pdf_builder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots " + annots + " >>");
  b.stream(4, "/Subtype /Form /BBox [0 0 1 1]", "0 g 0 0 1 1 re f");
  b.stream(5, "/Subtype /Form /BBox [0 0 1 1]", "");
  for (size_t i = 0; i < objects.size(); ++i) b.obj(10 + static_cast<int>(i), objects[i]);
  b.xref_trailer("/Root 1 0 R");
  pdf_doc doc;
  if (!load(b.str(), doc)) return {};
  const pdf_obj *page = obj_find(doc.objs, 3);
  return page ? page_visible_annotations(doc, *page) : std::vector<annot_appearance>{};
}

TEST(Annotations, HowEachShows) {
  struct {
    const char *annot;
    int count;
    annot_kind kind;
    annot_shape shape;
    int32_t stream;
  } cases[] = {
      {"<< /Subtype /Stamp /Rect [0 0 9 9] /AP << /N 4 0 R >> >>", 1, annot_kind::appearance,
       annot_shape::none, 4},
      // An appearance wins over the keys, and /AS picks the state.
      {"<< /Subtype /Square /AP << /N << /On 4 0 R /Off 5 0 R >> >> /AS /Off >>", 1,
       annot_kind::appearance, annot_shape::none, 5},
      {"<< /Subtype /Widget /AP << /N << /On 4 0 R /Off 5 0 R >> >> >>", 1,
       annot_kind::appearance, annot_shape::none, 4},
      // An /N naming no stream leaves the keys to draw from.
      {"<< /Subtype /Square /AP << /N 99 0 R >> >>", 1, annot_kind::drawn, annot_shape::square, 0},
      {"<< /Subtype /Circle /AP << /D 4 0 R >> >>", 1, annot_kind::drawn, annot_shape::circle, 0},
      {"<< /Subtype /Line >>", 1, annot_kind::drawn, annot_shape::line, 0},
      {"<< /Subtype /Polygon >>", 1, annot_kind::drawn, annot_shape::polygon, 0},
      {"<< /Subtype /PolyLine >>", 1, annot_kind::drawn, annot_shape::polyline, 0},
      {"<< /Subtype /Ink >>", 1, annot_kind::drawn, annot_shape::ink, 0},
      {"<< /Subtype /Highlight >>", 1, annot_kind::drawn, annot_shape::highlight, 0},
      {"<< /Subtype /Underline >>", 1, annot_kind::drawn, annot_shape::underline, 0},
      {"<< /Subtype /Squiggly >>", 1, annot_kind::drawn, annot_shape::squiggly, 0},
      {"<< /Subtype /StrikeOut >>", 1, annot_kind::drawn, annot_shape::strikeout, 0},
      {"<< /Subtype /FreeText >>", 1, annot_kind::drawn, annot_shape::freetext, 0},
      {"<< /Subtype /Caret >>", 1, annot_kind::marks, annot_shape::none, 0},
      {"<< /Subtype /Stamp >>", 1, annot_kind::marks, annot_shape::none, 0},
      {"<< /Subtype /FileAttachment >>", 1, annot_kind::marks, annot_shape::none, 0},
      {"<< /Subtype /Text >>", 1, annot_kind::marks, annot_shape::none, 0},
      {"<< /Subtype /S#71uare >>", 1, annot_kind::drawn, annot_shape::square, 0},
      {"<< /Subtype /Square /F 4 >>", 1, annot_kind::drawn, annot_shape::square, 0},
      // What never shows.
      {"<< /Subtype /Square /F 2 >>", 0, annot_kind::appearance, annot_shape::none, 0},
      {"<< /Subtype /Square /F 32 >>", 0, annot_kind::appearance, annot_shape::none, 0},
      {"<< /Subtype /Stamp /F 36 /AP << /N 4 0 R >> >>", 0, annot_kind::appearance,
       annot_shape::none, 0},
      {"<< /Subtype /Link /AP << /N 4 0 R >> >>", 0, annot_kind::appearance, annot_shape::none, 0},
      {"<< /Subtype /Popup >>", 0, annot_kind::appearance, annot_shape::none, 0},
      {"<< /Subtype /Text /F 2 >>", 0, annot_kind::appearance, annot_shape::none, 0},
      {"<< /Subtype /Widget /FT /Tx >>", 0, annot_kind::appearance, annot_shape::none, 0},
      {"<< /Rect [0 0 9 9] >>", 0, annot_kind::appearance, annot_shape::none, 0},
      {"[/Square]", 0, annot_kind::appearance, annot_shape::none, 0},
  };
  for (const auto &c : cases) {
    const std::vector<annot_appearance> found = read(std::string("[") + c.annot + "]");
    ASSERT_EQ(static_cast<int>(found.size()), c.count) << c.annot;
    if (c.count == 0) continue;
    EXPECT_EQ(found[0].kind, c.kind) << c.annot;
    EXPECT_EQ(found[0].shape, c.shape) << c.annot;
    EXPECT_EQ(found[0].stream_num, c.stream) << c.annot;
  }
}

// Form fields without an appearance show their values, whatever the form says of appearances
// (viewers make the missing ones): the widget's own /V, else the nearest parent's; an empty
// value or a box turned off shows nothing, unless the widget's frame has a colour.
TEST(Annotations, FieldValuesAndFramesWithoutAppearances) {
  const std::string need = "/AcroForm << /NeedAppearances true >>";
  struct {
    const char *annot;
    std::vector<std::string> objects;
    std::string catalog;
    bool shows;
  } cases[] = {
      {"<< /Subtype /Widget /V (x) >>", {}, need, true},
      {"<< /Subtype /Widget /V <41> >>", {}, need, true},
      {"<< /Subtype /Widget /V [(a)] >>", {}, need, true},
      {"<< /Subtype /Widget /V /Yes >>", {}, need, true},
      {"<< /Subtype /Widget /V 10 0 R >>", {"(by reference)"}, need, true},
      {"<< /Subtype /Widget /Parent 10 0 R >>", {"<< /Parent 11 0 R >>", "<< /V (deep) >>"},
       need, true},
      {"<< /Subtype /Widget /V (x) >>", {"<< /NeedAppearances true >>"},
       "/AcroForm 10 0 R", true},
      {"<< /Subtype /Widget /V () >>", {}, need, false},
      {"<< /Subtype /Widget /V <  > >>", {}, need, false},
      {"<< /Subtype /Widget /V [] >>", {}, need, false},
      {"<< /Subtype /Widget /V /Off >>", {}, need, false},
      {"<< /Subtype /Widget /V null >>", {}, need, false},
      {"<< /Subtype /Widget >>", {}, need, false},
      // The nearer value decides, and a loop of parents ends.
      {"<< /Subtype /Widget /V () /Parent 10 0 R >>", {"<< /V (far) >>"}, need, false},
      {"<< /Subtype /Widget /Parent 10 0 R >>", {"<< /Parent 10 0 R >>"}, need, false},
      {"<< /Subtype /Widget /V (x) /F 2 >>", {}, need, false},
      {"<< /Subtype /Widget /V (x) >>", {}, "/AcroForm << /NeedAppearances false >>", true},
      {"<< /Subtype /Widget /V (x) >>", {}, "", true},
      {"<< /Subtype /Widget /V () /MK << /BG [0.8] >> >>", {}, "", true},
      {"<< /Subtype /Widget /MK << /BC [0 0 1] >> >>", {}, "", true},
      {"<< /Subtype /Widget /MK << /BG [] /BC [] >> >>", {}, "", false},
      {"<< /Subtype /Widget /MK << /R 90 >> >>", {}, "", false},
  };
  for (const auto &c : cases) {
    const std::vector<annot_appearance> found =
        read(std::string("[") + c.annot + "]", c.objects, c.catalog);
    ASSERT_EQ(found.size(), c.shows ? 1u : 0u) << c.annot << " " << c.catalog;
    if (c.shows) {
      EXPECT_EQ(found[0].kind, annot_kind::marks) << c.annot;
    }
  }
}

TEST(Annotations, ColourBorderAndOpacity) {
  struct {
    const char *keys;
    bool has_colour;
    int n;
    double first;
    bool has_interior;
    double border, opacity;
  } cases[] = {
      {"", false, 0, 0, false, 1, 1},
      {"/C [] /IC [1 0 0]", true, 0, 0, true, 1, 1},
      {"/C [0.5]", true, 1, 0.5, false, 1, 1},
      {"/C [0 0 1]", true, 3, 0, false, 1, 1},
      {"/C [0.2 0 0 1]", true, 4, 0.2, false, 1, 1},
      {"/C [2 -1 0]", true, 3, 1, false, 1, 1},     // held within 0..1
      {"/C [1 0]", false, 0, 0, false, 1, 1},       // no colour has two numbers
      {"/C [/x 0 0]", true, 3, 0, false, 1, 1},     // what is not a number is 0
      {"/C 10 0 R", true, 3, 0.25, false, 1, 1},    // object 10 is [0.25 0 0]
      {"/BS << /W 3 >> /Border [0 0 5]", false, 0, 0, false, 3, 1},
      {"/BS << /S /D >> /Border [0 0 5]", false, 0, 0, false, 5, 1},
      {"/Border [0 0 0]", false, 0, 0, false, 0, 1},
      {"/Border [0 0 -2]", false, 0, 0, false, 0, 1},
      {"/Border [0 0]", false, 0, 0, false, 1, 1},
      {"/CA 0.5", false, 0, 0, false, 1, 0.5},
      {"/CA 7", false, 0, 0, false, 1, 1},
  };
  for (const auto &c : cases) {
    const std::vector<annot_appearance> found =
        read(std::string("[<< /Subtype /Square ") + c.keys + " >>]", {"[0.25 0 0]"});
    ASSERT_EQ(found.size(), 1u) << c.keys;
    const annot_appearance &a = found[0];
    EXPECT_EQ(a.has_colour, c.has_colour) << c.keys;
    EXPECT_EQ(a.colour.n, c.n) << c.keys;
    EXPECT_DOUBLE_EQ(a.colour.v[0], c.first) << c.keys;
    EXPECT_EQ(a.has_interior, c.has_interior) << c.keys;
    EXPECT_DOUBLE_EQ(a.border, c.border) << c.keys;
    EXPECT_DOUBLE_EQ(a.opacity, c.opacity) << c.keys;
  }
}

TEST(Annotations, PointsOfEachShape) {
  struct {
    const char *annot;
    std::vector<std::vector<double>> points;
  } cases[] = {
      {"<< /Subtype /Line /L [1 2 3 4] >>", {{1, 2, 3, 4}}},
      {"<< /Subtype /Polygon /Vertices [1 2 3 4 5] >>", {{1, 2, 3, 4}}},  // an odd one dropped
      {"<< /Subtype /PolyLine /Vertices 10 0 R >>", {{7, 8}}},
      {"<< /Subtype /Ink /InkList [[1 2 3 4] 10 0 R /x [5 6]] >>", {{1, 2, 3, 4}, {7, 8}, {5, 6}}},
      {"<< /Subtype /Highlight /QuadPoints [1 2 3 4 5 6 7 8 9 10 11 12] >>",
       {{1, 2, 3, 4, 5, 6, 7, 8}}},  // a quadrilateral cut short is dropped
      {"<< /Subtype /Square /L [1 2 3 4] >>", {}},
      {"<< /Subtype /Line /L 5 >>", {}},
  };
  for (const auto &c : cases) {
    const std::vector<annot_appearance> found =
        read(std::string("[") + c.annot + "]", {"[7 8]"});
    ASSERT_EQ(found.size(), 1u) << c.annot;
    EXPECT_EQ(found[0].points, c.points) << c.annot;
  }
}

// However many numbers an ink list holds, one annotation reads at most 65536 of them.
TEST(Annotations, PointsAreBounded) {
  std::string strokes = "[";
  for (int i = 0; i < 20000; ++i) strokes += "[1 2 3 4] ";
  strokes += "]";
  const std::vector<annot_appearance> found =
      read("[<< /Subtype /Ink /InkList " + strokes + " >>]");
  ASSERT_EQ(found.size(), 1u);
  size_t numbers = 0;
  for (const auto &s : found[0].points) numbers += s.size();
  EXPECT_EQ(numbers, size_t{65536});
  EXPECT_EQ(found[0].points.size(), 16384u);
}

}  // namespace
