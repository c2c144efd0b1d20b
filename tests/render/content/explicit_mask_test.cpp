// Explicit image masks: a /Mask stream (a stencil mask image of its own, as scanned pages store
// a foreground layer over a JBIG2 mask) and a /Mask colour key array, decoded into the image's
// alpha plane and drawn by the tool.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pdfcore/document.h"
#include "render/content/image.h"
#include "support/pdf_builder.h"
#include "support/test_paths.h"

namespace {

std::string bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s += static_cast<char>(b);
  return s;
}

// One 96 x 96 page covered by a 1 x 1 black image whose 1 x 1 /Mask has the sample given.
std::string masked_page(char mask_sample) {
  pdf_builder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 96 96] /Contents 4 0 R "
           "/Resources << /XObject << /Im1 5 0 R >> >> >>");
  b.stream(4, "", "q 96 0 0 96 0 0 cm /Im1 Do Q");
  b.stream(5, "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
              "/BitsPerComponent 8 /Mask 6 0 R", std::string(1, '\0'));
  b.stream(6, "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ImageMask true",
           std::string(1, mask_sample));
  b.xref_trailer("/Root 1 0 R");
  return b.str();
}

std::string pages_json(const std::string &pdf) {
  const std::string path = scratch_dir() + "/masked.pdf";
  EXPECT_TRUE(write_file(path, pdf));
  std::string out;
  EXPECT_EQ(run_command("'" + tool_path() + "' pages --json --rule light '" + path + "'", &out), 0);
  return out;
}

// A mask sample of 1 masks the image out, 0 lets it paint, as MuPDF and poppler draw it.
TEST(ExplicitMask, MaskSampleOneMasksTheImageOut) {
  EXPECT_NE(pages_json(masked_page('\x80')).find("\"light\":100.00"), std::string::npos);
  EXPECT_NE(pages_json(masked_page('\x00')).find("\"light\":0.00"), std::string::npos);
}

// The base image of every case: 4 x 2 gray samples 0, 1 .. 7 (8 bits).
const char *k_base = "/Type /XObject /Subtype /Image /Width 4 /Height 2 /ColorSpace /DeviceGray "
                     "/BitsPerComponent 8 ";
const std::string k_base_data = bytes({0, 1, 2, 3, 4, 5, 6, 7});

struct mask_case {
  const char *name;
  std::string base_extra;  // entries added to the base image's dictionary
  std::string mask_dict;   // object 6, a stream when not empty
  std::string mask_data;
  std::string smask_dict;  // object 7, a stream when not empty
  std::string smask_data;
  std::vector<int> alpha;  // empty: no alpha plane
  bool unreadable;
};

std::vector<uint8_t> decode_alpha(const mask_case &c, bool *unreadable, bool *ok) {
  pdf_builder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>");
  b.stream(5, k_base + c.base_extra, k_base_data);
  if (!c.mask_dict.empty())
    b.stream(6, "/Type /XObject /Subtype /Image " + c.mask_dict, c.mask_data);
  if (!c.smask_dict.empty())
    b.stream(7, "/Type /XObject /Subtype /Image " + c.smask_dict, c.smask_data);
  b.xref_trailer("/Root 1 0 R");
  const std::string &pdf = b.str();
  c_ptr<uint8_t> mem(static_cast<uint8_t *>(std::malloc(pdf.size())));
  std::memcpy(mem.get(), pdf.data(), pdf.size());
  pdf_doc doc;
  *ok = false;
  if (doc_load_bytes(std::move(mem), static_cast<int32_t>(pdf.size()), "t", doc) != 0) return {};
  const pdf_obj *o = obj_find(doc.objs, 5);
  if (!o) return {};
  int w = 0, h = 0;
  bool stencil = false;
  c_ptr<uint8_t> alpha;
  c_ptr<uint8_t> px = decode_image(doc, *o, &w, &h, &alpha, &stencil, unreadable);
  if (!px || w != 4 || h != 2) return {};
  *ok = true;
  if (!alpha) return {};
  return std::vector<uint8_t>(alpha.get(), alpha.get() + 8);
}

// Stencil samples of 1 mask out, whatever size the mask has (sampled by nearest neighbour over the
// same unit square) and whatever its /Decode makes of them; a soft mask overrides the explicit
// one; a mask that cannot be had never makes ink vanish.
TEST(ExplicitMask, AlphaPlaneTable) {
  const std::string stencil_4x2 = "/Width 4 /Height 2 /ImageMask true ";
  const std::vector<int> pattern = {0, 255, 0, 255, 255, 255, 0, 0};
  const mask_case cases[] = {
      // Rows 1010 and 0011, one byte each.
      {"same size", "/Mask 6 0 R", stencil_4x2, bytes({0xA0, 0x30}), "", "", pattern, false},
      {"decode 1 0", "/Mask 6 0 R", stencil_4x2 + "/Decode [1 0]", bytes({0xA0, 0x30}), "", "",
       {255, 0, 255, 0, 0, 0, 255, 255}, false},
      // 2 x 1: the left half masked out.
      {"smaller mask", "/Mask 6 0 R", "/Width 2 /Height 1 /ImageMask true", bytes({0x80}), "",
       "", {0, 0, 255, 255, 0, 0, 255, 255}, false},
      // 8 x 4: each image pixel takes the top left of its 2 x 2 block.
      {"larger mask", "/Mask 6 0 R", "/Width 8 /Height 4 /ImageMask true",
       bytes({0x88, 0xFF, 0x0F, 0x00}), "", "", {0, 255, 0, 255, 255, 255, 0, 0}, false},
      {"filtered mask", "/Mask 6 0 R",
       stencil_4x2 + "/Filter /ASCIIHexDecode", "A030>", "", "", pattern, false},
      // An image that is no stencil paints as its gray level says: where its samples are 1, as
      // MuPDF and poppler draw it (pdfjs-test__pdfs__issue6621.pdf, a seal painted through
      // such a mask), and in between at an 8-bit mask's levels.
      {"one-bit gray", "/Mask 6 0 R",
       "/Width 4 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 1", bytes({0xA0, 0x30}),
       "", "", {255, 0, 255, 0, 0, 0, 255, 255}, false},
      {"eight-bit gray", "/Mask 6 0 R",
       "/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", bytes({0, 200}), "",
       "", {0, 0, 200, 200, 0, 0, 200, 200}, false},
      {"soft mask wins", "/Mask 6 0 R /SMask 7 0 R", stencil_4x2, bytes({0xA0, 0x30}),
       "/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", bytes({77}),
       {77, 77, 77, 77, 77, 77, 77, 77}, false},
      {"missing mask object", "/Mask 6 0 R", "", "", "", "", {}, true},
      {"mask data short", "/Mask 6 0 R", "/Width 4 /Height 200 /ImageMask true",
       bytes({0xA0, 0x30}), "", "", {0, 255, 0, 255, 255, 255, 255, 255}, true},
      {"mask not an image", "/Mask 6 0 R", "/Width 0 /Height 2 /ImageMask true",
       bytes({0xA0, 0x30}), "", "", {}, true},
      {"mask of nothing", "/Mask null", "", "", "", "", {}, false},
      // Colour keys, in samples before /Decode.
      {"colour key", "/Mask [2 5]", "", "", "", "", {255, 255, 0, 0, 0, 0, 255, 255}, false},
      {"colour key before decode", "/Mask [0 1] /Decode [1 0]", "", "", "", "",
       {0, 0, 255, 255, 255, 255, 255, 255}, false},
      {"colour key short", "/Mask [2]", "", "", "", "", {}, true},
      {"colour key and soft mask", "/Mask [0 7] /SMask 7 0 R", "", "",
       "/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", bytes({9}),
       {9, 9, 9, 9, 9, 9, 9, 9}, false},
  };
  for (const mask_case &c : cases) {
    bool unreadable = false, ok = false;
    const std::vector<uint8_t> alpha = decode_alpha(c, &unreadable, &ok);
    EXPECT_TRUE(ok) << c.name;
    EXPECT_EQ(std::vector<int>(alpha.begin(), alpha.end()), c.alpha) << c.name;
    EXPECT_EQ(unreadable, c.unreadable) << c.name;
  }
}

bool readable(const std::string &path) {
  std::FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

// The light share of each page the tool reports, in page order.
std::vector<double> light_shares(const std::string &path) {
  std::string out;
  EXPECT_EQ(run_command("'" + tool_path() + "' pages --json --rule light '" + path + "'", &out), 0);
  std::vector<double> shares;
  for (size_t p = out.find("\"light\":"); p != std::string::npos;
       p = out.find("\"light\":", p + 1))
    shares.push_back(std::atof(out.c_str() + p + 8));
  return shares;
}

// Scans of a JPEG layer over a JBIG2 /Mask, some pages turned a quarter by /Rotate: MuPDF
// finds 85.8 to 91.4 % of each page light at 48 dpi (89.3, 88.4, 85.8, 86.7, 88.2, 91.4, 88.1,
// 87.9). Drawn opaque, the layer left 0.3 %.
TEST(ExplicitMask, CorpusJpegOverJbig2MaskPagesAreLight) {
  const std::string shared = shared_dir();
  if (shared.empty()) GTEST_SKIP() << "../shared is absent: no corpus to check";
  const std::string path = shared + "/corpus/external/pymupdf-tests__resources__test_3863.pdf";
  if (!readable(path)) GTEST_SKIP() << path << " is absent";
  const std::vector<double> shares = light_shares(path);
  ASSERT_EQ(shares.size(), 8u);
  for (size_t i = 0; i < shares.size(); i++) EXPECT_GT(shares[i], 84.0) << "page " << i + 1;
}

// Pages of /Rotate 270 drawing a JPEG and JBIG2 stencil masks: drawn unturned, the scans came
// out sideways and some ten points darker than MuPDF's 97.0 and 88.4 % light.
TEST(ExplicitMask, CorpusQuarterTurnedScanPagesAreUpright) {
  const std::string shared = shared_dir();
  if (shared.empty()) GTEST_SKIP() << "../shared is absent: no corpus to check";
  const std::string path = shared + "/corpus/external/pymupdf-tests__resources__test_4423.pdf";
  if (!readable(path)) GTEST_SKIP() << path << " is absent";
  const std::vector<double> shares = light_shares(path);
  ASSERT_EQ(shares.size(), 3u);
  EXPECT_GT(shares[1], 94.0);
  EXPECT_GT(shares[2], 86.0);
}

}  // namespace
