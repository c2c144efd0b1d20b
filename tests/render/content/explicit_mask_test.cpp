// An image with an explicit /Mask (a stencil mask image of its own), as scanned pages store a
// foreground layer over a JBIG2 mask; the check that found it is tests/codec/jbig2_corpus.py.
#include <gtest/gtest.h>

#include <string>

#include "support/pdf_builder.h"
#include "support/test_paths.h"

namespace {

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
  EXPECT_EQ(run_command("'" + tool_path() + "' pages --json '" + path + "'", &out), 0);
  return out;
}

// A mask sample of 1 masks the image out, 0 lets it paint, as MuPDF and poppler draw it. The
// renderer reads /SMask but not /Mask, so the image is drawn opaque: the pages of
// pymupdf-tests__resources__test_3863.pdf (JPEG over a JBIG2 /Mask) come out 0.3 % light
// where MuPDF finds 89 %.
TEST(ExplicitMask, DISABLED_MaskSampleOneMasksTheImageOut) {
  EXPECT_NE(pages_json(masked_page('\x80')).find("\"light\":100.00"), std::string::npos);
  EXPECT_NE(pages_json(masked_page('\x00')).find("\"light\":0.00"), std::string::npos);
}

}  // namespace
