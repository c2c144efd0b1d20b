// Image decoding (depths, colour spaces, palettes, /Decode, soft and stencil masks, short
// data, the size limit) and nearest-neighbour drawing into the raster.

#include "render/content/image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pdfcore/document.h"
#include "render/raster/image_draw.h"
#include "leafsift.h"
#include "render/content/interp.h"
#include "support/pdf_builder.h"
#include "support/stream_encodings.h"
#include "render/paint_support.h"
#include "support/test_paths.h"

namespace {

std::string bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s += static_cast<char>(b);
  return s;
}

struct decoded {
  bool ok = false;
  int w = 0, h = 0;
  bool stencil = false, unreadable = false;
  std::vector<uint8_t> px, alpha;
  std::vector<int> rgb(int i) const { return {px[i * 4], px[i * 4 + 1], px[i * 4 + 2]}; }
};

class Images : public ::testing::Test {
 protected:
  pdf_builder b;
  pdf_doc doc;
  int next = 10;

  void SetUp() override {
    b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>");
  }
  int image(const std::string &dict, const std::string &data) {
    b.stream(next, "/Type /XObject /Subtype /Image " + dict, data);
    return next++;
  }
  void load() {
    b.xref_trailer("/Root 1 0 R");
    const std::string &pdf = b.str();
    c_ptr<uint8_t> mem(static_cast<uint8_t *>(std::malloc(pdf.size())));
    std::memcpy(mem.get(), pdf.data(), pdf.size());
    ASSERT_EQ(doc_load_bytes(std::move(mem), static_cast<int32_t>(pdf.size()), "t", doc), 0);
  }
  decoded dec(int num) {
    decoded d;
    const pdf_obj *o = obj_find(doc.objs, num);
    if (!o) return d;
    c_ptr<uint8_t> alpha;
    c_ptr<uint8_t> px = decode_image(doc, *o, &d.w, &d.h, &alpha, &d.stencil, &d.unreadable);
    if (!px) return d;
    d.ok = true;
    d.px.assign(px.get(), px.get() + static_cast<size_t>(d.w) * d.h * 4);
    if (alpha) d.alpha.assign(alpha.get(), alpha.get() + static_cast<size_t>(d.w) * d.h);
    return d;
  }
};

using V = std::vector<int>;

TEST_F(Images, ConversionTable) {
  struct row {
    const char *dict;
    std::string data;
    int pixel;
    V want;
    int unreadable;
  };
  const std::vector<row> rows = {
      // 1 bit: each row starts on a new byte; set bits are white unless /Decode inverts.
      {"/Width 10 /Height 2 /BitsPerComponent 1 /ColorSpace /DeviceGray", bytes({0, 0, 0x80, 0}),
       10, {255, 255, 255}, 0},
      {"/Width 10 /Height 2 /BitsPerComponent 1 /ColorSpace /DeviceGray", bytes({0, 0, 0x80, 0}),
       9, {0, 0, 0}, 0},
      {"/Width 8 /Height 1 /BitsPerComponent 1 /ColorSpace /DeviceGray /Decode [1 0]",
       bytes({0x80}), 0, {0, 0, 0}, 0},
      {"/Width 4 /Height 1 /BitsPerComponent 2 /ColorSpace /DeviceGray", bytes({0x1B}), 1,
       {85, 85, 85}, 0},
      {"/Width 2 /Height 1 /BitsPerComponent 4 /ColorSpace /DeviceGray", bytes({0x3F}), 0,
       {51, 51, 51}, 0},
      {"/Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceRGB", bytes({10, 20, 30}), 0,
       {10, 20, 30}, 0},
      {"/Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceCMYK", bytes({0, 0, 0, 255}),
       0, {0, 0, 0}, 0},
      {"/Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceCMYK", bytes({0, 0, 0, 0}), 0,
       {255, 255, 255}, 0},
      {"/Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray", bytes({77}), 0,
       {77, 77, 77}, 0},
      // An inverted 8-bit scan: black where the samples say white.
      {"/Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray /Decode [1 0]",
       bytes({255}), 0, {0, 0, 0}, 0},
      {"/Width 1 /Height 1 /BitsPerComponent 8", bytes({1, 2, 3}), 0, {1, 2, 3}, 0},
      {"/Width 1 /Height 1 /BitsPerComponent 8", bytes({9}), 0, {9, 9, 9}, 0},
      {"/Width 1 /Height 1 /BitsPerComponent 8", bytes({9, 9}), 0, {255, 255, 255}, 1},
      {"/Width 1 /Height 1 /BitsPerComponent 16 /ColorSpace /DeviceRGB",
       bytes({0xFF, 0xFF, 0x80, 0x00, 0, 0}), 0, {255, 127, 0}, 0},
      {"/Width 1 /Height 1 /BitsPerComponent 16 /ColorSpace /DeviceGray", bytes({0x40, 0}), 0,
       {63, 63, 63}, 0},
      {"/Width 1 /Height 1 /BitsPerComponent 16 /ColorSpace /DeviceCMYK",
       bytes({0, 0, 0, 0, 0, 0, 0xFF, 0xFF}), 0, {0, 0, 0}, 0},
      {"/Width 1 /Height 1 /ColorSpace /Separation", bytes({0}), 0, {255, 255, 255}, 1},
      {"/Width 1 /Height 1 /ColorSpace /DeviceGray /Filter /LZWDecode", bytes({0}), 0, {0, 0, 0},
       1},
      // Short data are padded with zeros, and the page is not judged on them.
      {"/Width 2 /Height 1 /ColorSpace /DeviceGray", bytes({255}), 1, {0, 0, 0}, 1},
  };
  std::vector<int> nums;
  for (const row &r : rows) nums.push_back(image(r.dict, r.data));
  load();
  for (size_t i = 0; i < rows.size(); i++) {
    decoded d = dec(nums[i]);
    ASSERT_TRUE(d.ok) << rows[i].dict;
    EXPECT_EQ(d.rgb(rows[i].pixel), rows[i].want) << rows[i].dict;
    EXPECT_EQ(d.px[rows[i].pixel * 4 + 3], 255);
    EXPECT_EQ(d.unreadable, rows[i].unreadable) << rows[i].dict;
  }
}

// Filter names say what they say once their #xx escapes are decoded.
TEST_F(Images, FilterNamesAreReadOnceDecoded) {
  const char *const filters[] = {"/ASCIIHex#44ecode", "[/#41SCIIHexDecode]",
                                 "[/ASCIIHexDecode /Fl#61teDecode]"};
  const std::string data[] = {"4d>", "4d>", "789cf30500004e004e>"};
  int nums[3];
  for (int i = 0; i < 3; i++)
    nums[i] = image(std::string("/Width 1 /Height 1 /ColorSpace /DeviceGray /Filter ") + filters[i],
                    data[i]);
  load();
  for (int i = 0; i < 3; i++) {
    decoded d = dec(nums[i]);
    ASSERT_TRUE(d.ok) << filters[i];
    EXPECT_EQ(d.rgb(0), (V{77, 77, 77})) << filters[i];
    EXPECT_EQ(d.unreadable, 0) << filters[i];
  }
}

TEST_F(Images, PalettesAtEveryDepthWithTheirBaseSpace) {
  const std::string pal = "[/Indexed /DeviceRGB 3 <FFFFFF FF0000 00FF00 000000>]";
  int p1 = image("/Width 2 /Height 1 /BitsPerComponent 1 /ColorSpace " + pal, bytes({0x40}));
  int p2 = image("/Width 4 /Height 1 /BitsPerComponent 2 /ColorSpace " + pal, bytes({0x1B}));
  int p4 = image("/Width 2 /Height 1 /BitsPerComponent 4 /ColorSpace " + pal, bytes({0x23}));
  int p8 = image("/Width 2 /Height 1 /ColorSpace " + pal, bytes({1, 200}));  // 200 clamps to 3
  int cmyk = image("/Width 2 /Height 1 /ColorSpace [/Indexed /DeviceCMYK 1 <00000000 000000FF>]",
                   bytes({0, 1}));
  b.stream(40, "", bytes({0, 0, 255, 255, 255, 0}));
  int stream = image("/Width 2 /Height 1 /ColorSpace [/Indexed /DeviceRGB 1 40 0 R]",
                     bytes({0, 1}));
  int lit = image("/Width 1 /Height 1 /ColorSpace [/I /RGB 0 (\\001\\002\\003)]", bytes({0}));
  int shortp = image("/Width 2 /Height 1 /ColorSpace [/Indexed /DeviceRGB 1 <FF0000>]",
                     bytes({0, 1}));
  int icc = image("/Width 1 /Height 1 /ColorSpace [/ICCBased 99 0 R]", bytes({0}));
  load();
  decoded d = dec(p1);
  EXPECT_EQ(d.rgb(0), (V{255, 255, 255}));
  EXPECT_EQ(d.rgb(1), (V{255, 0, 0}));
  d = dec(p2);
  EXPECT_EQ(d.rgb(0), (V{255, 255, 255}));
  EXPECT_EQ(d.rgb(3), (V{0, 0, 0}));
  d = dec(p4);
  EXPECT_EQ(d.rgb(0), (V{0, 255, 0}));
  EXPECT_EQ(d.rgb(1), (V{0, 0, 0}));
  d = dec(p8);
  EXPECT_EQ(d.rgb(0), (V{255, 0, 0}));
  EXPECT_EQ(d.rgb(1), (V{0, 0, 0}));
  d = dec(cmyk);
  EXPECT_EQ(d.rgb(0), (V{255, 255, 255}));
  EXPECT_EQ(d.rgb(1), (V{0, 0, 0}));
  d = dec(stream);
  EXPECT_EQ(d.rgb(0), (V{0, 0, 255}));
  EXPECT_EQ(d.rgb(1), (V{255, 255, 0}));
  EXPECT_EQ(dec(lit).rgb(0), (V{1, 2, 3}));
  d = dec(shortp);  // entries the lookup does not cover are black, never read past it
  EXPECT_EQ(d.rgb(1), (V{0, 0, 0}));
  EXPECT_EQ(d.unreadable, 1);
  d = dec(icc);  // a profile that is missing: the space is not understood
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.unreadable, 1);
}

TEST_F(Images, PngPredictorsOfFlateDataAreUndone) {
  b.flate_stream(50, "/Type /XObject /Subtype /Image /Width 2 /Height 3 /ColorSpace /DeviceGray "
                     "/DecodeParms << /Predictor 15 /Columns 2 >>",
                 bytes({1, 10, 5, 2, 1, 1, 4, 2, 3}));
  b.flate_stream(51, "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                     "/DecodeParms << /Predictor 2 >>", bytes({7}));
  load();
  decoded d = dec(50);
  ASSERT_TRUE(d.ok);
  // Sub, then Up, then Paeth (which picks the byte above in both columns here).
  EXPECT_EQ((V{d.rgb(0)[0], d.rgb(1)[0], d.rgb(2)[0], d.rgb(3)[0], d.rgb(4)[0], d.rgb(5)[0]}),
            (V{10, 15, 11, 16, 13, 19}));
  EXPECT_EQ(d.unreadable, 0);
  // The TIFF predictor of one 8-bit sample leaves it as it is.
  decoded t = dec(51);
  EXPECT_EQ(t.unreadable, 0);
  EXPECT_EQ(t.rgb(0)[0], 7);
}

TEST_F(Images, SoftMaskIsAnImageOfItsOwnSize) {
  b.stream(30, "/Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceGray",
           bytes({0, 255, 128, 7}));
  b.stream(31, "/Width 8 /Height 1 /BitsPerComponent 1 /ColorSpace /DeviceGray", bytes({0xF0}));
  int big = image("/Width 4 /Height 4 /ColorSpace /DeviceGray /SMask 30 0 R",
                  std::string(16, '\0'));
  int onebit = image("/Width 2 /Height 1 /ColorSpace /DeviceGray /SMask 31 0 R", bytes({0, 0}));
  int missing = image("/Width 1 /Height 1 /ColorSpace /DeviceGray /SMask 99 0 R", bytes({0}));
  load();
  decoded d = dec(big);
  ASSERT_EQ(d.alpha.size(), 16u);
  EXPECT_EQ((V{d.alpha[0], d.alpha[1], d.alpha[2], d.alpha[3]}), (V{0, 0, 255, 255}));
  EXPECT_EQ((V{d.alpha[12], d.alpha[13], d.alpha[14], d.alpha[15]}), (V{128, 128, 7, 7}));
  d = dec(onebit);  // mask columns 0..7 sampled at 0 and 4
  ASSERT_EQ(d.alpha.size(), 2u);
  EXPECT_EQ((V{d.alpha[0], d.alpha[1]}), (V{255, 0}));
  d = dec(missing);
  ASSERT_TRUE(d.ok);
  EXPECT_TRUE(d.alpha.empty());
}

TEST_F(Images, StencilMasksMarkOnlyTheirZeroSamples) {
  int plain = image("/Width 8 /Height 1 /ImageMask true", bytes({0x0F}));
  int inverted = image("/Width 8 /Height 1 /ImageMask true /Decode [1 0]", bytes({0x0F}));
  load();
  for (int num : {plain, inverted}) {
    decoded d = dec(num);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.stencil, 1);
    int marks = num == plain ? 255 : 0;
    EXPECT_EQ(d.px[0 * 4 + 3], marks);
    EXPECT_EQ(d.px[7 * 4 + 3], 255 - marks);
  }
}

TEST_F(Images, SizeLimitsAndBadDepths) {
  int ok = image("/Width 20000 /Height 1 /ColorSpace /DeviceGray", std::string(20000, 'x'));
  int wide = image("/Width 20001 /Height 1 /ColorSpace /DeviceGray", "x");
  int none = image("/Height 1 /ColorSpace /DeviceGray", "x");
  int depth = image("/Width 1 /Height 1 /BitsPerComponent 3 /ColorSpace /DeviceGray", "x");
  // Short data at the widest size: sizes are computed in 64 bits, missing samples read as 0.
  int wide16 = image("/Width 20000 /Height 2 /BitsPerComponent 16 /ColorSpace /DeviceRGB", "x");
  load();
  EXPECT_TRUE(dec(ok).ok);
  EXPECT_FALSE(dec(wide).ok);
  EXPECT_FALSE(dec(none).ok);
  EXPECT_FALSE(dec(depth).ok);
  decoded d = dec(wide16);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.rgb(2 * 20000 - 1), (V{0, 0, 0}));
  EXPECT_EQ(d.unreadable, 1);
}

// Separation and DeviceN samples are tints, painted as a fill in the same space paints them:
// the gray 1 - the largest tint. The tint transform's own function is not consulted.
TEST_F(Images, TintSamplesAreGrayLikeTheFillOfTheirSpace) {
  b.obj(60, "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0 0 1] /N 1 >>");
  const std::string sep = "[/Separation /Spot /DeviceCMYK 60 0 R]";
  const std::string devn = "[/DeviceN [/Cyan /Spot] /DeviceCMYK 60 0 R]";
  b.obj(61, sep);
  struct row {
    std::string dict;
    std::string data;
    V want;  // the first pixel
  };
  const std::vector<row> rows = {
      {"/BitsPerComponent 8 /ColorSpace " + sep, bytes({0}), {255, 255, 255}},
      {"/BitsPerComponent 8 /ColorSpace " + sep, bytes({255}), {0, 0, 0}},
      {"/BitsPerComponent 8 /ColorSpace " + sep, bytes({51}), {204, 204, 204}},
      {"/BitsPerComponent 8 /ColorSpace 61 0 R", bytes({0}), {255, 255, 255}},
      {"/BitsPerComponent 1 /ColorSpace " + sep, bytes({0x00}), {255, 255, 255}},
      {"/BitsPerComponent 1 /ColorSpace " + sep + " /Decode [1 0]", bytes({0x00}), {0, 0, 0}},
      {"/BitsPerComponent 16 /ColorSpace " + sep, bytes({0x80, 0x00}), {127, 127, 127}},
      {"/BitsPerComponent 8 /ColorSpace " + devn, bytes({0, 0}), {255, 255, 255}},
      {"/BitsPerComponent 8 /ColorSpace " + devn, bytes({0, 255}), {0, 0, 0}},
      {"/BitsPerComponent 8 /ColorSpace " + devn, bytes({51, 102}), {153, 153, 153}},
      {"/BitsPerComponent 4 /ColorSpace " + devn, bytes({0x00}), {255, 255, 255}},
      // An Indexed space over a Separation: its palette holds the tints' grays.
      {"/BitsPerComponent 8 /ColorSpace [/Indexed " + sep + " 1 <00FF>]", bytes({1}), {0, 0, 0}},
      {"/BitsPerComponent 8 /ColorSpace [/Indexed " + sep + " 1 <00FF>]", bytes({0}),
       {255, 255, 255}},
  };
  std::vector<int> nums;
  for (const row &r : rows) nums.push_back(image("/Width 1 /Height 1 " + r.dict, r.data));
  load();
  for (size_t i = 0; i < rows.size(); i++) {
    decoded d = dec(nums[i]);
    ASSERT_TRUE(d.ok) << rows[i].dict;
    EXPECT_EQ(d.rgb(0), rows[i].want) << rows[i].dict;
    EXPECT_EQ(d.unreadable, 0) << rows[i].dict;
  }
}

// An L*a*b* image is painted as its fill is, the gray L / 100, with L decoded over 0..100.
TEST_F(Images, LabSamplesAreTheGrayOfTheirLightness) {
  const std::string lab = "[/Lab << /WhitePoint [0.95 1 1.09] /Range [-128 127 -128 127] >>]";
  int white = image("/Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace " + lab,
                    bytes({255, 128, 128}));
  int dark = image("/Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace " + lab,
                   bytes({0, 128, 128}));
  int half = image("/Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace " + lab +
                       " /Decode [0 50 -128 127 -128 127]",
                   bytes({255, 0, 0}));
  load();
  const std::vector<std::pair<int, V>> cases = {
      {white, {255, 255, 255}}, {dark, {0, 0, 0}}, {half, {127, 127, 127}}};
  for (const auto &[num, want] : cases) {
    decoded d = dec(num);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.rgb(0), want) << num;
    EXPECT_EQ(d.unreadable, 0) << num;
  }
}

// Whole pages through leafsift_analyze: a page whose only mark is a tint image, or a fill in
// the same space, is judged by that tint, and the image and the fill light the same share.
class TintPages : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(leafsift_init(), 1); }
  void TearDown() override { leafsift_cleanup(); }

  struct verdict {
    bool unread = true, blank = false;
    double light = -1;
  };
  // space: the colour space array; content: the page's content; image: the samples of a
  // 16 x 16 image /Im0 in that space (none when empty).
  static std::string page(const std::string &space, const std::string &content,
                          const std::string &samples) {
    pdf_builder b;
    b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
             "/Resources << /ColorSpace << /CS0 6 0 R >> /XObject << /Im0 5 0 R >> >> >>");
    b.stream(4, "", content);
    b.flate_stream(5, "/Type /XObject /Subtype /Image /Width 16 /Height 16 /BitsPerComponent 8 "
                      "/ColorSpace 6 0 R", samples);
    b.obj(6, space);
    b.obj(7, "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0 0 1] /N 1 >>");
    b.xref_trailer("/Root 1 0 R");
    return b.str();
  }
  static verdict analyze(const std::string &pdf) {
    verdict v;
    const std::string path = scratch_dir() + "/tint.pdf";
    EXPECT_TRUE(write_file(path, pdf));
    const char *got = leafsift_analyze(path.c_str(), nullptr);
    EXPECT_NE(got, nullptr) << leafsift_last_error();
    if (!got) return v;
    const std::string s = got;
    v.unread = s.find("\"unread\":true") != std::string::npos;
    v.blank = s.find("\"blank\":true") != std::string::npos;
    const size_t at = s.find("\"light\":");
    if (at != std::string::npos) v.light = std::atof(s.c_str() + at + 8);
    return v;
  }
};

TEST_F(TintPages, ImageAndFillOfOneTintAreJudgedAlike) {
  const std::string sep = "[/Separation /Spot /DeviceCMYK 7 0 R]";
  const std::string devn = "[/DeviceN [/Spot /Other] /DeviceCMYK 7 0 R]";
  struct row {
    const std::string &space;
    int ncomp;
    int sample;    // every component of every image sample
    bool blank;
  };
  const std::vector<row> rows = {
      {sep, 1, 0, true},   {sep, 1, 255, false}, {sep, 1, 51, true},  {sep, 1, 128, false},
      {devn, 2, 0, true},  {devn, 2, 255, false}, {devn, 2, 51, true},
  };
  for (const row &r : rows) {
    const std::string samples(16 * 16 * static_cast<size_t>(r.ncomp),
                              static_cast<char>(r.sample));
    const std::string what = r.space + " at " + std::to_string(r.sample);
    verdict img = analyze(page(r.space, "q 612 0 0 792 0 0 cm /Im0 Do Q", samples));
    EXPECT_FALSE(img.unread) << what;
    EXPECT_EQ(img.blank, r.blank) << what;
    std::string tint = std::to_string(r.sample / 255.0);
    std::string ops = r.ncomp == 1 ? tint : tint + " " + tint;
    verdict fill = analyze(page(r.space, "/CS0 cs " + ops + " scn 0 0 612 792 re f", samples));
    EXPECT_FALSE(fill.unread) << what;
    EXPECT_EQ(fill.blank, r.blank) << what;
    EXPECT_EQ(img.light, fill.light) << what;
  }
}

// A 16 x 16 grey JPEG, black above and white below, as cjpeg writes it.
const std::string k_square_jpeg(
      "\xff\xd8\xff\xe0\x00\x10\x4a\x46\x49\x46\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xff\xdb\x00\x43\x00\x03\x02\x02\x03\x02\x02\x03"
      "\x03\x03\x03\x04\x03\x03\x04\x05\x08\x05\x05\x04\x04\x05\x0a\x07\x07\x06\x08\x0c\x0a\x0c\x0c\x0b\x0a\x0b\x0b\x0d\x0e\x12\x10\x0d"
      "\x0e\x11\x0e\x0b\x0b\x10\x16\x10\x11\x13\x14\x15\x15\x15\x0c\x0f\x17\x18\x16\x14\x18\x12\x14\x15\x14\xff\xc0\x00\x0b\x08\x00\x10"
      "\x00\x10\x01\x01\x11\x00\xff\xc4\x00\x1f\x00\x00\x01\x05\x01\x01\x01\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x01\x02\x03\x04"
      "\x05\x06\x07\x08\x09\x0a\x0b\xff\xc4\x00\xb5\x10\x00\x02\x01\x03\x03\x02\x04\x03\x05\x05\x04\x04\x00\x00\x01\x7d\x01\x02\x03\x00"
      "\x04\x11\x05\x12\x21\x31\x41\x06\x13\x51\x61\x07\x22\x71\x14\x32\x81\x91\xa1\x08\x23\x42\xb1\xc1\x15\x52\xd1\xf0\x24\x33\x62\x72"
      "\x82\x09\x0a\x16\x17\x18\x19\x1a\x25\x26\x27\x28\x29\x2a\x34\x35\x36\x37\x38\x39\x3a\x43\x44\x45\x46\x47\x48\x49\x4a\x53\x54\x55"
      "\x56\x57\x58\x59\x5a\x63\x64\x65\x66\x67\x68\x69\x6a\x73\x74\x75\x76\x77\x78\x79\x7a\x83\x84\x85\x86\x87\x88\x89\x8a\x92\x93\x94"
      "\x95\x96\x97\x98\x99\x9a\xa2\xa3\xa4\xa5\xa6\xa7\xa8\xa9\xaa\xb2\xb3\xb4\xb5\xb6\xb7\xb8\xb9\xba\xc2\xc3\xc4\xc5\xc6\xc7\xc8\xc9"
      "\xca\xd2\xd3\xd4\xd5\xd6\xd7\xd8\xd9\xda\xe1\xe2\xe3\xe4\xe5\xe6\xe7\xe8\xe9\xea\xf1\xf2\xf3\xf4\xf5\xf6\xf7\xf8\xf9\xfa\xff\xda"
      "\x00\x08\x01\x01\x00\x00\x3f\x00\xfc\xaa\xa2\xbf\xaa\x8a\x2b\xff\xd9",
    337);

TEST_F(Images, JpegDataAreResampledToTheDictionarySize) {
  int good = image("/Width 4 /Height 4 /BitsPerComponent 8 /ColorSpace /DeviceGray "
                   "/Filter /DCTDecode", k_square_jpeg);
  int bad = image("/Width 1 /Height 1 /ColorSpace /DeviceGray /Filter /DCTDecode",
                  bytes({0xFF, 0xD8, 0x12, 0x34, 0x56}));
  load();
  decoded d = dec(good);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ((V{d.w, d.h}), (V{4, 4}));
  EXPECT_LT(d.rgb(0)[0], 8);
  EXPECT_GT(d.rgb(15)[0], 247);
  EXPECT_EQ(d.unreadable, 0);
  d = dec(bad);  // refused by the decoder: read as samples, and the page is not judged
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.rgb(0), (V{255, 255, 255}));
  EXPECT_EQ(d.unreadable, 1);
}

// Drawing: a raster of 8 x 8 with the page CTM the identity.
class Draw : public ::testing::Test {
 protected:
  raster r;
  interp_state st;
  void SetUp() override {
    ASSERT_TRUE(raster_init(r, 8, 8));
    interp_state_setup(st, nullptr, &r, nullptr, 0, k_identity);
  }
  int gray(int x, int y) const { return r.rgb.get()[(y * 8 + x) * 3]; }
};

// A one-bit image magnified by 8/3: its black middle column overlaps device columns 2 to 5.
// The nearest pixel paints three of them; kept ink paints all four, in every row, and whatever
// way the image is mirrored. Along a side that is not magnified nothing changes.
TEST_F(Draw, OneBitImagesKeepTheirStrokesWhereMagnified) {
  const uint8_t px[12] = {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255};
  auto black_columns = [&]() {
    std::string cols;
    for (int x = 0; x < 8; x++) cols += gray(x, 3) == 0 ? '#' : '.';
    return cols;
  };
  st.ctm_stack[0] = matrix{8, 0, 0, -8, 0, 8};
  draw_pixels(&r, st.ctm_stack[0], 1, 1, 3, 1, px, nullptr, 1.0);
  EXPECT_EQ(black_columns(), "...###..");
  for (const matrix &m : {matrix{8, 0, 0, -8, 0, 8}, matrix{-8, 0, 0, 8, 8, 0}}) {
    ASSERT_TRUE(raster_init(r, 8, 8));
    draw_pixels(&r, m, 1, 1, 3, 1, px, nullptr, 1.0, true);
    EXPECT_EQ(black_columns(), "..####..");
    for (int y = 0; y < 8; y++) EXPECT_EQ(gray(2, y), 0) << y;
  }
  // Turned a quarter, the image's columns run down the device's rows: rows 2 to 5 are black.
  ASSERT_TRUE(raster_init(r, 8, 8));
  draw_pixels(&r, matrix{0, -8, -8, 0, 8, 8}, 1, 1, 3, 1, px, nullptr, 1.0, true);
  std::string rows;
  for (int y = 0; y < 8; y++) rows += gray(3, y) == 0 ? '#' : '.';
  EXPECT_EQ(rows, "..####..");
  // Nine columns over eight device pixels: minified, sampled as before.
  uint8_t wide[36];
  for (int i = 0; i < 9; i++)
    for (int k = 0; k < 4; k++) wide[4 * i + k] = (i == 4 && k < 3) ? 0 : 255;
  ASSERT_TRUE(raster_init(r, 8, 8));
  draw_pixels(&r, st.ctm_stack[0], 1, 1, 9, 1, wide, nullptr, 1.0, true);
  const std::string kept = black_columns();
  ASSERT_TRUE(raster_init(r, 8, 8));
  draw_pixels(&r, st.ctm_stack[0], 1, 1, 9, 1, wide, nullptr, 1.0);
  EXPECT_EQ(kept, black_columns());
}

TEST_F(Draw, NearestNeighbourBlocksRoundingAndClipping) {
  const uint8_t px[16] = {0, 0, 0, 255, 100, 100, 100, 255, 200, 200, 200, 255, 50, 50, 50, 255};
  // Upright on this raster, whose y runs downwards.
  st.ctm_stack[0] = matrix{4, 0, 0, -4, 0, 4};
  draw_pixels(&r, st.ctm_stack[0], 1, 1, 2, 2, px, nullptr, 1.0);
  EXPECT_EQ((V{gray(0, 0), gray(1, 1), gray(2, 0), gray(3, 1), gray(0, 2), gray(3, 2)}),
            (V{0, 0, 100, 100, 200, 50}));
  EXPECT_EQ(gray(4, 0), 255);

  // Bounds 0.4 .. 2.6 round to columns 0 to 2; a box that rounds to nothing darkens the pixel
  // holding its middle, as viewers do, and no other.
  ASSERT_TRUE(raster_init(r, 8, 8));
  st.ctm_stack[0] = matrix{2.2, 0, 0, 2.2, 0.4, 0.4};
  draw_pixels(&r, st.ctm_stack[0], 1, 1, 1, 1, px, nullptr, 1.0);
  EXPECT_EQ((V{gray(0, 0), gray(2, 2), gray(3, 3)}), (V{0, 0, 255}));
  ASSERT_TRUE(raster_init(r, 8, 8));
  st.ctm_stack[0] = matrix{0.2, 0, 0, 0.2, 5.2, 5.2};
  draw_pixels(&r, st.ctm_stack[0], 1, 1, 1, 1, px, nullptr, 1.0);
  EXPECT_EQ((V{gray(5, 5), gray(4, 5), gray(5, 4), gray(6, 5), gray(5, 6)}),
            (V{0, 255, 255, 255, 255}));

  // A mirrored matrix paints the same box; the clip cuts the image without shifting it.
  ASSERT_TRUE(raster_init(r, 8, 8));
  st.ctm_stack[0] = matrix{4, 0, 0, -4, 0, 4};
  r.clip = pix_box{2, 0, 8, 8};
  draw_pixels(&r, st.ctm_stack[0], 1, 1, 2, 2, px, nullptr, 1.0);
  EXPECT_EQ((V{gray(1, 0), gray(2, 0), gray(2, 2)}), (V{255, 100, 50}));

  // An alpha-plane value of 0 leaves the raster as it was.
  ASSERT_TRUE(raster_init(r, 8, 8));
  st.ctm_stack[0] = matrix{8, 0, 0, -8, 0, 8};
  const uint8_t alpha[4] = {0, 255, 255, 255};
  draw_pixels(&r, st.ctm_stack[0], 1, 1, 2, 2, px, alpha, 1.0);
  EXPECT_EQ((V{gray(0, 0), gray(7, 0)}), (V{255, 100}));
}

// Inline images' abbreviations of filter names and parameters reach the decoding chain.
TEST(Filters, InlineImagesAbbreviationsReachTheDecoder) {
  using namespace paint_test;
  using namespace stream_encodings;
  // A 4 x 2 gray image of white samples, written through each filter with its parameters;
  // without them the samples would not come out white.
  const std::string rows = std::string("\x00\xff\xff\xff\xff\x02\0\0\0\0", 10);
  const std::string png = " /DP << /Predictor 12 /Columns 4 >>";
  struct {
    std::string params, data;
  } cases[] = {
      {"/F /Fl" + png, zlib_compress(rows)},
      {"/F /LZW" + png, lzw(rows)},
      {"/F [/AHx /LZW] /DP [null << /Predictor 12 /Columns 4 >>]", ascii_hex(lzw(rows))},
      {"/F [/A#48x /Fl] /DP [null << /Predictor 12 /Columns 4 >>]", ascii_hex(zlib_compress(rows))},
      {"/F /RL", "\xF9\xff\x80"},
      {"/BPC 1 /F /CCF /DP << /K -1 /Columns 4 >>", "\xC0"},  // two white rows
      {"/BPC 1 /F [/CCF] /DP [<< /K -1 /Columns 4 /BlackIs1 true >>] /D [1 0]", "\xC0"},
  };
  for (const auto &c : cases) {
    for (bool with_parms : {true, false}) {
      std::string params = c.params;
      if (!with_parms) {
        size_t dp = params.find(" /DP");
        if (dp == std::string::npos) continue;
        params = params.substr(0, dp);
      }
      raster r;
      blank(r, 8, 8);
      run(r, "8 0 0 8 0 0 cm BI /W 4 /H 2 /CS /G " + params + " ID " + c.data + "\nEI");
      if (with_parms) {
        EXPECT_EQ(painted_count(r), 0) << params;
        EXPECT_EQ(r.unreadable, 0) << params;
      } else {
        EXPECT_TRUE(painted_count(r) > 0 || r.unreadable) << params;
      }
    }
  }
}

// An image reaching less than half a pixel across the raster's or the clip's edge rounds to
// no pixel inside; it darkens the pixel holding the middle of the part inside, as viewers do.
TEST_F(Draw, SliverAcrossAnEdgeDarkensTheEdgePixel) {
  const uint8_t px[4] = {0, 0, 0, 255};
  struct {
    matrix m;
    pix_box clip;
    int x, y;  // the one pixel painted
  } cases[] = {
      {{1, 0, 0, -1, 7.8, 0.3}, {0, 0, 8, 8}, 7, 0},     // past the right and top edges
      {{0.7, 0, 0, -1.4, -0.5, 6.4}, {0, 0, 8, 8}, 0, 5},  // past the left edge
      {{0.8, 0, 0, -3, 2.1, 2.3}, {0, 2, 8, 8}, 2, 2},    // past the clip's top edge
      {{-1, 0, 0, 1, 8.4, 7.7}, {0, 0, 8, 8}, 7, 7},      // mirrored, past the corner
  };
  for (const auto &c : cases) {
    ASSERT_TRUE(raster_init(r, 8, 8));
    r.clip = c.clip;
    draw_pixels(&r, c.m, 1, 1, 1, 1, px, nullptr, 1.0);
    EXPECT_EQ(paint_test::painted_count(r), 1) << c.m.e << "," << c.m.f;
    EXPECT_EQ(gray(c.x, c.y), 0) << c.m.e << "," << c.m.f;
  }
  // Wholly outside, it paints nothing.
  ASSERT_TRUE(raster_init(r, 8, 8));
  draw_pixels(&r, matrix{1, 0, 0, 1, 8.1, 2}, 1, 1, 1, 1, px, nullptr, 1.0);
  EXPECT_EQ(paint_test::painted_count(r), 0);
}

// A mirroring matrix reads the mirrored side's samples first: row 0 is the image's top, at the
// unit square's y = 1, whichever way the device's y runs. This raster's y runs downwards.
TEST_F(Draw, MirroredImagesReadFromTheMirroredSide) {
  const uint8_t px[16] = {0, 0, 0, 255, 100, 100, 100, 255, 200, 200, 200, 255, 50, 50, 50, 255};
  struct {
    matrix m;
    V corners;  // gray at (0, 0), (3, 0), (0, 3), (3, 3)
  } cases[] = {
      {{4, 0, 0, -4, 0, 4}, {0, 100, 200, 50}},  // upright
      {{-4, 0, 0, -4, 4, 4}, {100, 0, 50, 200}},
      {{4, 0, 0, 4, 0, 0}, {200, 50, 0, 100}},
      {{-4, 0, 0, 4, 4, 0}, {50, 200, 100, 0}},
      // Turned a quarter: the image's rows run across the device's columns (a page of
      // /Rotate 90 or 270 drawing an upright scan).
      {{0, 4, 4, 0, 0, 0}, {200, 0, 50, 100}},
      {{0, -4, -4, 0, 4, 4}, {100, 50, 0, 200}},
      {{0, 4, -4, 0, 4, 0}, {0, 200, 100, 50}},
      {{0, -4, 4, 0, 0, 4}, {50, 100, 200, 0}},
  };
  for (const auto &c : cases) {
    for (int sampled = 0; sampled < 2; sampled++) {
      ASSERT_TRUE(raster_init(r, 8, 8));
      image_box b;
      ASSERT_TRUE(image_box_of(&r, c.m, 1, 1, &b));
      if (sampled) {
        // What the decoder hands over when it converts only the samples the box takes.
        uint8_t grid[16 * 4];
        for (long y = b.ya; y < b.yb; y++)
          for (long x = b.xa; x < b.xb; x++) {
            const long at = b.turned ? (x - b.xa) * (b.yb - b.ya) + (y - b.ya)
                                     : (y - b.ya) * (b.xb - b.xa) + (x - b.xa);
            std::memcpy(grid + at * 4,
                        px + (b.image_row(x, y, 2) * 2 + b.image_col(x, y, 2)) * 4, 4);
          }
        draw_sampled(&r, b, grid, nullptr, 1.0);
      } else {
        draw_pixels(&r, c.m, 1, 1, 2, 2, px, nullptr, 1.0);
      }
      EXPECT_EQ((V{gray(0, 0), gray(3, 0), gray(0, 3), gray(3, 3)}), c.corners)
          << c.m.a << " " << c.m.b << " " << c.m.c << " " << c.m.d
          << (sampled ? " sampled" : "");
    }
  }
}

// Turned off the device axes, an image paints the pixels whose centres its parallelogram
// holds, each sampled through the inverse matrix, inside the clip; one that holds no pixel
// centre darkens the pixel holding its own centre with its middle sample.
TEST(DrawTurned, ParallelogramSampledThroughTheInverse) {
  using paint_test::painted_count;
  const uint8_t px[16] = {0, 0, 0, 255, 100, 100, 100, 255, 200, 200, 200, 255, 50, 50, 50, 255};
  raster r;
  auto gray = [&r](int x, int y) { return int{r.rgb.get()[(y * r.width + x) * 3]}; };
  // 45 degrees: a diamond around (20, 15), 200 square pixels; the top row (row 0) lies at the
  // unit square's y = 1, here towards the bottom left.
  const matrix turn{10, 10, -10, 10, 20, 5};
  ASSERT_TRUE(raster_init(r, 40, 40));
  draw_pixels(&r, turn, 1, 1, 2, 2, px, nullptr, 1.0);
  EXPECT_EQ((V{gray(14, 14), gray(20, 22), gray(20, 8), gray(25, 15), gray(5, 5), gray(12, 6)}),
            (V{0, 100, 200, 50, 255, 255}));
  EXPECT_NEAR(painted_count(r), 200, 8);

  ASSERT_TRUE(raster_init(r, 40, 40));
  r.clip = pix_box{0, 0, 20, 40};
  draw_pixels(&r, turn, 1, 1, 2, 2, px, nullptr, 1.0);
  EXPECT_EQ((V{gray(14, 14), gray(25, 15)}), (V{0, 255}));
  EXPECT_NEAR(painted_count(r), 100, 12);  // centres on the left edges count as inside

  ASSERT_TRUE(raster_init(r, 40, 40));
  draw_pixels(&r, matrix{0.2, 0.2, -0.2, 0.2, 30.3, 30.3}, 1, 1, 2, 2, px, nullptr, 1.0);
  EXPECT_EQ(gray(30, 30), 50);
  EXPECT_EQ(painted_count(r), 1);
  // Its centre off the raster, a sliver across the corner darkens the corner pixel.
  ASSERT_TRUE(raster_init(r, 40, 40));
  draw_pixels(&r, matrix{0.2, -0.2, -1.2, -1.1, 0.1, 0.6}, 1, 1, 2, 2, px, nullptr, 1.0);
  EXPECT_EQ(gray(0, 0), 50);
  EXPECT_EQ(painted_count(r), 1);

  // Far, degenerate and infinite matrices paint nothing and read nothing out of bounds.
  for (const matrix &m : {matrix{1e300, 1e300, -1e300, 1e300, 0, 0}, matrix{1, 1, 1, 1, 5, 5},
                          matrix{1e12, 1, -1, 1e12, -1e15, 3}}) {
    ASSERT_TRUE(raster_init(r, 40, 40));
    draw_pixels(&r, m, 1, 1, 2, 2, px, nullptr, 1.0);
    EXPECT_EQ(painted_count(r), 0) << m.a;
  }
}

}  // namespace
