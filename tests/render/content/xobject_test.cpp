// Do and BI: form matrices, resources, the form's own clip and line width, recursion bounds,
// stencil masks drawn in the fill colour, inline images with abbreviations, and whole pages
// with images judged by leafsift_detect.

#include "render/content/xobject.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "leafsift.h"
#include "pdfcore/document.h"
#include "render/content/interp.h"
#include "render/render.h"
#include "support/pdf_builder.h"
#include "support/test_paths.h"

namespace {

const uint8_t *u8(const std::string &s) { return reinterpret_cast<const uint8_t *>(s.data()); }

// A document of forms and images, run with a 40 x 40 raster and the identity as page CTM, so
// user space is device space.
class XObjects : public ::testing::Test {
 protected:
  pdf_builder b;
  pdf_doc doc;
  raster r;
  interp_state st;
  std::string res;

  void SetUp() override {
    b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 40 40] >>");
  }
  void form(int num, const std::string &dict, const std::string &content) {
    b.stream(num, "/Type /XObject /Subtype /Form /BBox [0 0 40 40] " + dict, content);
  }
  void load() {
    b.xref_trailer("/Root 1 0 R");
    const std::string &pdf = b.str();
    c_ptr<uint8_t> mem(static_cast<uint8_t *>(std::malloc(pdf.size())));
    std::memcpy(mem.get(), pdf.data(), pdf.size());
    ASSERT_EQ(doc_load_bytes(std::move(mem), static_cast<int32_t>(pdf.size()), "t", doc), 0);
  }
  void run(const std::string &content, const std::string &resources) {
    ASSERT_TRUE(raster_init(r, 40, 40));
    res = resources;
    interp_state_setup(st, &doc, &r, u8(res), static_cast<int32_t>(res.size()), k_identity);
    interp_execute(&st, u8(content), static_cast<int32_t>(content.size()));
  }
  int gray(int x, int y) const { return r.rgb.get()[(y * 40 + x) * 3]; }
  int red(int x, int y) const { return r.rgb.get()[(y * 40 + x) * 3]; }
  int blue(int x, int y) const { return r.rgb.get()[(y * 40 + x) * 3 + 2]; }
};

TEST_F(XObjects, FormMatricesAreSignedRealNumbers) {
  form(10, "/Matrix [0.5 0 0 0.5 0 0]", "0 0 20 20 re f");
  form(11, "/Matrix [1 0 0 -1 0 40]", "0 10 20 10 re f");
  form(12, "/Matrix [1 0 0 1 10 20]", "0 0 5 5 re f");
  form(13, "/Matrix [1 0 0]", "0 0 5 5 re f");  // too short: the identity stands
  load();
  const std::string fres = "<< /XObject << /A 10 0 R /B 11 0 R /C 12 0 R /D 13 0 R >> >>";
  run("/A Do", fres);
  EXPECT_EQ((std::vector<int>{gray(0, 0), gray(9, 9), gray(10, 10)}),
            (std::vector<int>{0, 0, 255}));
  run("/B Do", fres);
  EXPECT_EQ((std::vector<int>{gray(5, 19), gray(5, 20), gray(5, 29), gray(5, 30)}),
            (std::vector<int>{255, 0, 0, 255}));
  run("/C Do", fres);
  EXPECT_EQ((std::vector<int>{gray(10, 20), gray(14, 24), gray(15, 25), gray(0, 0)}),
            (std::vector<int>{0, 0, 255, 255}));
  run("/D Do", fres);
  EXPECT_EQ(gray(0, 0), 0);
}

// A form's own /Matrix, never one of a dictionary nested in it: private application data or
// a pattern in the form's resources carry matrices of their own, before or after the form's.
TEST_F(XObjects, OnlyTheFormsOwnMatrixCounts) {
  const char *const dicts[] = {
      "/PieceInfo << /App << /Matrix [0 0 0 0 0 0] >> >>",
      "/PieceInfo << /App << /Matrix [0 0 0 0 0 0] >> >> /Matrix [1 0 0 1 0 0]",
      "/Resources << /Pattern << /P0 << /PatternType 1 /Matrix [0.01 0 0 0.01 0 0] >> >> >>",
      "/Private [ << /Matrix [0 0 0 0 0 0] >> ] /Matrix [1 0 0 1 0 0]",
  };
  int num = 10;
  for (const char *d : dicts) form(num++, d, "0 0 40 40 re f");
  load();
  for (int i = 0; i < 4; i++) {
    SCOPED_TRACE(dicts[i]);
    run("/F Do", "<< /XObject << /F " + std::to_string(10 + i) + " 0 R >> >>");
    EXPECT_EQ((std::vector<int>{gray(0, 0), gray(20, 20), gray(39, 39)}),
              (std::vector<int>{0, 0, 0}));
  }
}

// Names say what they say once #xx escapes are decoded, in the content and in the resources.
TEST_F(XObjects, EscapedNamesFindTheirResources) {
  form(10, "", "0 0 40 40 re f");
  load();
  const std::pair<const char *, const char *> cases[] = {
      {"/Im#41 Do", "<< /XObject << /ImA 10 0 R >> >>"},
      {"/ImA Do", "<< /XObject << /Im#41 10 0 R >> >>"},
      {"/Im#41 Do", "<< /X#4fbject << /I#6d#41 10 0 R >> >>"},
  };
  for (const auto &[content, resources] : cases) {
    SCOPED_TRACE(std::string(content) + " with " + resources);
    run(content, resources);
    EXPECT_EQ(gray(20, 20), 0);
  }
}

// A dictionary that lost its /Subtype says what it is by a name among its own values; a name
// further in (a resource called /Image in the form's resources) says nothing of it.
TEST_F(XObjects, WithoutASubtypeOnlyTheDictionarysOwnValuesSayWhatItIs) {
  b.stream(10, "/Type /XObject /SubType /Form /BBox [0 0 40 40] "
               "/Resources << /XObject << /Image 11 0 R >> >>",
           "0 0 40 40 re f");
  b.stream(11, "/Type /XObject /SubType /Image /Width 1 /Height 1 /ColorSpace /DeviceGray",
           std::string(1, '\0'));
  b.stream(12, "/Type /XObject /Private << /Kind /Form >> /SubType /Image /Width 1 /Height 1 "
               "/ColorSpace /DeviceGray",
           std::string(1, '\0'));
  load();
  for (int num : {10, 11, 12}) {
    SCOPED_TRACE(num);
    // The form is drawn at its own size, the images over the whole raster.
    run(num == 10 ? "/X Do" : "40 0 0 40 0 0 cm /X Do",
        "<< /XObject << /X " + std::to_string(num) + " 0 R >> >>");
    EXPECT_EQ(gray(20, 20), 0);
    EXPECT_EQ(r.unreadable, 0);
  }
}

TEST_F(XObjects, FormStateResourcesAndTheCallersClip) {
  b.stream(20, "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray",
           std::string(1, '\0'));
  form(21, "", "2 0 0 2 0 0 cm /Im Do");           // no resources: the caller's are used
  form(22, "", "0 0 5 5 re W n 7 w 0 0 1 1 re f");  // a clip and a line width left open
  form(23, "/Resources << >>", "/Im Do 0 0 1 1 re f");  // its own, empty: no image
  form(24, "", "");
  load();
  const std::string fres = "<< /XObject << /Im 20 0 R /F 21 0 R /G 22 0 R /H 23 0 R >> >>";
  run("/F Do 0.5 g 30 30 5 5 re f", fres);
  EXPECT_EQ((std::vector<int>{gray(0, 0), gray(1, 1), gray(2, 2), gray(32, 32)}),
            (std::vector<int>{0, 0, 255, 127}));
  EXPECT_EQ(st.ctm_stack[st.ctm_depth - 1].a, 1.0);  // the form's cm stayed in the form
  run("/G Do 0 0 40 40 re f", fres);
  EXPECT_EQ(gray(30, 30), 0);
  EXPECT_EQ(r.line_width, 1.0);
  EXPECT_EQ(r.clip.x1, r.width);
  run("1 0 0 rg /H Do", fres);
  EXPECT_EQ(red(0, 0), 255);
  EXPECT_EQ(blue(0, 0), 0);  // the caller's fill colour carried into the form
  run("/E Do", "<< /XObject << /E 24 0 R >> >>");  // an empty form is no damage
  EXPECT_EQ(r.unreadable, 0);
}

TEST_F(XObjects, RecursionStops) {
  form(30, "/Resources << /XObject << /Self 30 0 R >> >>", "/Self Do 0 0 1 1 re f");
  form(31, "/Resources << /XObject << /B 32 0 R >> >>", "/B Do");
  form(32, "/Resources << /XObject << /A 31 0 R >> >>", "/A Do 0 0 1 1 re f");
  // A chain of 33 distinct forms: 100 calls 101 ... 132, the last one paints.
  for (int i = 100; i <= 132; i++)
    form(i, "/Resources << /XObject << /N " + std::to_string(i + 1) + " 0 R >> >>",
         i == 132 ? "0 0 1 1 re f" : "/N Do");
  load();
  run("/S Do", "<< /XObject << /S 30 0 R >> >>");
  EXPECT_EQ(gray(0, 0), 0);  // the outer run still paints after the refused inner Do
  EXPECT_EQ(r.unreadable, 1);
  run("/A Do", "<< /XObject << /A 31 0 R >> >>");
  EXPECT_EQ(r.unreadable, 1);
  run("/N Do", "<< /XObject << /N 101 0 R >> >>");  // 32 forms deep: allowed
  EXPECT_EQ(gray(0, 0), 0);
  EXPECT_EQ(r.unreadable, 0);
  run("/N Do", "<< /XObject << /N 100 0 R >> >>");  // 33: the innermost is refused
  EXPECT_EQ(gray(0, 0), 255);
  EXPECT_EQ(r.unreadable, 1);
}

// An image smaller than a pixel in either direction reaches no pixel centre; it darkens the
// pixel that holds its middle, in the sampled and in the full conversion alike. An image of
// no extent paints nothing.
TEST_F(XObjects, ImagesSmallerThanAPixelDarkenThePixelTheyFallIn) {
  b.stream(60, "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
               "/BitsPerComponent 8",
           std::string(1, '\0'));
  load();
  struct {
    const char *cm;
    int x0, y0, x1, y1;  // the painted pixels; x0 == x1 for none
  } cases[] = {
      {"0.3 0 0 0.3 5.1 5.1", 5, 5, 6, 6},
      {"0.2 0 0 0.2 5.9 5.9", 6, 6, 7, 7},     // rounds to nothing; its middle is in pixel 6
      {"0.4 0 0 20 10.55 10", 10, 10, 11, 30},  // a thin column
      {"20 0 0 -0.4 10 7.6", 10, 7, 30, 8},     // a thin row, drawn upside down
      {"0.9 0 0 0.9 3.3 3.3", 3, 3, 4, 4},      // rounds to one pixel as before
      {"0 0 0 20 10 10", 0, 0, 0, 0},
  };
  for (int full = 0; full < 2; full++)
    for (const auto &c : cases) {
      SCOPED_TRACE(std::string(c.cm) + (full ? " full" : " sampled"));
      ASSERT_TRUE(raster_init(r, 40, 40));
      r.full_images = full;
      res = "<< /XObject << /Im 60 0 R >> >>";
      interp_state_setup(st, &doc, &r, u8(res), static_cast<int32_t>(res.size()), k_identity);
      const std::string content = std::string(c.cm) + " cm /Im Do";
      interp_execute(&st, u8(content), static_cast<int32_t>(content.size()));
      for (int y = 0; y < 40; y++)
        for (int x = 0; x < 40; x++)
          ASSERT_EQ(gray(x, y), x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1 ? 0 : 255)
              << x << "," << y;
    }
}

// A form paints inside its /BBox only, taken to the device rectangle that holds it: white
// paint beyond the box leaves the page under it, and the form's own Q operators do not lift
// the box or the clip its caller set.
TEST_F(XObjects, FormsPaintInsideTheirBox) {
  b.stream(70, "/Type /XObject /Subtype /Form /BBox [10 10 20 20]", "1 g 0 0 40 40 re f");
  b.stream(71, "/Type /XObject /Subtype /Form /BBox [0 0 10 20] /Matrix [0 1 -1 0 40 0]",
           "1 g -100 -100 200 200 re f");
  b.stream(72, "/Type /XObject /Subtype /Form /BBox [0 0 40 40]", "Q Q 1 g 0 0 40 40 re f");
  b.stream(73, "/Type /XObject /Subtype /Form /BBox [20 20 10 10]", "1 g 0 0 40 40 re f");
  b.stream(74, "/Type /XObject /Subtype /Form /BBox [0 0 0 0]", "1 g 0 0 40 40 re f");
  b.stream(75, "/Type /XObject /Subtype /Form /BBox [0 0 40]", "1 g 0 0 40 40 re f");
  load();
  const std::string fres =
      "<< /XObject << /A 70 0 R /B 71 0 R /C 72 0 R /D 73 0 R /E 74 0 R /F 75 0 R >> >>";
  struct {
    const char *content;
    std::vector<int> at;  // gray at (5, 5), (15, 15), (30, 5), (30, 30)
  } cases[] = {
      {"0 0 40 40 re f /A Do", {0, 255, 0, 0}},
      {"0 0 40 40 re f /D Do", {0, 255, 0, 0}},  // corners in either order
      {"0 0 40 40 re f /B Do", {0, 0, 255, 0}},  // rotated: x 20..40, y 0..10
      {"0 0 40 40 re f q 0 0 25 25 re W n /C Do Q", {255, 255, 0, 0}},
      {"0 0 40 40 re f /E Do", {0, 0, 0, 0}},      // a box of no area: its corner pixel at most
      {"0 0 40 40 re f /F Do", {255, 255, 255, 255}},  // no box to read: unclipped as before
  };
  for (const auto &c : cases) {
    run(c.content, fres);
    EXPECT_EQ((std::vector<int>{gray(5, 5), gray(15, 15), gray(30, 5), gray(30, 30)}), c.at)
        << c.content;
    EXPECT_EQ(r.clip.x1, r.width) << c.content;
  }
}

// A form turned off the device axes clips to its box's bounding rectangle, loosely: its white
// paint erases nothing, so that the rectangle's corners outside the box keep the page; its dark
// paint shows.
TEST_F(XObjects, TurnedFormsNeverEraseBeyondTheirBox) {
  b.stream(76, "/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Matrix [0.7071 0.7071 -0.7071 0.7071 20 0]",
           "1 g -100 -100 200 200 re f");
  b.stream(77, "/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Matrix [0.7071 0.7071 -0.7071 0.7071 20 0]",
           "0 g -100 -100 200 200 re f");
  load();
  const std::string fres = "<< /XObject << /W 76 0 R /K 77 0 R >> >>";
  run("0 0 40 40 re f /W Do", fres);
  EXPECT_EQ(gray(14, 1), 0);  // in the bounding rectangle's corner, outside the box
  EXPECT_EQ(gray(20, 7), 0);  // inside the box: kept too, erring towards ink
  EXPECT_EQ(gray(30, 30), 0);
  run("/K Do 1 g 0 0 5 5 re f", fres);
  EXPECT_EQ(gray(20, 7), 0);
  EXPECT_EQ(gray(2, 2), 255);  // after the form the clip is exact again
}

TEST_F(XObjects, StencilMasksPaintTheFillColourOnly) {
  b.stream(40, "/Type /XObject /Subtype /Image /Width 2 /Height 1 /ImageMask true",
           std::string(1, '\x40'));
  b.stream(41, "/Type /XObject /Subtype /Image /Width 2 /Height 1 /ImageMask true /Decode [1 0]",
           std::string(1, '\x40'));
  load();
  const std::string mres = "<< /XObject << /M 40 0 R /I 41 0 R >> >>";
  for (const char *name : {"M", "I"}) {
    run(std::string("0 0 1 rg 0 0 40 40 re f 1 0 0 rg 40 0 0 40 0 0 cm /") + name + " Do", mres);
    bool plain = name[0] == 'M';
    // Sample 0 (left half) marks in the plain mask, sample 1 (right half) in the inverted one.
    EXPECT_EQ(red(5, 5), plain ? 255 : 0) << name;
    EXPECT_EQ(blue(5, 5), plain ? 0 : 255) << name;
    EXPECT_EQ(red(35, 5), plain ? 0 : 255) << name;
  }
}

TEST_F(XObjects, InlineImagesFillTheUnitSquare) {
  load();
  const std::string flat = zlib_compress(std::string("\x00\xff\xff\x00", 4));
  const std::string cases[] = {
      "BI /W 2 /H 2 /BPC 8 /CS /G /F /Fl ID " + flat + "\nEI",
      "BI /Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceGray /Filter [/FlateDecode] "
      "ID\n" + flat + " EI",
      "BI /W 2 /H 2 /BPC 1 /CS /G /D [1 0] ID \x80\x40 EI",
      "BI /W 2 /H 2 /CS /P ID " + std::string("\x00\x01\x01\x00", 4) + " EI",
      "BI /W 2 /H 2 /CS [/I /G 1 <00FF>] ID " + std::string("\x00\x01\x01\x00", 4) + " EI",
      "BI /W 2 /H 2 /IM true ID \x40\x80 EI",
  };
  for (const std::string &img : cases) {
    // Upright on this raster, whose y grows downwards: the image's top row at y = 10.
    run("20 0 0 -20 10 30 cm " + img + " 0 g", "<< /ColorSpace << /P [/Indexed /DeviceGray 1 <00FF>] >> >>");
    EXPECT_EQ((std::vector<int>{gray(12, 12), gray(25, 12), gray(12, 25), gray(25, 25)}),
              (std::vector<int>{0, 255, 255, 0}))
        << img;
    EXPECT_EQ((std::vector<int>{gray(9, 9), gray(30, 30)}), (std::vector<int>{255, 255})) << img;
    EXPECT_EQ(r.unreadable, 0) << img;
  }
}

// On a page of 3 points (2 pixels at 48 dpi) paint over a ninth of it reaches no pixel centre;
// it darkens a pixel all the same, and the page is not blank.
TEST(XObjectPages, PaintSmallerThanAPixelKeepsItsPage) {
  ASSERT_EQ(leafsift_init(), 1);
  const std::string contents[] = {"1 0 0 1 1 1 cm /Im0 Do", "1 1 1 1 re f",
                                  "0 w 1 1.5 m 2 1.5 l S",
                                  "1 0 0 1 1 1 cm BI /W 1 /H 1 /BPC 8 /CS /G /F /AHx ID 00> EI"};
  int i = 0;
  for (const std::string &content : contents) {
    pdf_builder b;
    b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 3 3] /Contents 4 0 R "
             "/Resources << /XObject << /Im0 5 0 R >> >> >>");
    b.stream(4, "", content);
    b.stream(5, "/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 "
                "/ColorSpace /DeviceGray", std::string(1, '\0'));
    b.xref_trailer("/Root 1 0 R");
    const std::string path = scratch_dir() + "/tiny-paint-" + std::to_string(i++) + ".pdf";
    ASSERT_TRUE(write_file(path, b.str()));
    const char *got = leafsift_detect(path.c_str(), 99);
    ASSERT_NE(got, nullptr) << leafsift_last_error();
    EXPECT_STREQ(got, "[]") << content;
  }
  leafsift_cleanup();
}

TEST(XObjectPages, ImagesAreJudgedByTheirInk) {
  ASSERT_EQ(leafsift_init(), 1);
  // A 32 x 32 gray image over the whole page: a black square in its middle, or all white.
  std::string dark(32 * 32, '\xff'), light(32 * 32, '\xff');
  for (int y = 8; y < 24; y++)
    for (int x = 8; x < 24; x++) dark[y * 32 + x] = 0;
  auto page = [](const std::string &samples) {
    pdf_builder b;
    b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
             "/Resources << /XObject << /Im0 5 0 R >> >> >>");
    b.stream(4, "", "q 612 0 0 792 0 0 cm /Im0 Do Q");
    b.flate_stream(5, "/Type /XObject /Subtype /Image /Width 32 /Height 32 /BitsPerComponent 8 "
                      "/ColorSpace /DeviceGray", samples);
    b.xref_trailer("/Root 1 0 R");
    return b.str();
  };
  const std::string inked = scratch_dir() + "/image-ink.pdf";
  const std::string blank = scratch_dir() + "/image-white.pdf";
  ASSERT_TRUE(write_file(inked, page(dark)));
  ASSERT_TRUE(write_file(blank, page(light)));
  const char *got = leafsift_detect(inked.c_str(), 99);
  ASSERT_NE(got, nullptr) << leafsift_last_error();
  EXPECT_STREQ(got, "[]");
  got = leafsift_detect(blank.c_str(), 99);
  ASSERT_NE(got, nullptr) << leafsift_last_error();
  EXPECT_STREQ(got, "[1]");
  leafsift_cleanup();
}

}  // namespace

namespace {

// The same faults judged whole: a page that other readers show black is never found blank
// (and so never deleted by remove) because a nested key or an escaped name misled the reader.
TEST(XObjectPages, NestedKeysAndEscapedNamesNeverMakeInkBlank) {
  ASSERT_EQ(leafsift_init(), 1);
  auto page = [](const std::string &content, const std::string &xobjects,
                 const std::string &form_dict) {
    pdf_builder b;
    b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
             "/Resources << /XObject << " + xobjects + " >> >> >>");
    b.stream(4, "", content);
    b.stream(5, "/Type /XObject /Subtype /Form /BBox [0 0 612 792] " + form_dict,
             "0 0 612 792 re f");
    b.xref_trailer("/Root 1 0 R");
    return b.str();
  };
  const std::string cases[] = {
      page("/Fm0 Do", "/Fm0 5 0 R", "/PieceInfo << /App << /Matrix [0 0 0 0 0 0] >> >>"),
      page("/Fm#30 Do", "/Fm0 5 0 R", ""),
      page("/Fm0 Do", "/F#6d0 5 0 R", ""),
  };
  int i = 0;
  for (const std::string &pdf : cases) {
    const std::string path = scratch_dir() + "/ink-case-" + std::to_string(i++) + ".pdf";
    ASSERT_TRUE(write_file(path, pdf));
    const char *got = leafsift_detect(path.c_str(), 99);
    ASSERT_NE(got, nullptr) << leafsift_last_error();
    EXPECT_STREQ(got, "[]") << path;
  }
  leafsift_cleanup();
}

TEST_F(XObjects, HostileInlineParametersEndQuietly) {
  load();
  const std::string cases[] = {
      "BI /W 99999 /H 1 ID x EI",         "BI /W 1 /H 1 /BPC -1 ID x EI",
      "BI /W 1 /H 1 /BPC 7 ID x EI",      "BI /W 1 /H 1 /CS [/I /RGB 300 < ID x EI",
      "BI /W 1 /H 1 /CS [/I ID x EI",     "BI /W 1 /H 1 /F [ ID x EI",
      "BI /W 1 /H 1 /D [ ID x EI",        "BI /W 1 /H 1 /CS /Nope ID x EI",
      "BI /W 1 /H 1 /CS [/I /I 1 <00>] ID x EI", "BI << /W 1 /H ( ID x EI",
      "BI /W 3e9 /H -4 ID x EI",          "BI /W 1 /H 1 /F /A85 ID ~> EI",
  };
  for (const std::string &c : cases) {
    run("5 0 0 5 0 0 cm " + c + " 1 0 0 rg 30 30 2 2 re f", "<< >>");
    EXPECT_EQ(red(31, 31), 255) << c;  // the content goes on after EI
    EXPECT_EQ(r.unreadable, 1) << c;
  }
}

// Images turned off the device axes, mirrored, or cut by an offset crop box, as the other
// renderers paint them: the light share of each page at 48 dpi within half a point of
// poppler's render of the same page.
TEST(XObjectPages, TurnedAndMirroredImagesPaintWhereOtherRenderersDo) {
  const std::string turned = "q 56.57 56.57 -56.57 56.57 100 60 cm ";
  const std::string gray1 = "/Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray";
  const std::string flipped = "q -136.5 0 0 -108.4 519 277.9 cm /Im0 Do Q";
  const std::string bits = "/Width 3 /Height 7 /BitsPerComponent 1 /ColorSpace /DeviceGray";
  const std::string stripes = std::string("\xc0\xc0\x40\x00\xc0\xe0\xc0", 7);
  // 30 degrees, 180 units a side, from (60, 10): most of the page.
  const std::string thirty = "q 155.885 90 -90 155.885 60 10 cm /Im0 Do Q";
  const std::string big = "/Width 300 /Height 300 /BitsPerComponent 8 /ColorSpace /DeviceGray";
  struct {
    std::string boxes, content, image, data;
    double poppler;
  } cases[] = {
      {"/MediaBox [0 0 200 200]", turned + "/Im0 Do Q", gray1, std::string(1, '\0'), 83.70},
      {"/MediaBox [0 0 200 200]", turned + "/Im0 Do Q",
       "/Width 64 /Height 64 /BitsPerComponent 8 /ColorSpace /DeviceGray",
       std::string(64 * 64, '\0'), 83.70},
      {"/MediaBox [0 0 200 200]", "0 g " + turned + "/Im0 Do Q",
       "/Width 1 /Height 1 /ImageMask true /BitsPerComponent 1", std::string(1, '\0'), 83.70},
      {"/MediaBox [0 0 200 200]", turned + "BI /W 1 /H 1 /BPC 8 /CS /G ID " +
       std::string(1, '\0') + " EI Q", gray1, std::string(1, '\0'), 83.70},
      {"/MediaBox [0 0 200 200]", thirty, big, std::string(300 * 300, '\0'), 31.42},
      {"/MediaBox [50 -265 645 577] /CropBox [215 -134 423 202]", flipped, bits, stripes, 98.02},
      {"/MediaBox [50 -265 645 577]", flipped, bits, stripes, 98.70},
  };
  for (const auto &c : cases) {
    pdf_builder b;
    b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.obj(3, "<< /Type /Page /Parent 2 0 R " + c.boxes +
             " /Contents 4 0 R /Resources << /XObject << /Im0 5 0 R >> >> >>");
    b.stream(4, "", c.content);
    b.stream(5, "/Type /XObject /Subtype /Image " + c.image, c.data);
    b.xref_trailer("/Root 1 0 R");
    const std::string pdf = b.str();
    c_ptr<uint8_t> bytes(static_cast<uint8_t *>(std::malloc(pdf.size())));
    std::memcpy(bytes.get(), pdf.data(), pdf.size());
    pdf_doc doc;
    ASSERT_EQ(doc_load_bytes(std::move(bytes), static_cast<int32_t>(pdf.size()), "fixture", doc),
              0);
    int w = 0, h = 0;
    c_ptr<uint8_t> px = lsf_render_page(doc, 0, 48, &w, &h);
    ASSERT_TRUE(px) << c.content;
    int64_t light = 0;
    for (int64_t i = 0; i < int64_t{w} * h; i++) light += px.get()[i * 4] >= 224;
    EXPECT_NEAR(100.0 * static_cast<double>(light) / (int64_t{w} * h), c.poppler, 0.5)
        << c.boxes << " " << c.content;
  }
}

}  // namespace
