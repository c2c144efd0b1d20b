// The JBIG2 decoder through jbig2_decode: every region and dictionary coding with its options,
// page composition, globals, and damaged or hostile streams, each built in code by the test
// writer and compared with the bitmap it encoded.
#include "codec/jbig2.h"

#include <gtest/gtest.h>

#include "codec/jbig2_arith.h"
#include "codec/jbig2_huffman.h"

#include <algorithm>
#include <string>

#include "support/jbig2_cases.h"
#include "support/jbig2_writer.h"
#include "support/tiff_fixture.h"

using namespace jb2w;

namespace {

struct decoded {
  codec_status status = codec_status::failed;
  std::string message;
  bitmap page;
};

// Decodes and unpacks the page, checking the packing the header promises on the way.
decoded decode(const std::vector<uint8_t> &data, const std::vector<uint8_t> &globals = {},
               const jbig2_limits &limits = jbig2_limits{}) {
  const jbig2_page p = jbig2_decode(globals.empty() ? nullptr : globals.data(),
                                    int32_t(globals.size()), data.data(), int32_t(data.size()),
                                    limits);
  decoded d;
  d.status = p.bits.status;
  d.message = p.bits.message ? p.bits.message : "";
  if (!p.bits.ok()) return d;
  const size_t stride = (size_t(p.width) + 7) / 8;
  EXPECT_EQ(p.bits.len, stride * size_t(p.height));
  if (p.bits.len != stride * size_t(p.height)) return d;
  d.page = bitmap(p.width, p.height);
  for (int32_t y = 0; y < p.height; ++y) {
    const uint8_t *row = p.bits.data.get() + size_t(y) * stride;
    for (int32_t x = 0; x < p.width; ++x) d.page.set(x, y, (row[x >> 3] >> (7 - (x & 7))) & 1);
    if (p.width % 8) {
      EXPECT_EQ(row[stride - 1] & (0xFF >> (p.width % 8)), 0) << "pad bits";
    }
  }
  return d;
}

void expect_page(const bitmap &want, const decoded &got,
                 codec_status status = codec_status::complete) {
  EXPECT_EQ(int(got.status), int(status)) << got.message;
  ASSERT_EQ(want.w, got.page.w);
  ASSERT_EQ(want.h, got.page.h);
  EXPECT_TRUE(want == got.page) << "want\n" << show(want) << "got\n" << show(got.page);
}

// A halftone grid of gw x gh cells two pixels apart, square to the page.
halftone_options grid(uint32_t gw, uint32_t gh) {
  halftone_options o;
  o.gw = gw;
  o.gh = gh;
  o.rx = 512;
  return o;
}

bitmap placed(int32_t w, int32_t h, const bitmap &b, int32_t x, int32_t y, int def = 0) {
  bitmap page(w, h, def);
  compose(&page, b, x, y, 0);
  return page;
}

}  // namespace

// ---- The coders under the regions, against the writer's encoders

TEST(Jbig2Coders, ArithmeticDecisionsRoundTrip) {
  // Skewed and even runs of decisions over a few contexts walk the probability table both
  // ways and swap MPS; the decoder must give back every decision.
  for (uint32_t seed : {1u, 2u, 3u}) {
    const bitmap bits = random_bitmap(5000, 1, seed, seed == 1 ? 0.5 : seed == 2 ? 0.03 : 0.97);
    mq_encoder enc;
    contexts ecx(8);
    auto which = [](int i) { return uint32_t(i % 3 == 0 ? 0 : i % 8); };
    for (int i = 0; i < bits.w; ++i) enc.encode(ecx[which(i)], bits.px[size_t(i)]);
    const std::vector<uint8_t> data = enc.finish();
    jbig2::mq_contexts dcx;
    ASSERT_TRUE(dcx.create(8));
    jbig2::mq_decoder dec;
    dec.start(data.data(), int32_t(data.size()));
    int wrong = 0;
    for (int i = 0; i < bits.w; ++i)
      wrong += dec.decode(dcx[which(i)]) != bits.px[size_t(i)];
    EXPECT_EQ(wrong, 0) << "seed " << seed;
  }
}

TEST(Jbig2Coders, IntegersAtEveryPrefixBoundary) {
  const int32_t values[] = {0,   1,    3,    4,     19,         20,         83,
                            84,  339,  340,  4435,  4436,       65535,      -1,
                            -3,  -4,   -20,  -84,   -340,       -4436,      -100000,
                            2147483647,    -2147483647};
  mq_encoder enc;
  int_encoder ie;
  for (int32_t v : values) ie.encode(enc, v);
  ie.encode_oob(enc);
  ie.encode(enc, 7);
  const std::vector<uint8_t> data = enc.finish();
  jbig2::mq_decoder dec;
  dec.start(data.data(), int32_t(data.size()));
  jbig2::int_decoder id;
  ASSERT_TRUE(id.create());
  for (int32_t v : values) {
    int32_t got = 0;
    ASSERT_TRUE(id.decode(dec, &got)) << v;
    EXPECT_EQ(got, v);
  }
  int32_t got = 0;
  EXPECT_FALSE(id.decode(dec, &got)) << "OOB";
  ASSERT_TRUE(id.decode(dec, &got));
  EXPECT_EQ(got, 7);
}

TEST(Jbig2Coders, SymbolIds) {
  for (int len : {1, 3, 9}) {
    mq_encoder enc;
    id_encoder ie(len);
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < 300; ++i) ids.push_back((i * 2654435761u) % (1u << len));
    for (uint32_t v : ids) ie.encode(enc, v);
    const std::vector<uint8_t> data = enc.finish();
    jbig2::mq_decoder dec;
    dec.start(data.data(), int32_t(data.size()));
    jbig2::id_decoder idd;
    ASSERT_TRUE(idd.create(len));
    for (uint32_t v : ids) EXPECT_EQ(idd.decode(dec), v) << "length " << len;
  }
}

TEST(Jbig2Coders, StandardHuffmanTables) {
  struct row {
    int table;
    std::vector<int64_t> values;
  };
  const row rows[] = {
      {1, {0, 15, 16, 271, 272, 65807, 65808, 1000000}},
      {2, {0, 1, 2, 3, 10, 11, 74, 75, 100000, kOob, 5}},
      {4, {1, 2, 3, 4, 11, 12, 75, 76, 5000}},
      {6, {-2048, -1025, -1024, -513, -512, -257, -256, -129, -128, -65, -64, -33, -32, -1, 0,
           127, 128, 255, 256, 511, 512, 1023, 1024, 2047, 2048, 100000, -2049, -100000}},
      {8, {-15, -8, -7, -6, -5, -4, -3, -2, -1, 0, 1, 2, 3, 4, 19, 20, 21, 22, 37, 38, 69, 70,
           133, 134, 261, 262, 389, 390, 645, 646, 1669, 1670, 99999, -16, -9999, kOob, 0}},
      {11, {1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 13, 16, 17, 20, 21, 28, 29, 44, 45, 76, 77, 140, 141,
            70000}},
  };
  for (const row &r : rows) {
    SCOPED_TRACE("table B." + std::to_string(r.table));
    const std::vector<uint8_t> data = huffman_values(r.table, r.values);
    const jbig2::huff_table *t = jbig2::standard_table(r.table);
    ASSERT_NE(t, nullptr);
    jbig2::bit_reader br(data.data(), int32_t(data.size()));
    for (int64_t v : r.values) {
      int32_t got = 0;
      const jbig2::huff_table::result res = t->decode(br, &got);
      if (v == kOob) {
        EXPECT_EQ(res, jbig2::huff_table::oob);
      } else {
        ASSERT_EQ(res, jbig2::huff_table::value) << v;
        EXPECT_EQ(got, v);
      }
    }
    EXPECT_FALSE(br.past_end());
  }
  EXPECT_EQ(jbig2::standard_table(0), nullptr);
  EXPECT_EQ(jbig2::standard_table(16), nullptr);
}

// ---- Generic regions

TEST(Jbig2Generic, TemplatesTypicalPredictionAndBitmaps) {
  for (const named_case &n : generic_cases()) {
    SCOPED_TRACE(n.name);
    expect_page(n.c.want, decode(n.c.data));
  }
}

TEST(Jbig2Generic, AdaptivePixelsAnywhereTheFormatAllows) {
  const bitmap b = random_bitmap(40, 30, 7, 0.4);
  struct row {
    int templ;
    int8_t ax[4], ay[4];
  };
  const row rows[] = {
      {0, {-1, 2, -5, 4}, {-2, -1, -1, -3}},
      {0, {-128, 127, -5, 0}, {-128, -1, 0, -128}},  // extremes, and a pixel left on the row
      {1, {-4, 0, 0, 0}, {0, 0, 0, 0}},
      {2, {5, 0, 0, 0}, {-7, 0, 0, 0}},
      {3, {-7, 0, 0, 0}, {0, 0, 0, 0}},
  };
  for (const row &r : rows) {
    SCOPED_TRACE("template " + std::to_string(r.templ) + " A1 " + std::to_string(r.ax[0]));
    generic_options o = generic_template(r.templ, r.templ == 3);
    std::copy(r.ax, r.ax + 4, o.at_x);
    std::copy(r.ay, r.ay + 4, o.at_y);
    stream s = page_of(40, 30);
    s.generic_region(b, {}, o);
    s.end_of_page();
    expect_page(b, decode(s.bytes()));
  }
}

TEST(Jbig2Generic, SegmentTypesAndSmallShapes) {
  // Immediate and lossless immediate regions are drawn; intermediate ones are not. One-pixel
  // and one-row regions reach every template's edge handling.
  const bitmap shapes[] = {random_bitmap(1, 1, 1, 1.0), random_bitmap(17, 1, 2),
                           random_bitmap(1, 13, 3), random_bitmap(64, 3, 4)};
  for (const bitmap &b : shapes) {
    SCOPED_TRACE(std::to_string(b.w) + "x" + std::to_string(b.h));
    stream s = page_of(70, 20);
    s.generic_region(b, {2, 1, 0}, {}, immediate_lossless_generic);
    s.generic_region(random_bitmap(20, 5, 9), {0, 0, 0}, {}, intermediate_generic);
    s.end_of_page();
    expect_page(placed(70, 20, b, 2, 1), decode(s.bytes()));
  }
}

TEST(Jbig2Generic, MmrCoded) {
  if (!have_tiffcp()) GTEST_SKIP() << "tiffcp (libtiff-tools) not installed";
  for (int kind = 0; kind < 5; ++kind) {
    SCOPED_TRACE(kind);
    const page_case c = mmr_case(kind);
    ASSERT_FALSE(c.data.empty());
    expect_page(c.want, decode(c.data));
  }
}

// ---- Refinement regions

TEST(Jbig2Refine, TemplatesAndTypicalPrediction) {
  const bitmap base = random_bitmap(33, 21, 11, 0.3);
  const bitmap target = touched(base);
  for (int t = 0; t < 2; ++t)
    for (int tp = 0; tp < 2; ++tp)
      for (int intermediate = 0; intermediate < 2; ++intermediate) {
        SCOPED_TRACE("template " + std::to_string(t) + " tpgron " + std::to_string(tp) +
                     " intermediate " + std::to_string(intermediate));
        const refine_options o = refine_template(t, tp != 0);
        stream s = page_of(50, 40);
        if (intermediate) {
          // The intermediate region is the reference and is not drawn itself.
          const uint32_t seg = s.generic_region(base, {6, 4, 0}, {}, intermediate_generic);
          s.refine_region(target, base, {6, 4, 0}, o, seg);
        } else {
          // The reference is the page under the region, at the region's place.
          s.generic_region(base, {6, 4, 0});
          s.refine_region(target, base, {6, 4, 4}, o);
        }
        s.end_of_page();
        expect_page(placed(50, 40, target, 6, 4), decode(s.bytes()));
      }
}

TEST(Jbig2Refine, PageReferenceReachesPastTheRegion) {
  // The page's pixels just outside the region are not part of the reference: it is the page
  // cut to the region, so they read 0 there.
  bitmap page(30, 20);
  compose(&page, random_bitmap(30, 20, 5, 0.6), 0, 0, 0);
  const bitmap under = crop(page, 8, 5, 12, 9);
  bitmap target = under;
  target.set(0, 0, !target.get(0, 0));
  target.set(11, 8, !target.get(11, 8));
  stream s = page_of(30, 20);
  s.generic_region(page, {});
  refine_options o;
  o.tpgron = true;
  s.refine_region(target, under, {8, 5, 4}, o);
  s.end_of_page();
  bitmap want = page;
  compose(&want, target, 8, 5, 4);
  expect_page(want, decode(s.bytes()));
}

// ---- Symbol dictionaries and text regions

TEST(Jbig2Text, RegionOptions) {
  const text_row rows[] = {
      {1, false, 0, 0, 0, 0},  {0, false, 0, 0, 0, 0}, {2, false, 0, 0, 0, 0},
      {3, false, 0, 0, 0, 0},  {1, true, 0, 0, 0, 0},  {0, true, 0, 0, 0, 0},
      {2, true, 0, 0, 0, 0},   {3, true, 0, 0, 0, 0},  {1, false, 2, 0, 0, 0},
      {1, false, 1, 0, 0, 1},  {1, false, 3, 0, 0, 0}, {1, false, 0, 3, 0, 0},
      {1, false, 0, -5, 0, 0}, {1, false, 0, 15, 0, 0}, {1, false, 0, -16, 0, 0},
      {0, false, 0, 0, 1, 0},  {1, false, 0, 0, 2, 0}, {2, true, 0, -2, 3, 0},
      {1, false, 2, 0, 1, 1},
  };
  for (const text_row &r : rows) {
    SCOPED_TRACE(r.name());
    const page_case c = text_case(r);
    expect_page(c.want, decode(c.data));
  }
}

TEST(Jbig2Text, RefinedInstances) {
  const std::vector<bitmap> syms = sample_glyphs();
  for (int t = 0; t < 2; ++t) {
    SCOPED_TRACE("template " + std::to_string(t));
    const std::vector<text_instance> inst = refined_line();
    text_options o;
    o.refine = true;
    o.rt.template_id = t;
    o.rt.at_x[0] = -2;
    o.refcorner = 0;
    stream s = page_of(50, 25);
    const uint32_t dict = s.symbol_dict(syms);
    s.text_region(50, 25, {}, syms, inst, o, {dict});
    s.end_of_page();
    expect_page(render_text(50, 25, syms, inst, o), decode(s.bytes()));
  }
}

TEST(Jbig2Text, DictionaryTemplatesAndExports) {
  const std::vector<bitmap> syms = sample_glyphs();
  for (int t = 0; t < 4; ++t) {
    SCOPED_TRACE("template " + std::to_string(t));
    symbol_dict_options so;
    so.template_id = t;
    if (t) so.at_x[0] = 2;
    so.exports = {true, false, true, true, false, true};
    stream s = page_of(30, 20);
    const uint32_t dict = s.symbol_dict(syms, so);
    const std::vector<bitmap> exported = {syms[0], syms[2], syms[3], syms[5]};
    const std::vector<text_instance> inst = {instance(0, 1, 1), instance(1, 8, 1),
                                             instance(2, 15, 1), instance(3, 20, 4),
                                             instance(1, 1, 10)};
    s.text_region(30, 20, {}, exported, inst, {}, {dict});
    s.end_of_page();
    expect_page(render_text(30, 20, exported, inst, {}), decode(s.bytes()));
  }
}

TEST(Jbig2Text, SymbolsOfSeveralDictionaries) {
  // The region's symbols are the referred dictionaries' exports in the order referred to.
  const std::vector<bitmap> syms = sample_glyphs();
  stream s = page_of(30, 10);
  const uint32_t a = s.symbol_dict({syms[0], syms[1], syms[2]});
  const uint32_t b = s.symbol_dict({syms[3], syms[4], syms[5]});
  const std::vector<bitmap> order = {syms[3], syms[4], syms[5], syms[0], syms[1], syms[2]};
  const std::vector<text_instance> inst = {instance(0, 1, 1), instance(3, 4, 1),
                                           instance(4, 10, 1), instance(2, 16, 1)};
  s.text_region(30, 10, {}, order, inst, {}, {b, a});
  s.end_of_page();
  expect_page(render_text(30, 10, order, inst, {}), decode(s.bytes()));
}

TEST(Jbig2Text, RefinementDictionary) {
  for (int t = 0; t < 2; ++t) {
    SCOPED_TRACE("template " + std::to_string(t));
    const page_case c = refine_dict_case(t);
    expect_page(c.want, decode(c.data));
  }
}

TEST(Jbig2Text, DictionaryInGlobals) {
  const std::vector<bitmap> syms = sample_glyphs();
  stream g(0, 0);
  const uint32_t dict = g.symbol_dict(syms);
  const std::vector<text_instance> inst = sample_line();
  stream s = page_of(50, 25, 0, 1);
  s.text_region(50, 25, {}, syms, inst, {}, {dict});
  s.end_of_page();
  expect_page(render_text(50, 25, syms, inst, {}), decode(s.bytes(), g.bytes()));
}

TEST(Jbig2Text, IntermediateTextRegionRefined) {
  const std::vector<bitmap> syms = sample_glyphs();
  const std::vector<text_instance> inst = sample_line();
  const bitmap text = render_text(50, 25, syms, inst, {});
  bitmap target = text;
  target.set(0, 0, 1);
  target.set(49, 24, 1);
  stream s = page_of(50, 25);
  const uint32_t dict = s.symbol_dict(syms);
  const uint32_t mid = s.text_region(50, 25, {}, syms, inst, {}, {dict}, intermediate_text);
  s.refine_region(target, text, {}, {}, mid);
  s.end_of_page();
  expect_page(target, decode(s.bytes()));
}

TEST(Jbig2Text, HuffmanCoded) {
  // Dictionaries and regions coded with the standard tables, each with the other coding too;
  // the extra symbols make runs of unused ones in the region's symbol ID code.
  for (int extra : {0, 30})
    for (int dict_huff = 0; dict_huff < 2; ++dict_huff)
      for (int text_huff = 0; text_huff < 2; ++text_huff)
        for (int variant = 0; variant < 3; ++variant) {
          if (!dict_huff && !text_huff) continue;
          SCOPED_TRACE("extra " + std::to_string(extra) + " dict " + std::to_string(dict_huff) +
                       " text " + std::to_string(text_huff) + " variant " +
                       std::to_string(variant));
          const page_case c = huffman_case(extra, dict_huff != 0, text_huff != 0, variant);
          expect_page(c.want, decode(c.data));
        }
}

TEST(Jbig2Text, HuffmanDictionaryWithMmrCollectiveBitmaps) {
  if (!have_tiffcp()) GTEST_SKIP() << "tiffcp (libtiff-tools) not installed";
  for (int text_huff = 0; text_huff < 2; ++text_huff) {
    const page_case c = huffman_mmr_case(text_huff != 0);
    expect_page(c.want, decode(c.data));
  }
}

// ---- Patterns and halftones

TEST(Jbig2Halftone, GridsTemplatesAndOperators) {
  const std::vector<bitmap> pats = sample_patterns();
  const halftone_row rows[] = {
      {0, 8, 6, 0, 0, 4 * 256, 0, 0, 0, false},
      {1, 9, 7, -2 * 256, 128, 4 * 256, 0, 0, 0, false},    // fractional origin
      {2, 8, 6, 0, 0, 4 * 256, 0, 0, 0, false},
      {3, 12, 12, 0, 0, 3 * 256, 256, 0, 0, false},         // a rotated grid
      {0, 14, 10, -3 * 256, -256, 4 * 256, 0, 0, 0, true},  // cells outside skipped
      {0, 8, 6, 0, 0, 4 * 256, 0, 2, 1, false},             // XOR over a black region
      {0, 8, 6, 0, 0, 4 * 256, 0, 1, 1, false},
      {0, 8, 6, 0, 0, 4 * 256, 0, 3, 0, false},
      {1, 10, 8, 256, 256, 3 * 256, 0, 4, 1, false},        // REPLACE where cells overlap
  };
  for (const halftone_row &r : rows) {
    SCOPED_TRACE("template " + std::to_string(r.templ) + " combop " + std::to_string(r.combop) +
                 " default " + std::to_string(r.def) + " skip " + std::to_string(r.skip));
    const page_case c = halftone_case(r);
    expect_page(c.want, decode(c.data));
  }
}

TEST(Jbig2Halftone, TwoPatternsOneBitplane) {
  const std::vector<bitmap> pats = {bitmap(3, 2, 0), bitmap(3, 2, 1)};
  halftone_options o;
  o.gw = 10;
  o.gh = 10;
  o.rx = 3 * 256;
  o.ry = 0;
  // One bitplane; the grid runs past the region's bottom, where its cells are cut off.
  std::vector<uint32_t> values(100);
  for (size_t i = 0; i < 100; ++i) values[i] = uint32_t((i * 13 / 7) & 1);
  stream s = page_of(30, 4);
  const uint32_t pd = s.pattern_dict(pats, 1);
  s.halftone_region(30, 4, {}, values, pats, o, pd);
  s.end_of_page();
  expect_page(render_halftone(30, 4, pats, values, o), decode(s.bytes()));
}

TEST(Jbig2Halftone, MmrPatternsAndBitplanes) {
  // Each MMR bitplane starts where the one before it ended, after its EOFB.
  if (!have_tiffcp()) GTEST_SKIP() << "tiffcp (libtiff-tools) not installed";
  for (int dict_mmr = 0; dict_mmr < 2; ++dict_mmr) {
    SCOPED_TRACE(dict_mmr);
    const page_case c = mmr_halftone_case(dict_mmr != 0, 32);
    expect_page(c.want, decode(c.data));
  }
}

// ---- Page composition

TEST(Jbig2Page, CombinationOperatorsDefaultPixelAndClipping) {
  for (int op = 0; op < 5; ++op)
    for (int def = 0; def < 2; ++def) {
      SCOPED_TRACE("op " + std::to_string(op) + " default " + std::to_string(def));
      const page_case c = composition_case(op, def);
      expect_page(c.want, decode(c.data));
    }
}

TEST(Jbig2Page, StripedPageOfUnknownHeight) {
  // The page grows stripe by stripe; its height is the last end of stripe's row + 1.
  for (int def = 0; def < 2; ++def) {
    const page_case c = striped_case(def);
    expect_page(c.want, decode(c.data));
  }
}

TEST(Jbig2Page, StripedPageOfKnownHeight) {
  stream s(0);
  page_options p;
  p.width = 20;
  p.height = 24;
  p.striped = true;
  p.max_stripe = 8;
  s.page_info(p);
  const bitmap a = random_bitmap(20, 8, 1), b = random_bitmap(20, 8, 2);
  s.generic_region(a, {0, 0, 0});
  s.end_of_stripe(7);
  s.generic_region(b, {0, 8, 0});
  s.end_of_stripe(15);
  s.end_of_page();
  bitmap want(20, 24);
  compose(&want, a, 0, 0, 0);
  compose(&want, b, 0, 8, 0);
  expect_page(want, decode(s.bytes()));
}

TEST(Jbig2Page, UnknownSegmentTypesAreSkipped) {
  const bitmap a = random_bitmap(20, 10, 4);
  stream s = page_of(20, 10);
  s.segment(extension_seg, {0x00, 0x00, 0x00, 0x01, 0xDE, 0xAD});
  s.segment(33, {1, 2, 3, 4, 5});   // a reserved type
  s.segment(52, {0, 0, 0, 0});      // profiles
  s.generic_region(a, {});
  s.segment(61, {0xFF, 0xFF, 0xFF});
  s.end_of_page();
  expect_page(a, decode(s.bytes()));
}

TEST(Jbig2Page, SegmentHeaderForms) {
  // Long referred-to counts, 4-byte page associations, and two- and four-byte referred
  // segment numbers (segments numbered past 256 and 65536).
  const std::vector<bitmap> syms = sample_glyphs();
  const std::vector<text_instance> inst = {instance(0, 1, 1), instance(2, 8, 1),
                                           instance(5, 15, 1), instance(4, 20, 2)};
  for (uint32_t first : {0u, 300u, 70000u})
    for (int long_refs = 0; long_refs < 2; ++long_refs) {
      SCOPED_TRACE("first " + std::to_string(first) + " long " + std::to_string(long_refs));
      stream s(first);
      page_options p;
      p.width = 30;
      p.height = 10;
      s.page_info(p, {.long_page = true});
      std::vector<uint32_t> dicts;
      std::vector<bitmap> order;
      const size_t n = long_refs ? syms.size() : 3;  // six referred segments need the long form
      for (size_t i = 0; i < n; ++i) {
        std::vector<bitmap> group;
        for (size_t k = i; k < syms.size(); k += n) group.push_back(syms[k]);
        dicts.push_back(s.symbol_dict(group));
      }
      for (size_t i = 0; i < n; ++i)
        for (size_t k = i; k < syms.size(); k += n) order.push_back(syms[k]);
      std::vector<text_instance> mapped = inst;
      for (auto &t : mapped)
        for (size_t k = 0; k < order.size(); ++k)
          if (order[k] == syms[t.id]) t.id = uint32_t(k);
      s.text_region(30, 10, {}, order, mapped, {}, dicts);
      s.segment(end_of_page_seg, {}, {}, {.long_page = true});
      expect_page(render_text(30, 10, order, mapped, {}), decode(s.bytes()));
    }
}

TEST(Jbig2Page, LongFormForFewReferences) {
  // The long form may carry a count of 4 or fewer too.
  const std::vector<bitmap> syms = sample_glyphs();
  stream s = page_of(30, 10);
  const uint32_t dict = s.symbol_dict(syms);
  const std::vector<text_instance> inst = {instance(0, 1, 1), instance(3, 8, 1)};
  std::vector<uint8_t> bytes = s.bytes();
  stream t(s.next_number());
  t.text_region(30, 10, {}, syms, inst, {}, {dict});
  // Rewrite the header's short count byte as the long form: 0xE0000001 and a retention byte.
  std::vector<uint8_t> seg = t.bytes();
  ASSERT_EQ(seg[5], 0x20);
  std::vector<uint8_t> longer(seg.begin(), seg.begin() + 5);
  for (uint8_t b : {0xE0, 0x00, 0x00, 0x01, 0x00}) longer.push_back(b);
  longer.insert(longer.end(), seg.begin() + 6, seg.end());
  bytes.insert(bytes.end(), longer.begin(), longer.end());
  stream e(t.next_number());
  e.end_of_page();
  bytes.insert(bytes.end(), e.bytes().begin(), e.bytes().end());
  expect_page(render_text(30, 10, syms, inst, {}), decode(bytes));
}

TEST(Jbig2Page, NoEndOfPage) {
  const bitmap a = random_bitmap(20, 10, 4);
  stream s = page_of(20, 10);
  s.generic_region(a, {});
  const decoded d = decode(s.bytes());
  ASSERT_TRUE(d.status != codec_status::failed) << d.message;
  EXPECT_TRUE(d.page == a);
}

// ---- Damaged and hostile streams

TEST(Jbig2Damage, NoPageInformation) {
  stream s(0);
  s.generic_region(random_bitmap(8, 8, 1), {});
  EXPECT_EQ(int(decode(s.bytes()).status), int(codec_status::failed));
  EXPECT_EQ(int(decode({}).status), int(codec_status::failed));
}

TEST(Jbig2Damage, SegmentLengthBeyondTheData) {
  // The regions before the segment the data end in are kept.
  const bitmap a = random_bitmap(20, 10, 4), b = random_bitmap(20, 10, 5);
  stream s = page_of(40, 10);
  s.generic_region(a, {});
  const size_t before = s.bytes().size();
  s.generic_region(b, {20, 0, 0});
  const size_t full = s.bytes().size();
  for (size_t cut : {full - 1, before + 30, before + 11}) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    std::vector<uint8_t> bytes(s.bytes().begin(), s.bytes().begin() + long(cut));
    expect_page(placed(40, 10, a, 0, 0), decode(bytes), codec_status::cut_short);
  }
  // A few bytes after the last whole segment, too short for a header, may be padding.
  std::vector<uint8_t> bytes(s.bytes().begin(), s.bytes().begin() + long(before + 3));
  const decoded tail = decode(bytes);
  EXPECT_NE(int(tail.status), int(codec_status::failed)) << tail.message;
  EXPECT_TRUE(tail.page == placed(40, 10, a, 0, 0));
  // A length field larger than all the data there are.
  stream t = page_of(40, 10);
  t.generic_region(a, {});
  t.segment(immediate_generic, {1, 2, 3}, {}, {.length_override = 0x7FFFFFF0});
  expect_page(placed(40, 10, a, 0, 0), decode(t.bytes()), codec_status::cut_short);
}

TEST(Jbig2Damage, RegionBeyondThePage) {
  // Regions wholly past the page's edges, or at offsets whose sums overflow 32 bits, leave
  // the page as it was, whether the offsets are read signed or not.
  const bitmap a = random_bitmap(20, 10, 4), b = random_bitmap(16, 8, 5, 0.9);
  const region_placement places[] = {
      {40, 0, 0}, {0, 20, 0}, {int32_t(0x7FFFFFF8), 0, 0}, {0, int32_t(0xFFFFFFF0), 0},
      {int32_t(0x80000000), int32_t(0x80000000), 0}};
  for (const region_placement &at : places) {
    SCOPED_TRACE(std::to_string(uint32_t(at.x)) + "," + std::to_string(uint32_t(at.y)));
    stream s = page_of(20, 10);
    s.generic_region(a, {});
    s.generic_region(b, at);
    s.end_of_page();
    const decoded d = decode(s.bytes());
    ASSERT_TRUE(d.status != codec_status::failed) << d.message;
    EXPECT_TRUE(d.page == a) << show(d.page);
  }
}

TEST(Jbig2Damage, SymbolIdBeyondTheDictionary) {
  // Three symbols take two-bit IDs, so ID 3 can be coded and names nothing.
  const std::vector<bitmap> syms = {sample_glyphs()[0], sample_glyphs()[1], sample_glyphs()[2]};
  const bitmap a = random_bitmap(30, 3, 4);
  std::vector<bitmap> padded = syms;
  padded.push_back(from_rows({"###", "###"}));
  stream s = page_of(30, 12);
  s.generic_region(a, {});
  const uint32_t dict = s.symbol_dict(syms);
  s.text_region(30, 8, {0, 4, 0}, padded, {instance(0, 1, 1), instance(3, 8, 1)}, {}, {dict});
  s.end_of_page();
  expect_page(placed(30, 12, a, 0, 0), decode(s.bytes()), codec_status::cut_short);
}

TEST(Jbig2Damage, ReferencesThatAreNotThere) {
  // A text region referring to a segment that does not exist or is not a dictionary, a
  // halftone referring to no pattern dictionary, a refinement referring to itself.
  const bitmap a = random_bitmap(30, 3, 4);
  const std::vector<bitmap> syms = sample_glyphs();
  for (int which = 0; which < 3; ++which) {
    SCOPED_TRACE(which);
    stream s = page_of(30, 12);
    const uint32_t region = s.generic_region(a, {});
    if (which == 0)
      s.text_region(30, 8, {0, 4, 0}, syms, {instance(0, 1, 1)}, {}, {77});
    else if (which == 1)
      s.text_region(30, 8, {0, 4, 0}, syms, {instance(0, 1, 1)}, {}, {region});
    else
      s.halftone_region(30, 8, {0, 4, 0}, std::vector<uint32_t>(4, 1),
                        {bitmap(2, 2, 1), bitmap(2, 2, 0)}, grid(2, 2),
                        region);
    s.end_of_page();
    const decoded d = decode(s.bytes());
    EXPECT_EQ(int(d.status), int(codec_status::cut_short)) << d.message;
    if (d.status != codec_status::failed) {
      EXPECT_TRUE(d.page == placed(30, 12, a, 0, 0));
    }
  }
}

TEST(Jbig2Damage, WorkBoundEndsLongDecodes) {
  const bitmap big = random_bitmap(1500, 1500, 9, 0.5);
  stream s = page_of(1500, 1500);
  s.generic_region(big, {});
  s.end_of_page();
  jbig2_limits lim;
  lim.max_work = 100000;
  EXPECT_NE(int(decode(s.bytes(), {}, lim).status), int(codec_status::complete));
}

// Cut coded data read as 0xFF bytes forever; a large region on them is damage, not a region
// decoded whole from nothing.
TEST(Jbig2Damage, TruncatedArithmeticDataIsDamage) {
  const bitmap big = random_bitmap(1500, 1500, 9, 0.5);
  std::vector<uint8_t> info = region_info(1500, 1500, {});
  info.push_back(0);  // template 0, no TPGDON
  for (int8_t v : {3, -1, -3, -1, 2, -2, -2, -2}) info.push_back(uint8_t(v));
  const std::vector<uint8_t> coded = generic_data(big, {});
  for (size_t keep : {size_t(0), size_t(1), size_t(40), coded.size() / 2}) {
    SCOPED_TRACE("kept " + std::to_string(keep));
    stream s = page_of(1500, 1500);
    std::vector<uint8_t> d = info;
    d.insert(d.end(), coded.begin(), coded.begin() + long(keep));
    s.segment(immediate_generic, d);
    s.end_of_page();
    const decoded r = decode(s.bytes());
    EXPECT_NE(int(r.status), int(codec_status::complete)) << r.message;
  }
}

namespace {

// One stream with a segment of every kind the decoder reads.
std::vector<uint8_t> every_kind() {
  const std::vector<bitmap> syms = sample_glyphs();
  stream s = page_of(50, 40);
  s.generic_region(random_bitmap(20, 10, 1), {1, 1, 0}, generic_template(1, true));
  const uint32_t dict = s.symbol_dict(syms);
  std::vector<text_instance> inst = sample_line();
  inst[2].refine = true;
  inst[2].bm = from_rows({"##", "#."});
  text_options o;
  o.refine = true;
  s.text_region(50, 25, {}, syms, inst, o, {dict});
  const std::vector<bitmap> pats = {bitmap(2, 2, 0), bitmap(2, 2, 1), random_bitmap(2, 2, 3)};
  const uint32_t pd = s.pattern_dict(pats);
  s.halftone_region(20, 10, {0, 25, 0}, std::vector<uint32_t>(50, 2), pats, grid(10, 5), pd);
  s.refine_region(random_bitmap(10, 10, 8), bitmap(10, 10), {30, 30, 0});
  symbol_dict_options hs;
  hs.huffman = true;
  const uint32_t hdict = s.symbol_dict({syms[5], syms[4], syms[0]}, hs);
  text_options ho;
  ho.huffman = true;
  s.text_region(20, 10, {30, 0, 2}, {syms[5], syms[4], syms[0]},
                {instance(0, 1, 1), instance(2, 5, 2), instance(1, 11, 3)}, ho, {hdict});
  s.end_of_page();
  return s.bytes();
}

}  // namespace

TEST(Jbig2Damage, TruncatedEverywhere) {
  // Every prefix of the stream decodes to something or fails, without crashing; the
  // sanitizer build checks the reads.
  const std::vector<uint8_t> all = every_kind();
  for (size_t n = 0; n < all.size(); ++n) {
    std::vector<uint8_t> cut(all.begin(), all.begin() + long(n));
    const decoded d = decode(cut);
    // Before the page information segment is whole there is no page; after it, a page.
    EXPECT_EQ(d.status == codec_status::failed, n < 30) << n;
  }
}

TEST(Jbig2Damage, EveryByteChanged) {
  // Each byte of the stream replaced by its complement and by 0xFF in turn: whatever the
  // decoder makes of it, it ends within the limits and a page it returns is whole.
  const std::vector<uint8_t> all = every_kind();
  jbig2_limits lim;
  lim.max_bytes = uint64_t(1) << 22;
  lim.max_work = uint64_t(1) << 24;
  for (size_t i = 0; i < all.size(); ++i)
    for (int how = 0; how < 2; ++how) {
      std::vector<uint8_t> bad = all;
      bad[i] = how ? 0xFF : uint8_t(~bad[i]);
      const decoded d = decode(bad, {}, lim);
      if (d.status != codec_status::failed) {
        EXPECT_GT(d.page.w, 0) << i;
      }
    }
}

// A refined text instance whose offsets put the reference at the edge of int32: RDW -2 and
// RDX -2147483647 make GRREFERENCEDX -2^31, and x - dx for x = 0 does not fit 32 bits.
TEST(Jbig2Damage, RefinementOffsetAtTheEdgeOfInt32) {
  const std::vector<bitmap> syms = {sample_glyphs()[0], sample_glyphs()[1]};
  text_instance t = instance(0, 1, 1);
  t.refine = true;
  t.bm = from_rows({"##", "#.", "##", ".#", "##"});  // 2 wide: RDW = -2
  t.rdx = -2147483647;
  text_options o;
  o.refine = true;
  stream s = page_of(20, 10);
  const uint32_t dict = s.symbol_dict(syms);
  s.text_region(20, 10, {}, syms, {t}, o, {dict});
  s.end_of_page();
  const decoded d = decode(s.bytes());
  EXPECT_NE(int(d.status), int(codec_status::failed)) << d.message;
}

TEST(Jbig2Damage, HugeDeclaredSizes) {
  struct row {
    const char *what;
    std::vector<uint8_t> bytes;
    codec_status status;
  };
  std::vector<row> rows;
  {
    stream s(0);
    s.page_info({.width = 0x7FFFFFFF, .height = 0x7FFFFFFF});
    s.end_of_page();
    rows.push_back({"page", s.bytes(), codec_status::failed});
  }
  {
    stream s(0);
    s.page_info({.width = 0xFFFFFFFF, .height = 16});
    rows.push_back({"page width", s.bytes(), codec_status::failed});
  }
  {
    stream s = page_of(20, 10);
    std::vector<uint8_t> d = region_info(0x40000000, 0x40000000, {});
    d.insert(d.end(), {0, 3, 0xFF, 0xFD, 0xFF, 2, 0xFE, 0xFE, 0xFE, 0, 0, 0, 0});
    s.segment(immediate_generic, d);
    rows.push_back({"generic region", s.bytes(), codec_status::cut_short});
  }
  {
    // A symbol dictionary declaring 2^32 - 1 new symbols of a huge height class.
    stream s = page_of(20, 10);
    std::vector<uint8_t> d = {0, 0, 3, 0xFF, 0xFD, 0xFF, 2, 0xFE, 0xFE, 0xFE};
    put32(&d, 0xFFFFFFFF);
    put32(&d, 0xFFFFFFFF);
    d.insert(d.end(), 16, 0x5A);
    s.segment(symbol_dictionary, d);
    rows.push_back({"symbol dictionary", s.bytes(), codec_status::cut_short});
  }
  {
    stream s = page_of(20, 10);
    std::vector<uint8_t> d = {0, 0xFF, 0xFF};
    put32(&d, 0xFFFFFFFF);  // GRAYMAX
    d.insert(d.end(), 16, 0);
    s.segment(pattern_dictionary, d);
    rows.push_back({"pattern dictionary", s.bytes(), codec_status::cut_short});
  }
  {
    stream s = page_of(20, 10);
    const uint32_t pd = s.pattern_dict({bitmap(2, 2, 0), bitmap(2, 2, 1)});
    std::vector<uint8_t> d = region_info(20, 10, {});
    d.push_back(0);
    put32(&d, 0x7FFFFFFF);  // HGW
    put32(&d, 0x7FFFFFFF);  // HGH
    put32(&d, 0);
    put32(&d, 0);
    put16(&d, 512);
    put16(&d, 0);
    d.insert(d.end(), 8, 0);
    s.segment(immediate_halftone, d, {pd});
    rows.push_back({"halftone grid", s.bytes(), codec_status::cut_short});
  }
  {
    // A text region of 2^32 - 1 instances on a few bytes of data.
    stream s = page_of(20, 10);
    const uint32_t dict = s.symbol_dict(sample_glyphs());
    std::vector<uint8_t> d = region_info(20, 10, {});
    put16(&d, 0x0010);
    put32(&d, 0xFFFFFFFF);
    d.insert(d.end(), {0x12, 0x34, 0x56});
    s.segment(immediate_text, d, {dict});
    rows.push_back({"text instances", s.bytes(), codec_status::cut_short});
  }
  jbig2_limits lim;
  lim.max_bytes = uint64_t(1) << 24;
  lim.max_work = uint64_t(1) << 26;
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    const decoded d = decode(r.bytes, {}, lim);
    EXPECT_EQ(int(d.status), int(r.status)) << d.message;
  }
}

TEST(Jbig2Damage, PageBeyondTheByteLimit) {
  stream s = page_of(4000, 4000);
  s.end_of_page();
  jbig2_limits lim;
  lim.max_bytes = 1000000;
  EXPECT_EQ(int(decode(s.bytes(), {}, lim).status), int(codec_status::failed));
  lim.max_bytes = 3000000;
  EXPECT_EQ(int(decode(s.bytes(), {}, lim).status), int(codec_status::complete));
}
