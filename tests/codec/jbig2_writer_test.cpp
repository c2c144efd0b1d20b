// The test JBIG2 writer checked against an independent decoder, the jbig2dec command: every
// region and dictionary coding the writer knows, with its options, must come back from it as
// exactly the page intended. This proves the writer apart from our own decoder; the tests skip
// when the command is absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "support/jbig2_cases.h"
#include "support/jbig2_writer.h"
#include "support/test_paths.h"
#include "support/tiff_fixture.h"

using namespace jb2w;

namespace {

bool have_jbig2dec() {
  static const bool have = run_command("command -v jbig2dec >/dev/null 2>&1") == 0;
  return have;
}

void write_file(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

// Reads a binary PBM (P4) into a bitmap; an empty bitmap when it is not one.
bitmap read_pbm(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  size_t pos = 0;
  auto token = [&]() {
    while (pos < s.size()) {
      if (s[pos] == '#') {
        while (pos < s.size() && s[pos] != '\n') ++pos;
      } else if (isspace(uint8_t(s[pos]))) {
        ++pos;
      } else {
        break;
      }
    }
    const size_t start = pos;
    while (pos < s.size() && !isspace(uint8_t(s[pos]))) ++pos;
    return s.substr(start, pos - start);
  };
  if (token() != "P4") return {};
  const int w = std::stoi(token()), h = std::stoi(token());
  ++pos;
  bitmap b(w, h);
  const size_t stride = (size_t(w) + 7) / 8;
  if (s.size() < pos + stride * size_t(h)) return {};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      b.set(x, y, (uint8_t(s[pos + size_t(y) * stride + size_t(x) / 8]) >> (7 - (x & 7))) & 1);
  return b;
}

// The page jbig2dec makes of the streams, or an empty bitmap when it fails.
bitmap oracle(const std::vector<uint8_t> &globals, const std::vector<uint8_t> &page) {
  const std::string dir = scratch_dir();
  std::string cmd = "jbig2dec -q -e -t pbm -o " + dir + "/out.pbm ";
  if (!globals.empty()) {
    write_file(dir + "/g.jb2", globals);
    cmd += dir + "/g.jb2 ";
  }
  write_file(dir + "/p.jb2", page);
  cmd += dir + "/p.jb2 2>&1";
  std::string out;
  if (run_command(cmd, &out) != 0) return {};
  return read_pbm(dir + "/out.pbm");
}

#define NEED_ORACLE() \
  if (!have_jbig2dec()) GTEST_SKIP() << "jbig2dec is not installed"

void expect_same(const bitmap &want, const bitmap &got) {
  ASSERT_EQ(want.w, got.w);
  ASSERT_EQ(want.h, got.h);
  EXPECT_TRUE(want == got) << "want\n" << show(want) << "got\n" << show(got);
}

}  // namespace

TEST(Jbig2Writer, GenericTemplatesAndTypicalPrediction) {
  NEED_ORACLE();
  for (const named_case &n : generic_cases()) {
    SCOPED_TRACE(n.name);
    expect_same(n.c.want, oracle({}, n.c.data));
  }
}

TEST(Jbig2Writer, GenericAdaptivePixelsMoved) {
  NEED_ORACLE();
  const bitmap b = random_bitmap(40, 30, 7, 0.4);
  generic_options o0 = generic_template(0);
  const int8_t ax[4] = {-1, 2, -5, 4}, ay[4] = {-2, -1, -1, -3};
  std::copy(ax, ax + 4, o0.at_x);
  std::copy(ay, ay + 4, o0.at_y);
  generic_options o3 = generic_template(3, true);
  o3.at_x[0] = -7;
  o3.at_y[0] = 0;
  for (const generic_options &o : {o0, o3}) {
    stream s = page_of(40, 30);
    s.generic_region(b, {}, o);
    s.end_of_page();
    expect_same(b, oracle({}, s.bytes()));
  }
}

TEST(Jbig2Writer, PageCompositionOperatorsAndDefaultPixel) {
  NEED_ORACLE();
  for (int op = 0; op < 5; ++op)
    for (int def = 0; def < 2; ++def) {
      SCOPED_TRACE("op " + std::to_string(op) + " default " + std::to_string(def));
      const page_case c = composition_case(op, def);
      expect_same(c.want, oracle({}, c.data));
    }
}

TEST(Jbig2Writer, StripedPageOfUnknownHeight) {
  NEED_ORACLE();
  for (int def = 0; def < 2; ++def) {
    const page_case c = striped_case(def);
    expect_same(c.want, oracle({}, c.data));
  }
}

// Refinement of the page's own pixels. jbig2dec 0.19 takes the reference from the page at
// the region's coordinates counted from the page's origin, and reads no intermediate regions,
// so only a region at (0, 0) refining the page shows the coding here. It also codes SLTP of
// template 1 in the context of the reference pixel right of the current one, where the
// format marks the one under it, so TPGRON is checked with template 0 only.
TEST(Jbig2Writer, RefinementRegions) {
  NEED_ORACLE();
  const bitmap base = random_bitmap(33, 21, 11, 0.3);
  const bitmap target = touched(base);
  for (int t = 0; t < 2; ++t)
    for (int tp = 0; tp < 2 - t; ++tp) {
      SCOPED_TRACE("template " + std::to_string(t) + " tpgron " + std::to_string(tp));
      const refine_options o = refine_template(t, tp != 0);
      stream s(0);
      page_options p;
      p.width = 50;
      p.height = 40;
      p.refinements = true;
      s.page_info(p);
      s.generic_region(base, {0, 0, 0});
      s.refine_region(target, base, {0, 0, 4}, o);
      s.end_of_page();
      bitmap want(50, 40);
      compose(&want, target, 0, 0, 0);
      expect_same(want, oracle({}, s.bytes()));
    }
}

TEST(Jbig2Writer, TextRegionOptions) {
  NEED_ORACLE();
  const text_row rows[] = {
      {1, false, 0, 0, 0, 0}, {0, false, 0, 0, 0, 0}, {2, false, 0, 0, 0, 0},
      {3, false, 0, 0, 0, 0}, {1, true, 0, 0, 0, 0},  {0, true, 0, 0, 0, 0},
      {2, true, 0, 0, 0, 0},  {3, true, 0, 0, 0, 0},  {1, false, 2, 0, 0, 0},
      {1, false, 1, 0, 0, 1}, {1, false, 3, 0, 0, 0}, {1, false, 0, 3, 0, 0},
      {1, false, 0, -5, 0, 0}, {0, false, 0, 0, 1, 0}, {1, false, 0, 0, 2, 0},
      {2, true, 0, -2, 3, 0}, {1, false, 2, 0, 1, 1},
  };
  for (const text_row &r : rows) {
    SCOPED_TRACE(r.name());
    const page_case c = text_case(r);
    expect_same(c.want, oracle({}, c.data));
  }
}

TEST(Jbig2Writer, TextRegionRefinedInstances) {
  NEED_ORACLE();
  const std::vector<bitmap> syms = sample_glyphs();
  for (int t = 0; t < 2; ++t) {
    const std::vector<text_instance> inst = refined_line();
    text_options o;
    o.refine = true;
    o.rt.template_id = t;
    o.refcorner = 0;
    stream s = page_of(60, 30);
    const uint32_t dict = s.symbol_dict(syms);
    s.text_region(50, 25, {0, 0, 0}, syms, inst, o, {dict});
    s.end_of_page();
    expect_same(crop(render_text(50, 25, syms, inst, o), 0, 0, 60, 30),
                oracle({}, s.bytes()));
  }
}

TEST(Jbig2Writer, SymbolDictionaryInGlobalsAndExports) {
  NEED_ORACLE();
  const std::vector<bitmap> syms = sample_glyphs();
  stream g(0, 0);
  symbol_dict_options so;
  so.template_id = 2;
  so.at_x[0] = 2;
  so.exports = {true, false, true, true, false, true};
  const uint32_t dict = g.symbol_dict(syms, so);
  const std::vector<bitmap> exported = {syms[0], syms[2], syms[3], syms[5]};
  std::vector<text_instance> inst = {instance(0, 1, 1), instance(1, 8, 1), instance(2, 15, 1),
                                     instance(3, 20, 4), instance(1, 1, 10)};
  stream s = page_of(30, 20, 0, 1);
  s.text_region(30, 20, {}, exported, inst, {}, {dict});
  s.end_of_page();
  expect_same(render_text(30, 20, exported, inst, {}), oracle(g.bytes(), s.bytes()));
}

TEST(Jbig2Writer, RefinementDictionary) {
  NEED_ORACLE();
  for (int t = 0; t < 2; ++t) {
    SCOPED_TRACE("template " + std::to_string(t));
    const page_case c = refine_dict_case(t);
    expect_same(c.want, oracle({}, c.data));
  }
}

TEST(Jbig2Writer, HalftoneRegions) {
  NEED_ORACLE();
  // HDEFPIXEL 1 is left out: jbig2dec 0.19 fills halftone regions with 0 whatever it says.
  const halftone_row rows[] = {
      {0, 8, 6, 0, 0, 4 * 256, 0, 0, 0, false},
      {1, 9, 7, -2 * 256, 128, 4 * 256, 0, 0, 0, false},
      {2, 8, 6, 0, 0, 4 * 256, 0, 0, 0, false},
      {0, 8, 6, 0, 0, 4 * 256, 0, 2, 0, false},
      {0, 8, 6, 0, 0, 4 * 256, 0, 3, 0, false},
      {3, 12, 12, 0, 0, 3 * 256, 256, 0, 0, false},
      {0, 14, 10, -3 * 256, -256, 4 * 256, 0, 0, 0, true},
  };
  for (const halftone_row &r : rows) {
    SCOPED_TRACE("template " + std::to_string(r.templ));
    const page_case c = halftone_case(r);
    expect_same(c.want, oracle({}, c.data));
  }
}

TEST(Jbig2Writer, SegmentHeaderForms) {
  NEED_ORACLE();
  // 4-byte page associations and two- and four-byte referred segment numbers (numbers past
  // 256 and 65536) all read the same. (jbig2dec 0.19 stops at a referred-to count in the long
  // form, so that form is left to the decoder's own tests.)
  for (uint32_t first : {0u, 300u, 70000u}) {
  std::vector<bitmap> syms = sample_glyphs();
  syms.resize(4);
  stream s(first);
  page_options p;
  p.width = 30;
  p.height = 10;
  s.page_info(p, {.long_page = true});
  std::vector<uint32_t> dicts;
  for (size_t i = 0; i < syms.size(); ++i) dicts.push_back(s.symbol_dict({syms[i]}));
  std::vector<text_instance> inst = {instance(0, 1, 1), instance(2, 8, 1), instance(3, 15, 1),
                                     instance(1, 20, 2)};
  s.text_region(30, 10, {}, syms, inst, {}, dicts);
  s.segment(end_of_page_seg, {}, {}, {.long_page = true});
  expect_same(render_text(30, 10, syms, inst, {}), oracle({}, s.bytes()));
  }
}

TEST(Jbig2Writer, HuffmanDictionariesAndTextRegions) {
  NEED_ORACLE();
  // extra symbols make long runs of unused ones, coded with the zero-run codes.
  for (int extra : {0, 30})
    for (int dict_huff = 0; dict_huff < 2; ++dict_huff)
      for (int text_huff = 0; text_huff < 2; ++text_huff)
        for (int variant = 0; variant < 3; ++variant) {
          SCOPED_TRACE("extra " + std::to_string(extra) + " dict " + std::to_string(dict_huff) +
                       " text " + std::to_string(text_huff) + " variant " +
                       std::to_string(variant));
          const page_case c = huffman_case(extra, dict_huff != 0, text_huff != 0, variant);
          expect_same(c.want, oracle({}, c.data));
        }
}

TEST(Jbig2Writer, MmrRegionsFromTiffcp) {
  NEED_ORACLE();
  if (!have_tiffcp()) GTEST_SKIP() << "tiffcp (libtiff-tools) not installed";
  // tiffcp's Group 4 strips are JBIG2's MMR data: T.6 rows, no EOL, ended by EOFB.
  for (int kind = 0; kind < 5; ++kind) {
    SCOPED_TRACE(kind);
    const page_case c = mmr_case(kind);
    ASSERT_FALSE(c.data.empty());
    expect_same(c.want, oracle({}, c.data));
  }
}

TEST(Jbig2Writer, HuffmanDictionaryWithMmrCollectiveBitmaps) {
  NEED_ORACLE();
  if (!have_tiffcp()) GTEST_SKIP() << "tiffcp (libtiff-tools) not installed";
  const page_case c = huffman_mmr_case(false);
  expect_same(c.want, oracle({}, c.data));
}

TEST(Jbig2Writer, MmrPatternsAndHalftones) {
  NEED_ORACLE();
  if (!have_tiffcp()) GTEST_SKIP() << "tiffcp (libtiff-tools) not installed";
  for (int dict_mmr = 0; dict_mmr < 2; ++dict_mmr) {
    const page_case c = mmr_halftone_case(dict_mmr != 0, 40);
    expect_same(c.want, oracle({}, c.data));
  }
}
