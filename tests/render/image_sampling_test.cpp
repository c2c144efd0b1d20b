// Images are converted only where the raster takes pixels. That must change nothing: every
// page here is rendered both ways, and pixels and marks must be identical.
#include <gtest/gtest.h>

#include <cstring>
#include <dirent.h>
#include <random>
#include <string>
#include <vector>

#include "pdfcore/document.h"
#include "render/render.h"
#include "support/pdf_builder.h"
#include "support/stream_fixture.h"
#include "support/test_paths.h"
#include "support/tiff_fixture.h"

namespace {

// The generator is seeded, so a given seed yields the same bytes on every run. Sample i is i*7
// plus 0..22, kept to one byte; for example, i = 3 gives a value in 21..43.
std::string noise(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  // Smooth ramps with noise, so neighbouring samples differ and a wrong pick shows.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + rng() % 23) & 0xFF);
  return s;
}

// A JPEG of a generated picture, made by cjpeg; "" when cjpeg is not there.
std::string generated_jpeg(int w, int h) {
  // The picture is a binary PPM: the header "P6\nW H\n255\n" followed by w*h*3 noise bytes drawn
  // with seed 99.
  const std::string dir = scratch_dir();
  std::string ppm = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  ppm += noise(static_cast<size_t>(w) * h * 3, 99);
  // If the scratch file cannot be written, the result is "", and the caller then leaves the JPEG
  // image off the page.
  if (!write_file(dir + "/in.ppm", ppm)) return "";
  // Any nonzero exit from the shell, including cjpeg being absent, yields "". The paths are
  // single-quoted for the shell.
  if (run_command("cjpeg -quality 80 -outfile '" + dir + "/out.jpg' '" + dir + "/in.ppm' 2>/dev/null") != 0)
    return "";
  // The file names are fixed within scratch_dir(), so each call overwrites the previous picture.
  return read_file(dir + "/out.jpg");
}

// Renders the page twice, the two calls differing only in the final argument (false for the render
// called fast, true for full), and reports the first way they disagree in *why. Widths and heights
// come back through the int pointers.
bool same_render(const pdf_doc &doc, int page, int dpi, std::string *why) {
  int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
  render_marks m1, m2;
  c_ptr<uint8_t> fast = lsf_render_page(doc, page, dpi, &w1, &h1, &m1, false, false);
  c_ptr<uint8_t> full = lsf_render_page(doc, page, dpi, &w2, &h2, &m2, false, true);
  // Negating each pointer turns it into a bool, so this holds exactly when one render returned
  // null and the other did not.
  if (!fast != !full) {
    *why = "only one render succeeded";
    return false;
  }
  // Both null counts as agreement: a page that fails to render both ways is no difference between
  // them.
  if (!fast) return true;
  if (w1 != w2 || h1 != h2) {
    *why = "sizes differ";
    return false;
  }
  // Only these three marks are compared. Other fields of render_marks may differ without failing
  // the test.
  if (m1.text_shown != m2.text_shown || m1.unreadable != m2.unreadable || m1.shading != m2.shading) {
    *why = "marks differ";
    return false;
  }
  // Four bytes a pixel. The cast comes before the multiply so a large page cannot overflow int. A
  // mismatch at byte 4003 is reported as pixel 1000.
  const size_t n = static_cast<size_t>(w1) * h1 * 4;
  for (size_t i = 0; i < n; ++i)
    if (fast.get()[i] != full.get()[i]) {
      *why = "pixel " + std::to_string(i / 4) + " differs";
      return false;
    }
  return true;
}

// Every image object on one page is drawn at the five placements, plus one inline image. The page
// must render identically both ways at four resolutions.
TEST(ImageSampling, EveryKindOfImageGivesTheSamePixels) {
  pdf_builder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  const std::string img = "/Type /XObject /Subtype /Image ";
  b.stream(10, img + "/Width 300 /Height 400 /ColorSpace /DeviceGray /BitsPerComponent 8",
           noise(300 * 400, 1));
  // Six Decode numbers, two per RGB component; the first and third pairs run from 1 down to 0.
  b.stream(11, img + "/Width 257 /Height 129 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                     "/Decode [1 0 0.2 0.9 1 0]",
           noise(257 * 129 * 3, 2));
  // One bit per sample packs 333 columns into (333+7)/8 = 42 bytes a row, for 201 rows.
  b.stream(12, img + "/Width 333 /Height 201 /ColorSpace /DeviceGray /BitsPerComponent 1",
           noise((333 + 7) / 8 * 201, 3));
  b.stream(13, img + "/Width 333 /Height 201 /ImageMask true", noise((333 + 7) / 8 * 201, 4));
  // The lookup has 16 entries of 3 bytes, 48 bytes written as 96 hex digits. At 4 bits per sample,
  // 100 columns take 50 bytes a row.
  b.stream(14, img + "/Width 100 /Height 80 /ColorSpace [/Indexed /DeviceRGB 15 <" +
                   std::string(96, 'A') + ">] /BitsPerComponent 4",
           noise(50 * 80, 5));
  // Sixteen bits per sample: two bytes for each of the 64*64 samples.
  b.stream(15, img + "/Width 64 /Height 64 /ColorSpace /DeviceGray /BitsPerComponent 16",
           noise(64 * 64 * 2, 6));
  // Object 16 serves only as the SMask of object 17; the loop below skips it as an image of its
  // own.
  b.stream(16, img + "/Width 50 /Height 40 /ColorSpace /DeviceGray /BitsPerComponent 8",
           noise(50 * 40, 7));
  b.stream(17, img + "/Width 200 /Height 150 /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 16 0 R",
           noise(200 * 150 * 3, 8));
  b.stream(18, img + "/Width 120 /Height 90 /ColorSpace /DeviceCMYK /BitsPerComponent 8",
           noise(120 * 90 * 4, 9));
  b.stream(19, img + "/Width 100 /Height 100 /ColorSpace /DeviceGray /BitsPerComponent 8",
           noise(100 * 50, 10));  // half its data: unreadable, drawn from what there is
  // Lab has three components: 10*10*3 = 300 bytes.
  b.stream(20, img + "/Width 10 /Height 10 /ColorSpace /Lab /BitsPerComponent 8", noise(300, 11));
  const std::string jpeg = generated_jpeg(233, 177);
  if (!jpeg.empty())
    b.stream(21, img + "/Width 233 /Height 177 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                       "/Filter /DCTDecode",
             jpeg);
  // Each image drawn large, small, mirrored, off the page's edge and through a clip.
  std::string content, xobjects;
  // The third placement mirrors both axes, the fourth starts below the page at y = -100, and the
  // fifth turns the image a quarter turn.
  const char *placements[] = {
      "400 0 0 300 20 400 cm", "9 0 0 7 500 50 cm", "-200 0 0 -150 590 780 cm",
      "300 0 0 200 450 -100 cm", "0 300 -200 0 300 100 cm",
  };
  // k runs across all images, not per image, so the clip falls on every third Do overall. With
  // five placements per image, the clipped placement shifts from one image to the next.
  int k = 0;
  for (int num = 10; num <= 21; ++num) {
    if (num == 16 || (num == 21 && jpeg.empty())) continue;
    xobjects += "/I" + std::to_string(num) + " " + std::to_string(num) + " 0 R ";
    for (const char *place : placements) {
      const std::string clip = (k++ % 3 == 0) ? "100 100 211 333 re W n " : "";
      content += "q " + clip + place + " /I" + std::to_string(num) + " Do Q\n";
    }
  }
  // The inline image is 40 by 30 gray samples at 8 bits, 1200 bytes, drawn without a resource
  // name.
  content += "q 120 0 0 90 30 30 cm BI /W 40 /H 30 /CS /G /BPC 8 ID " + noise(1200, 12) + " EI Q\n";
  b.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
           "/Resources << /XObject << " + xobjects + ">> >> >>");
  b.stream(4, "", content);
  b.xref_trailer("/Root 1 0 R");
  pdf_doc doc;
  ASSERT_TRUE(load_pdf_text(b.str(), doc));
  // Each resolution compares a full pair of renders on its own.
  for (int dpi : {48, 75, 150, 300}) {
    std::string why;
    EXPECT_TRUE(same_render(doc, 0, dpi, &why)) << dpi << " dpi: " << why;
  }
}

// A one-bit picture for the fax cases: text-like strokes over a ramp of noise, so that rows and
// columns differ and a wrong pick shows.
std::string bilevel(int w, int h, uint32_t seed) {
  // Bits are packed most significant first: x = 10 sets mask 0x20 in byte 1. The ink pattern is
  // diagonal bands where (x/9 + y/13) % 5 is 0, 3-pixel strokes every 31 columns for 30 of each 47
  // rows, and about one random pixel in 97.
  std::mt19937 rng(seed);
  const int stride = (w + 7) / 8;
  std::string s(static_cast<size_t>(stride) * h, '\0');
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool ink = ((x / 9 + y / 13) % 5 == 0) || (x % 31 < 3 && y % 47 < 30) || rng() % 97 == 0;
      if (ink) s[static_cast<size_t>(y) * stride + x / 8] |= static_cast<char>(0x80 >> (x & 7));
    }
  return s;
}

// Rows each opening with a PNG filter byte, cycling through every filter; `unknown` names a
// filter that does not exist on one row, which ends the data there.
std::string png_rows(int stride, int h, uint32_t seed, bool unknown) {
  // Each row is a filter byte followed by stride bytes of noise. With h = 200 and unknown set, row
  // 100 gets filter byte 9 in place of 100 % 5.
  std::string rows, n = noise(static_cast<size_t>(stride) * h, seed);
  for (int y = 0; y < h; ++y) {
    rows += static_cast<char>(unknown && y == h / 2 ? 9 : y % 5);
    rows += n.substr(static_cast<size_t>(y) * stride, static_cast<size_t>(stride));
  }
  return rows;
}

struct image_case {
  const char *name;
  std::string dict;  // after /Type /XObject /Subtype /Image
  std::string data;
};

// Taking the minimum lets n run past the end, in which case the whole string comes back.
std::string cut(const std::string &s, size_t n) { return s.substr(0, std::min(n, s.size())); }

std::string mutated(std::string s, size_t at) {
  // Up to six bytes from `at` are flipped with 0x5A, stopping at the end of the string; an `at`
  // beyond the end leaves it unchanged.
  for (size_t i = at; i < at + 6 && i < s.size(); ++i) s[i] = static_cast<char>(s[i] ^ 0x5A);
  return s;
}

// The roads that decode row by row (fax, raw samples) and the masks converted on the grid,
// each on a page of its own so that one image's unreadable data cannot hide another's: whole,
// short, damaged, with rows and columns that disagree with the image, and masks larger and
// smaller than their images, drawn at every size and turn, against the whole decode.
TEST(ImageSampling, RowRoadsAndMasksGiveTheSamePixels) {
  std::vector<image_case> cases;
  // 411 columns of one bit make rows of (411+7)/8 = 52 bytes.
  const int W = 411, H = 523, S = (W + 7) / 8;
  const std::string bits = bilevel(W, H, 21);
  // K -1 selects pure two-dimensional (Group 4) coding. Columns and Rows match the picture.
  const std::string fax = "/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 411 /Rows 523 >>";
  const std::string g4 = tiffcp(W, H, 1, 1, bits, "g4");
  const std::string g3 = tiffcp(W, H, 1, 1, bits, "g3:2d");
  const std::string head = "/Width 411 /Height 523 /ColorSpace /DeviceGray /BitsPerComponent 1 ";
  // The fax cases are added only when tiffcp returned data, so a run without it still covers the
  // raw and flate roads.
  if (!g4.empty()) {
    cases.push_back({"g4", head + fax, g4});
    cases.push_back({"g4 stencil", "/Width 411 /Height 523 /ImageMask true " + fax, g4});
    // This variant sets BlackIs1 and gives no /Rows, leaving the row count to the image height.
    cases.push_back({"g4 black is 1",
                     head + "/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 411 /BlackIs1 true >>",
                     g4});
    cases.push_back({"g4 cut short", head + fax, cut(g4, g4.size() / 3)});
    cases.push_back({"g4 damaged", head + fax, mutated(g4, g4.size() / 2)});
    // The image height (900) and width (300) disagree with the fax stream's 523 rows and 411
    // columns.
    cases.push_back({"g4 taller than its rows",
                     "/Width 411 /Height 900 /ColorSpace /DeviceGray /BitsPerComponent 1 " + fax, g4});
    cases.push_back({"g4 narrower than its columns",
                     "/Width 300 /Height 523 /ColorSpace /DeviceGray /BitsPerComponent 1 " + fax, g4});
    cases.push_back({"g4 no colour space", "/Width 411 /Height 523 /BitsPerComponent 1 " + fax, g4});
    // The RGB samples here are plain noise; the fax data reaches the page through SMask 90, which
    // is written below under the same tiffcp check.
    cases.push_back({"g4 mask of an RGB image",
                     "/Width 200 /Height 150 /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 90 0 R",
                     noise(200 * 150 * 3, 22)});
  }
  if (!g3.empty())
    cases.push_back({"g3 mixed", head + "/Filter /CCITTFaxDecode /DecodeParms << /K 4 /Columns 411 >>", g3});
  cases.push_back({"fax of noise", head + fax, noise(4000, 23)});
  cases.push_back({"raw one bit", head, bits});
  cases.push_back({"raw one bit short", head, cut(bits, bits.size() / 2 + 17)});
  cases.push_back({"raw two bits no colour space", "/Width 411 /Height 523 /BitsPerComponent 2",
                   noise(104 * 523, 24)});
  // The samples begin with the FF D8 start-of-image marker but are raw, and stay exactly 300*200
  // bytes long.
  cases.push_back({"raw that opens as a JPEG",
                   "/Width 300 /Height 200 /ColorSpace /DeviceGray /BitsPerComponent 8",
                   "\xFF\xD8\xFF\xE0" + noise(300 * 200 - 4, 25)});
  // Predictor 15 marks PNG rows. Three colours over 300 columns make each row 900 bytes after its
  // filter byte.
  cases.push_back({"flate png rows",
                   "/Width 300 /Height 200 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode "
                   "/DecodeParms << /Predictor 15 /Colors 3 /Columns 300 >>",
                   zlib_compress(png_rows(900, 200, 26, false))});
  cases.push_back({"flate png rows with an unknown filter",
                   "/Width 300 /Height 200 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode "
                   "/DecodeParms << /Predictor 12 /Columns 300 >>",
                   zlib_compress(png_rows(300, 200, 27, true))});
  // Predictor 2 is the TIFF predictor, whose rows carry no filter byte, so the data is plain
  // noise.
  cases.push_back({"flate tiff predictor",
                   "/Width 300 /Height 200 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode "
                   "/DecodeParms << /Predictor 2 /Colors 3 /Columns 300 >>",
                   zlib_compress(noise(900 * 200, 28))});
  // The compressed stream is kept to its first 20000 bytes.
  cases.push_back({"flate cut short",
                   "/Width 300 /Height 200 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode",
                   cut(zlib_compress(noise(300 * 200, 29)), 20000)});
  cases.push_back({"flate damaged",
                   "/Width 300 /Height 200 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode",
                   mutated(zlib_compress(noise(300 * 200, 30)), 25000)});
  // Masks: larger than the image, smaller, short, at 1 and 16 bits, mirrored by the placements.
  const std::string rgb = "/Width 160 /Height 120 /ColorSpace /DeviceRGB /BitsPerComponent 8 ";
  // The masks are objects 91 to 98, written below. 91 is 1300x1000 against a 160x120 image, 92 is
  // 70x50, and 93 has data for only 250 of its 600 rows.
  cases.push_back({"large mask", rgb + "/SMask 91 0 R", noise(160 * 120 * 3, 31)});
  cases.push_back({"small mask", rgb + "/SMask 92 0 R", noise(160 * 120 * 3, 32)});
  cases.push_back({"short mask", rgb + "/SMask 93 0 R", noise(160 * 120 * 3, 33)});
  // Mask 94 is one bit deep, 811 columns in 102 bytes a row. Mask 95 is 16 bits, and mask 96 uses
  // PNG rows under predictor 11.
  cases.push_back({"one-bit mask", rgb + "/SMask 94 0 R", noise(160 * 120 * 3, 34)});
  cases.push_back({"deep mask", rgb + "/SMask 95 0 R", noise(160 * 120 * 3, 35)});
  cases.push_back({"flate mask", rgb + "/SMask 96 0 R", noise(160 * 120 * 3, 36)});
  // Mask 97 has /Width 0. Mask 98 carries its own SMask, object 92.
  cases.push_back({"mask that is no image", rgb + "/SMask 97 0 R", noise(160 * 120 * 3, 37)});
  cases.push_back({"mask of a mask", "/Width 900 /Height 700 /ColorSpace /DeviceGray /BitsPerComponent 8 /SMask 98 0 R",
                   noise(900 * 700, 38)});

  pdf_builder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  const std::string img = "/Type /XObject /Subtype /Image ";
  // The page-sized one first: drawn last, an opaque image would hide the others.
  const char *placements[] = {
      "612 0 0 792 0 0 cm", "-500 0 0 -700 560 750 cm", "400 0 0 300 20 400 cm",
      "9 0 0 7 500 50 cm",  "-200 0 0 -150 590 780 cm", "300 0 0 200 450 -100 cm",
      "0 300 -200 0 300 100 cm",
  };
  // Each case takes three object numbers from 100 up (page, content, image), so case i's page is
  // object 100+3i. The shared masks 90..98 stay below that range.
  int num = 100;
  for (const image_case &c : cases) {
    const int page = num, content = num + 1, image = num + 2;
    num += 3;
    kids += std::to_string(page) + " 0 R ";
    std::string text;
    int k = 0;
    for (const char *place : placements) {
      // k restarts on each page, so the first, fourth and seventh placements are drawn through the
      // clip; that includes the page-sized one.
      const std::string clip = (k++ % 3 == 0) ? "100 100 211 333 re W n " : "";
      text += std::string("q ") + clip + place + " /I Do Q\n";
    }
    b.obj(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                    std::to_string(content) + " 0 R /Resources << /XObject << /I " +
                    std::to_string(image) + " 0 R >> >> >>");
    b.stream(content, "", text);
    b.stream(image, img + c.dict, c.data);
  }
  const std::string gray = img + "/ColorSpace /DeviceGray ";
  if (!g4.empty()) b.stream(90, gray + "/Width 411 /Height 523 /BitsPerComponent 1 " + fax, g4);
  b.stream(91, gray + "/Width 1300 /Height 1000 /BitsPerComponent 8", noise(1300 * 1000, 40));
  b.stream(92, gray + "/Width 70 /Height 50 /BitsPerComponent 8", noise(70 * 50, 41));
  b.stream(93, gray + "/Width 800 /Height 600 /BitsPerComponent 8", noise(800 * 250, 42));
  b.stream(94, gray + "/Width 811 /Height 611 /BitsPerComponent 1", noise(102 * 611, 43));
  b.stream(95, gray + "/Width 640 /Height 480 /BitsPerComponent 16", noise(640 * 480 * 2, 44));
  b.stream(96, gray + "/Width 700 /Height 500 /BitsPerComponent 8 /Filter /FlateDecode "
                      "/DecodeParms << /Predictor 11 /Columns 700 >>",
           zlib_compress(png_rows(700, 500, 45, false)));
  b.stream(97, gray + "/Width 0 /Height 500 /BitsPerComponent 8", noise(500, 46));
  b.stream(98, gray + "/Width 1000 /Height 800 /BitsPerComponent 8 /SMask 92 0 R", noise(1000 * 800, 47));
  // The page tree is written last, once every kid is known. Its Count is the number of cases, one
  // page each.
  b.obj(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(cases.size()) + " >>");
  b.xref_trailer("/Root 1 0 R");
  pdf_doc doc;
  ASSERT_TRUE(load_pdf_text(b.str(), doc));
  // With one page per case, page index i renders case i, which is what the failure message names.
  ASSERT_EQ(doc.pages.count(), static_cast<int>(cases.size()));
  for (size_t i = 0; i < cases.size(); ++i)
    for (int dpi : {48, 75, 150}) {
      std::string why;
      EXPECT_TRUE(same_render(doc, static_cast<int>(i), dpi, &why))
          << cases[i].name << " at " << dpi << " dpi: " << why;
    }
}

// Every page of the shared corpus, at the resolutions of both rules.
TEST(ImageSampling, CorpusPagesGiveTheSamePixels) {
  const std::string shared = shared_dir();
  // An empty shared_dir() skips the test rather than failing it.
  if (shared.empty()) GTEST_SKIP() << "../shared is absent: no corpus to compare on";
  int pages = 0;
  for (const char *folder : {"/corpus/scans", "/corpus/real"}) {
    const std::string dir = shared + folder;
    DIR *d = opendir(dir.c_str());
    // A missing folder is passed over; the other folder is still read.
    if (!d) continue;
    std::vector<std::string> files;
    while (dirent *e = readdir(d)) {
      const std::string name = e->d_name;
      // Only names longer than ".pdf" that end in it, case-sensitively, are taken.
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pdf") == 0) files.push_back(dir + "/" + name);
    }
    closedir(d);
    for (const std::string &f : files) {
      pdf_doc doc;
      // Files that fail to load are skipped and add nothing to the page count.
      if (!pdfcore_load(f.c_str(), doc)) continue;
      // The count runs across all files. The message numbers pages from 1.
      for (int p = 0; p < doc.pages.count(); ++p, ++pages)
        for (int dpi : {48, 75}) {
          std::string why;
          EXPECT_TRUE(same_render(doc, p, dpi, &why)) << f << " page " << p + 1 << " at " << dpi << ": " << why;
        }
    }
  }
  // At least one page must have been compared, so a corpus with no loadable PDF fails instead of
  // passing empty.
  EXPECT_GT(pages, 0);
}

}  // namespace
