// Tests of MMR generic regions, pattern dictionaries and halftone regions: bitmaps and grey
// images made here, coded by the small Group 4 coder of this file and the test writer's MQ
// coder, decoded and compared with what was coded; whole streams are also checked against the
// jbig2dec command when present.
#include "codec/jbig2_halftone.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "codec/jbig2.h"
#include "codec/jbig2_generic.h"
#include "pdfcore/document.h"
#include "pdfcore/stream_decode.h"
#include "support/jbig2_writer.h"
#include "support/test_paths.h"

namespace {

using bytes = std::vector<uint8_t>;
using jbig2::budget;
using jbig2::combine;

// A picture as the tests build it: one byte per pixel, 1 = black, 0 read outside.
using image = jb2w::bitmap;

image blank(int w, int h, int v = 0) { return image(w, h, v); }

// Noise with runs: each pixel repeats its left neighbour with probability keep / 8.
image noise(int w, int h, uint32_t seed, int keep = 6) {
  std::mt19937 rng(seed);
  image m = blank(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      m.set(x, y, x > 0 && int(rng() % 8) < keep ? m.get(x - 1, y) : int(rng() % 2));
  return m;
}

std::string show(const image &m) {
  std::string s;
  for (int y = 0; y < m.h; ++y) {
    for (int x = 0; x < m.w; ++x) s += m.get(x, y) ? '#' : '.';
    s += '\n';
  }
  return s;
}

image to_image(const jbig2::bitmap &b) {
  image m = blank(b.width(), b.height());
  for (int y = 0; y < m.h; ++y)
    for (int x = 0; x < m.w; ++x) m.set(x, y, b.get(x, y));
  return m;
}

bool to_bitmap(const image &m, jbig2::bitmap *b, budget *bud) {
  if (!b->create(m.w, m.h, 0, bud)) return false;
  for (int y = 0; y < m.h; ++y)
    for (int x = 0; x < m.w; ++x) b->set(x, y, m.get(x, y));
  return true;
}

budget roomy() { return budget{uint64_t(1) << 26, uint64_t(1) << 32}; }

// Input in a block of exactly its size, so that a sanitizer sees any read past it.
struct exact {
  explicit exact(const bytes &b) : len(int32_t(b.size())) {
    p = static_cast<uint8_t *>(std::malloc(b.empty() ? 1 : b.size()));
    if (!b.empty()) std::memcpy(p, b.data(), b.size());
  }
  ~exact() { std::free(p); }
  exact(const exact &) = delete;
  exact &operator=(const exact &) = delete;
  uint8_t *p;
  int32_t len;
};

void put32(bytes &b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}
void put16(bytes &b, uint32_t v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}

// ---- Group 4 (MMR) coding, as T.6 describes it: no EOLs, rows not byte aligned.

// The run codes of T.4: terminating codes for 0..63, then make-up codes 64, 128, ... 1728.
const char *const kWhiteCodes[] = {
    "00110101", "000111", "0111", "1000", "1011", "1100", "1110", "1111", "10011", "10100",
    "00111", "01000", "001000", "000011", "110100", "110101", "101010", "101011", "0100111",
    "0001100", "0001000", "0010111", "0000011", "0000100", "0101000", "0101011", "0010011",
    "0100100", "0011000", "00000010", "00000011", "00011010", "00011011", "00010010", "00010011",
    "00010100", "00010101", "00010110", "00010111", "00101000", "00101001", "00101010",
    "00101011", "00101100", "00101101", "00000100", "00000101", "00001010", "00001011",
    "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",
    "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011",
    "00110100", "11011", "10010", "010111", "0110111", "00110110", "00110111", "01100100",
    "01100101", "01101000", "01100111", "011001100", "011001101", "011010010", "011010011",
    "011010100", "011010101", "011010110", "011010111", "011011000", "011011001", "011011010",
    "011011011", "010011000", "010011001", "010011010", "011000", "010011011",
};
const char *const kBlackCodes[] = {
    "0000110111", "010", "11", "10", "011", "0011", "0010", "00011", "000101", "000100",
    "0000100", "0000101", "0000111", "00000100", "00000111", "000011000", "0000010111",
    "0000011000", "0000001000", "00001100111", "00001101000", "00001101100", "00000110111",
    "00000101000", "00000010111", "00000011000", "000011001010", "000011001011", "000011001100",
    "000011001101", "000001101000", "000001101001", "000001101010", "000001101011",
    "000011010010", "000011010011", "000011010100", "000011010101", "000011010110",
    "000011010111", "000001101100", "000001101101", "000011011010", "000011011011",
    "000001010100", "000001010101", "000001010110", "000001010111", "000001100100",
    "000001100101", "000001010010", "000001010011", "000000100100", "000000110111",
    "000000111000", "000000100111", "000000101000", "000001011000", "000001011001",
    "000000101011", "000000101100", "000001011010", "000001100110", "000001100111", "0000001111",
    "000011001000", "000011001001", "000001011011", "000000110011", "000000110100",
    "000000110101", "0000001101100", "0000001101101", "0000001001010", "0000001001011",
    "0000001001100", "0000001001101", "0000001110010", "0000001110011", "0000001110100",
    "0000001110101", "0000001110110", "0000001110111", "0000001010010", "0000001010011",
    "0000001010100", "0000001010101", "0000001011010", "0000001011011", "0000001100100",
    "0000001100101",
};

struct bit_writer {
  bytes out;
  int64_t n = 0;
  void bit(int v) {
    if (n % 8 == 0) out.push_back(0);
    if (v) out.back() |= uint8_t(0x80 >> (n % 8));
    ++n;
  }
  void code(const char *s) {
    for (; *s; ++s) bit(*s == '1');
  }
};

void run_code(bit_writer &w, int color, int run) {
  const char *const *t = color ? kBlackCodes : kWhiteCodes;
  EXPECT_LT(run, 1792);
  if (run >= 64) w.code(t[64 + run / 64 - 1]);
  w.code(t[run % 64]);
}

// The first change of row y after position a (-1: from the row's start) to colour `to`; the
// width when there is none.
int next_change(const image &m, int y, int a, int to) {
  for (int x = a + 1; x < m.w; ++x) {
    const int before = x == 0 ? 0 : m.get(x - 1, y);
    if (m.get(x, y) != before && m.get(x, y) == to) return x;
  }
  return m.w;
}

// The image's rows in two-dimensional coding, each against the row above (white above the
// first), with EOFB after the last when asked.
bit_writer mmr_code(const image &m, bool eofb) {
  bit_writer w;
  for (int y = 0; y < m.h; ++y) {
    int a0 = -1, color = 0;
    while (a0 < m.w) {
      const int start = a0 < 0 ? 0 : a0;
      // a1: the next change on the coding line; b1: the next change on the reference line to
      // the colour opposite a0's; b2: the change after b1.
      int a1 = m.w;
      for (int x = a0 + 1; x < m.w; ++x)
        if (m.get(x, y) != color) {
          a1 = x;
          break;
        }
      const int b1 = y == 0 ? m.w : next_change(m, y - 1, a0, color ^ 1);
      const int b2 = y == 0 || b1 >= m.w ? m.w : next_change(m, y - 1, b1, color);
      if (b2 < a1) {
        w.code("0001");
        a0 = b2;
      } else if (a1 - b1 >= -3 && a1 - b1 <= 3) {
        static const char *const kVertical[] = {"0000010", "000010", "010", "1",
                                                "011",     "000011", "0000011"};
        w.code(kVertical[a1 - b1 + 3]);
        a0 = a1;
        color ^= 1;
      } else {
        int a2 = m.w;
        for (int x = a1 + 1; x < m.w; ++x)
          if (m.get(x, y) == color) {
            a2 = x;
            break;
          }
        w.code("001");
        run_code(w, color, a1 - start);
        run_code(w, color ^ 1, a2 - a1);
        a0 = a2;
      }
    }
  }
  if (eofb) w.code("000000000001000000000001");
  return w;
}

// ---- Generic region coding, by the test writer's MQ coder.

// The adaptive pixels of a pattern dictionary's collective bitmap: the first one HDPW to the
// left, so that each pattern is predicted from the one before it.
jb2w::generic_options pattern_template(int t, int hdpw) {
  jb2w::generic_options o = jb2w::generic_template(t);
  o.at_x[0] = -hdpw;
  o.at_y[0] = 0;
  return o;
}

// ---- Segment data as a JBIG2 writer lays it out.

// A pattern dictionary's data: flags, HDPW, HDPH, GRAYMAX, then the collective bitmap.
bytes pattern_dict_data(const std::vector<image> &pats, bool mmr, int template_id) {
  const int pw = pats[0].w, ph = pats[0].h;
  image all = blank(pw * int(pats.size()), ph);
  for (size_t g = 0; g < pats.size(); ++g)
    for (int y = 0; y < ph; ++y)
      for (int x = 0; x < pw; ++x) all.set(int(g) * pw + x, y, pats[g].get(x, y));
  bytes d = {uint8_t((mmr ? 1 : 0) | template_id << 1), uint8_t(pw), uint8_t(ph)};
  put32(d, uint32_t(pats.size() - 1));
  bytes coded;
  if (mmr) {
    coded = mmr_code(all, true).out;
  } else {
    coded = jb2w::generic_data(all, pattern_template(template_id, pw));
  }
  d.insert(d.end(), coded.begin(), coded.end());
  return d;
}

struct grid {
  bool mmr = true;
  int template_id = 0;
  bool skip = false;
  combine op = combine::or_;
  int def_pixel = 0;
  uint32_t gw = 0, gh = 0;
  int32_t gx = 0, gy = 0;
  uint16_t rx = 0, ry = 0;
};

void cell_at(const grid &g, int mg, int ng, int64_t *x, int64_t *y) {
  const int64_t fx = int64_t(g.gx) + int64_t(mg) * g.ry + int64_t(ng) * g.rx;
  const int64_t fy = int64_t(g.gy) + int64_t(mg) * g.rx - int64_t(ng) * g.ry;
  *x = fx >= 0 ? fx / 256 : -((-fx + 255) / 256);
  *y = fy >= 0 ? fy / 256 : -((-fy + 255) / 256);
}

int bits_for(size_t count) {
  int b = 0;
  while ((size_t(1) << b) < count) ++b;
  return b;
}

// The cells whose pattern lies wholly outside a region of rw x rh.
image skip_of(const grid &g, int pw, int ph, int rw, int rh) {
  image s = blank(int(g.gw), int(g.gh));
  for (int mg = 0; mg < int(g.gh); ++mg)
    for (int ng = 0; ng < int(g.gw); ++ng) {
      int64_t x = 0, y = 0;
      cell_at(g, mg, ng, &x, &y);
      if (x + pw <= 0 || x >= rw || y + ph <= 0 || y >= rh) s.set(ng, mg, 1);
    }
  return s;
}

// A halftone region's data after its region information: flags, HGW, HGH, HGX, HGY, HRX,
// HRY, then the Gray-coded bitplanes of the values (gw * gh, row by row), most significant
// first. `planes` overrides the bitplane count (for values past the patterns).
bytes halftone_data(const grid &g, const std::vector<uint32_t> &values, size_t pattern_count,
                    int pw, int ph, int rw, int rh, bool eofb = true) {
  bytes d = {uint8_t((g.mmr ? 1 : 0) | g.template_id << 1 | (g.skip ? 8 : 0) | int(g.op) << 4 |
                     g.def_pixel << 7)};
  put32(d, g.gw);
  put32(d, g.gh);
  put32(d, uint32_t(g.gx));
  put32(d, uint32_t(g.gy));
  put16(d, g.rx);
  put16(d, g.ry);
  const int bpp = bits_for(pattern_count);
  const image skip = skip_of(g, pw, ph, rw, rh);
  jb2w::mq_encoder mq;
  jb2w::contexts cx(jb2w::generic_context_count(g.template_id));
  const jb2w::generic_options opts = jb2w::generic_template(g.template_id);
  for (int j = bpp - 1; j >= 0; --j) {
    image plane = blank(int(g.gw), int(g.gh));
    for (int y = 0; y < plane.h; ++y)
      for (int x = 0; x < plane.w; ++x) {
        const uint32_t v = values[size_t(y) * g.gw + x];
        const int gray = int((v >> j) & 1) ^ int((uint64_t(v) >> (j + 1)) & 1);
        plane.set(x, y, g.skip && skip.get(x, y) ? 0 : gray);
      }
    if (g.mmr) {
      const bytes c = mmr_code(plane, eofb).out;
      d.insert(d.end(), c.begin(), c.end());
    } else {
      jb2w::encode_generic(mq, cx, plane, opts, g.skip ? &skip : nullptr);
    }
  }
  if (!g.mmr && bpp > 0) {
    const bytes c = mq.finish();
    d.insert(d.end(), c.begin(), c.end());
  }
  return d;
}

// What the region should hold: HDEFPIXEL, then each cell's pattern at its corner under the
// operator, values past the last pattern drawing the last.
image render(const grid &g, const std::vector<uint32_t> &values, const std::vector<image> &pats,
             int rw, int rh) {
  image r = blank(rw, rh, g.def_pixel);
  for (int mg = 0; mg < int(g.gh); ++mg)
    for (int ng = 0; ng < int(g.gw); ++ng) {
      int64_t x0 = 0, y0 = 0;
      cell_at(g, mg, ng, &x0, &y0);
      uint32_t v = values[size_t(mg) * g.gw + ng];
      if (v >= pats.size()) v = uint32_t(pats.size() - 1);
      const image &p = pats[v];
      for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
          const int64_t X = x0 + x, Y = y0 + y;
          if (X < 0 || Y < 0 || X >= rw || Y >= rh) continue;
          const int s = p.get(x, y), o = r.get(int(X), int(Y));
          int v2 = 0;
          switch (g.op) {
            case combine::or_: v2 = s | o; break;
            case combine::and_: v2 = s & o; break;
            case combine::xor_: v2 = s ^ o; break;
            case combine::xnor_: v2 = 1 - (s ^ o); break;
            case combine::replace: v2 = s; break;
          }
          r.set(int(X), int(Y), v2);
        }
    }
  return r;
}

// ---- Decoding through the functions under test.

struct dict_result {
  bool ok = false;
  std::vector<image> pats;
};

dict_result decode_dict(const bytes &d, budget *b) {
  exact in(d);
  std::vector<jbig2::bitmap> out;
  dict_result r;
  r.ok = jbig2::decode_pattern_dict(in.p, in.len, &out, b);
  for (const auto &p : out) r.pats.push_back(to_image(p));
  return r;
}

struct region_result {
  bool ok = false;
  image region;
};

region_result decode_region(const bytes &d, const std::vector<image> &pats, int rw, int rh,
                            budget *b) {
  region_result r;
  std::vector<jbig2::bitmap> bms(pats.size());
  std::vector<const jbig2::bitmap *> ptrs;
  for (size_t i = 0; i < pats.size(); ++i) {
    EXPECT_TRUE(to_bitmap(pats[i], &bms[i], b));
    ptrs.push_back(&bms[i]);
  }
  jbig2::bitmap region;
  EXPECT_TRUE(region.create(rw, rh, 0, b));
  exact in(d);
  r.ok = jbig2::decode_halftone(in.p, in.len, ptrs.data(), uint32_t(ptrs.size()), &region, b);
  r.region = to_image(region);
  return r;
}

// ---- Whole streams for the jbig2dec command.

bool have_jbig2dec() { return run_command("command -v jbig2dec >/dev/null 2>&1") == 0; }

void segment(bytes &s, uint32_t number, int type, std::initializer_list<uint8_t> refs,
             const bytes &data) {
  put32(s, number);
  s.push_back(uint8_t(type));
  s.push_back(uint8_t(refs.size() << 5));
  s.insert(s.end(), refs.begin(), refs.end());
  s.push_back(1);  // page 1
  put32(s, uint32_t(data.size()));
  s.insert(s.end(), data.begin(), data.end());
}

bytes region_info(int w, int h) {
  bytes r;
  put32(r, uint32_t(w));
  put32(r, uint32_t(h));
  put32(r, 0);
  put32(r, 0);
  r.push_back(0);  // OR onto the white page
  return r;
}

// An embedded stream of one w x h page: a page information segment, the given segments, the
// end of the page.
bytes page_stream(int w, int h, const bytes &segments) {
  bytes s, info;
  put32(info, uint32_t(w));
  put32(info, uint32_t(h));
  put32(info, 0);
  put32(info, 0);
  info.push_back(0);
  put16(info, 0);
  segment(s, 0, 48, {}, info);
  s.insert(s.end(), segments.begin(), segments.end());
  segment(s, 99, 49, {}, {});
  return s;
}

// The page jbig2dec makes of an embedded stream, or an empty image when it fails. *warned
// (when given) tells whether it warned of anything it could not decode.
image jbig2dec_page(const bytes &stream, bool *warned = nullptr) {
  const std::string dir = scratch_dir();
  std::ofstream(dir + "/in.jb2", std::ios::binary)
      .write(reinterpret_cast<const char *>(stream.data()), std::streamsize(stream.size()));
  std::string log;
  if (run_command("jbig2dec -e -t pbm -o " + dir + "/out.pbm " + dir + "/in.jb2 2>&1", &log) !=
      0) {
    ADD_FAILURE() << "jbig2dec: " << log;
    return {};
  }
  if (warned) *warned = log.find("WARNING") != std::string::npos;
  std::ifstream in(dir + "/out.pbm", std::ios::binary);
  std::string magic;
  int w = 0, h = 0;
  in >> magic >> w >> h;
  in.get();
  if (magic != "P4" || w <= 0 || h <= 0) return {};
  const int stride = (w + 7) / 8;
  bytes raw((std::istreambuf_iterator<char>(in)), {});
  if (raw.size() < size_t(stride) * h) return {};
  image m = blank(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) m.set(x, y, raw[size_t(y) * stride + x / 8] >> (7 - x % 8) & 1);
  return m;
}

// ---- MMR generic regions.

image make(int kind, int w, int h, uint32_t seed) {
  switch (kind) {
    case 0:
      return blank(w, h);
    case 1:
      return blank(w, h, 1);
    case 2:
      return noise(w, h, seed, 6);
    case 3:
      return noise(w, h, seed, 1);
    default: {
      image m = blank(w, h);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) m.set(x, y, (x / 3 + y / 2) % 2);
      return m;
    }
  }
}

struct mmr_case {
  const char *name;
  int kind, w, h;
  bool eofb;
};

void PrintTo(const mmr_case &c, std::ostream *os) { *os << c.name; }

class MmrRegion : public ::testing::TestWithParam<mmr_case> {};

// The rows come back as coded, into a region that held black before; the bytes counted are
// the coding's, EOFB included when there is one, not the bytes of what follows.
TEST_P(MmrRegion, DecodesTheRowsAndCountsTheirBytes) {
  const mmr_case &c = GetParam();
  const image m = make(c.kind, c.w, c.h, uint32_t(c.w * 31 + c.h));
  bytes d = mmr_code(m, c.eofb).out;
  const int32_t want_used = int32_t(d.size());
  for (uint8_t b : {0xA5, 0x00, 0xFF, 0x13}) d.push_back(b);
  budget b = roomy();
  jbig2::bitmap out;
  ASSERT_TRUE(out.create(c.w, c.h, 1, &b));
  exact in(d);
  int32_t used = -1;
  ASSERT_TRUE(jbig2::decode_mmr(in.p, in.len, &out, &used, &b));
  EXPECT_EQ(to_image(out), m) << show(to_image(out)) << "want\n" << show(m);
  EXPECT_EQ(used, want_used);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, MmrRegion,
    ::testing::Values(mmr_case{"white", 0, 50, 7, true}, mmr_case{"black", 1, 37, 5, false},
                      mmr_case{"one_column", 2, 1, 30, true}, mmr_case{"w5", 2, 5, 9, false},
                      mmr_case{"w8", 3, 8, 8, true}, mmr_case{"w13", 3, 13, 21, false},
                      mmr_case{"w64", 2, 64, 40, true}, mmr_case{"w333", 3, 333, 17, false},
                      mmr_case{"w1000", 2, 1000, 12, true},
                      mmr_case{"long_runs", 2, 1700, 3, true},
                      mmr_case{"checks", 4, 71, 19, false}),
    [](const ::testing::TestParamInfo<mmr_case> &i) { return std::string(i.param.name); });

// Data that end part way: the rows they give, the rest white, and no byte counted past them.
TEST(MmrRegion, ShortDataLeaveTheRestWhite) {
  const image m = noise(64, 40, 7);
  const bytes all = mmr_code(m, false).out;
  for (size_t n : {size_t(1), all.size() / 3, all.size() / 2, all.size() - 2}) {
    const bytes d(all.begin(), all.begin() + ptrdiff_t(n));
    budget b = roomy();
    jbig2::bitmap out;
    ASSERT_TRUE(out.create(64, 40, 1, &b));
    exact in(d);
    int32_t used = -1;
    ASSERT_TRUE(jbig2::decode_mmr(in.p, in.len, &out, &used, &b)) << n;
    EXPECT_LE(used, int32_t(n));
    const image got = to_image(out);
    int rows = 0;
    while (rows < 40 && std::equal(got.px.begin() + rows * 64, got.px.begin() + rows * 64 + 64,
                                   m.px.begin() + rows * 64))
      ++rows;
    EXPECT_LT(rows, 40) << n;
    for (int y = rows; y < 40; ++y)
      for (int x = 0; x < 64; ++x) ASSERT_EQ(got.get(x, y), 0) << n << " " << x << "," << y;
  }
}

TEST(MmrRegion, EmptyRegionsAndEmptyData) {
  const bytes eofb = mmr_code(blank(0, 0), true).out;
  for (auto [w, h] : {std::pair{0, 5}, std::pair{5, 0}, std::pair{0, 0}}) {
    budget b = roomy();
    jbig2::bitmap out;
    ASSERT_TRUE(out.create(w, h, 0, &b));
    exact in(eofb);
    int32_t used = -1;
    EXPECT_TRUE(jbig2::decode_mmr(in.p, in.len, &out, &used, &b));
    EXPECT_EQ(used, 3);
  }
  budget b = roomy();
  jbig2::bitmap out;
  ASSERT_TRUE(out.create(10, 10, 1, &b));
  int32_t used = -1;
  const uint8_t none = 0;
  EXPECT_TRUE(jbig2::decode_mmr(&none, 0, &out, &used, &b));
  EXPECT_EQ(used, 0);
  EXPECT_EQ(to_image(out), blank(10, 10));
}

// The budget's work bounds the rows; a width beyond the fax decoder's fails rather than being
// cut.
TEST(MmrRegion, BudgetAndWidthLimits) {
  const image m = noise(40, 30, 3);
  exact in(mmr_code(m, true).out);
  budget b{uint64_t(1) << 20, 40 * 10};
  jbig2::bitmap out;
  ASSERT_TRUE(out.create(40, 30, 0, &b));
  int32_t used = -1;
  EXPECT_FALSE(jbig2::decode_mmr(in.p, in.len, &out, &used, &b));
  budget wide = roomy();
  ASSERT_TRUE(out.create(1000001, 1, 0, &wide));
  EXPECT_FALSE(jbig2::decode_mmr(in.p, in.len, &out, &used, &wide));
}

// The coder of this file against jbig2dec: an immediate generic region in MMR decodes there
// to the picture coded, so the tests' MMR data are what an encoder would write.
TEST(MmrRegion, JbigDecAgreesWithTheTestCoder) {
  if (!have_jbig2dec()) GTEST_SKIP() << "jbig2dec not installed";
  const image m = noise(203, 37, 11, 5);
  bytes data = region_info(m.w, m.h);
  data.push_back(1);  // MMR
  const bytes coded = mmr_code(m, true).out;
  data.insert(data.end(), coded.begin(), coded.end());
  bytes segs;
  segment(segs, 1, 38, {}, data);
  EXPECT_EQ(jbig2dec_page(page_stream(m.w, m.h, segs)), m);
}

// ---- Pattern dictionaries.

std::vector<image> some_patterns(int count, int w, int h, uint32_t seed) {
  std::vector<image> v;
  for (int i = 0; i < count; ++i) v.push_back(noise(w, h, seed + uint32_t(i), 3));
  return v;
}

struct dict_case {
  const char *name;
  bool mmr;
  int template_id;
  int count, w, h;
};

void PrintTo(const dict_case &c, std::ostream *os) { *os << c.name; }

class PatternDict : public ::testing::TestWithParam<dict_case> {};

// The collective bitmap is cut every HDPW pixels, and the patterns appended after those the
// list held already.
TEST_P(PatternDict, CutFromTheCollectiveBitmap) {
  const dict_case &c = GetParam();
  const std::vector<image> pats = some_patterns(c.count, c.w, c.h, uint32_t(c.count * 7 + c.w));
  budget b = roomy();
  exact in(pattern_dict_data(pats, c.mmr, c.template_id));
  std::vector<jbig2::bitmap> out(1);
  ASSERT_TRUE(jbig2::decode_pattern_dict(in.p, in.len, &out, &b));
  ASSERT_EQ(out.size(), pats.size() + 1);
  for (size_t i = 0; i < pats.size(); ++i)
    EXPECT_EQ(to_image(out[i + 1]), pats[i]) << i << "\n" << show(to_image(out[i + 1]));
}

INSTANTIATE_TEST_SUITE_P(
    Codings, PatternDict,
    ::testing::Values(dict_case{"mmr", true, 0, 5, 3, 4}, dict_case{"mmr_wide", true, 0, 3, 17, 2},
                      dict_case{"mmr_one", true, 0, 1, 8, 8},
                      dict_case{"template0", false, 0, 6, 3, 4},
                      dict_case{"template0_narrow", false, 0, 9, 1, 5},
                      dict_case{"template1", false, 1, 4, 6, 6},
                      dict_case{"template2", false, 2, 4, 2, 3},
                      dict_case{"template3", false, 3, 16, 4, 4},
                      dict_case{"template0_wide", false, 0, 3, 128, 3}),
    [](const ::testing::TestParamInfo<dict_case> &i) { return std::string(i.param.name); });

// Sizes that cannot be decoded fail before anything is made, and the budget is as it was.
TEST(PatternDictBad, ShortOrHugeFailQuietly) {
  auto header = [](int flags, int w, int h, uint32_t graymax) {
    bytes d = {uint8_t(flags), uint8_t(w), uint8_t(h)};
    put32(d, graymax);
    d.insert(d.end(), 8, 0);
    return d;
  };
  const bytes cases[] = {
      {},
      {1, 4, 4, 0, 0, 0},              // GRAYMAX cut short
      header(1, 0, 4, 3),              // no width
      header(0, 4, 0, 3),              // no height
      header(1, 255, 1, 0xFFFFFFFF),   // a collective bitmap wider than any
      header(0, 8, 8, 1u << 24),       // patterns beyond the budget's bytes
      header(1, 1, 1, 0x7FFFFFFE),     // billions of one-pixel patterns
  };
  for (const bytes &d : cases) {
    budget b = roomy();
    const budget before = b;
    std::vector<jbig2::bitmap> out;
    exact in(d);
    EXPECT_FALSE(jbig2::decode_pattern_dict(in.p, in.len, &out, &b)) << d.size();
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(b.bytes_left, before.bytes_left);
  }
}

// Patterns wider than 128 pixels reach their adaptive pixel further back than a signed byte.
TEST(PatternDict, WidePatternsDecodeArithmetically) {
  const std::vector<image> pats = some_patterns(2, 200, 3, 5);
  budget b = roomy();
  exact in(pattern_dict_data(pats, false, 0));
  std::vector<jbig2::bitmap> out;
  ASSERT_TRUE(jbig2::decode_pattern_dict(in.p, in.len, &out, &b));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(to_image(out[1]), pats[1]);
}

// ---- Halftone regions.

// Four 2 x 2 patterns on a 2 x 2 grid of 2-pixel steps: the region is the patterns tiled.
TEST(Halftone, PatternsTiledOnAStraightGrid) {
  std::vector<image> pats(4, blank(2, 2));
  pats[1].set(0, 0, 1);
  pats[2].set(0, 0, 1);
  pats[2].set(1, 1, 1);
  pats[3] = blank(2, 2, 1);
  grid g;
  g.gw = g.gh = 2;
  g.rx = 512;
  const std::vector<uint32_t> values = {1, 2, 3, 0};
  budget b = roomy();
  const region_result r = decode_region(halftone_data(g, values, 4, 2, 2, 4, 4), pats, 4, 4, &b);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(show(r.region),
            "#.#.\n"
            "...#\n"
            "##..\n"
            "##..\n");
}

// Every value of three bitplanes on one row of cells, each cell a pattern of its value's
// width: the Gray code is undone plane by plane.
TEST(Halftone, GrayCodedPlanesGiveEveryValue) {
  std::vector<image> pats;
  for (int v = 0; v < 8; ++v) {
    image p = blank(8, 1);
    for (int x = 0; x < v; ++x) p.set(x, 0, 1);
    pats.push_back(p);
  }
  grid g;
  g.gw = 8;
  g.gh = 1;
  g.rx = 8 * 256;
  const std::vector<uint32_t> values = {0, 1, 2, 3, 4, 5, 6, 7};
  for (bool mmr : {true, false}) {
    g.mmr = mmr;
    budget b = roomy();
    const region_result r =
        decode_region(halftone_data(g, values, 8, 8, 1, 64, 1), pats, 64, 1, &b);
    ASSERT_TRUE(r.ok) << mmr;
    EXPECT_EQ(r.region, render(g, values, pats, 64, 1)) << mmr << "\n" << show(r.region);
  }
}

struct grid_case {
  const char *name;
  bool mmr;
  int template_id;
  bool skip;
  combine op;
  int def_pixel;
  uint32_t gw, gh;
  int32_t gx, gy;
  uint16_t rx, ry;
  int pattern_count, pw, ph;
  int rw, rh;
};

std::vector<uint32_t> some_values(const grid_case &c, uint32_t limit) {
  std::mt19937 rng(c.gw * 131 + c.gh);
  std::vector<uint32_t> v(size_t(c.gw) * c.gh);
  for (auto &x : v) x = rng() % limit;
  return v;
}

grid grid_of(const grid_case &c) {
  grid g;
  g.mmr = c.mmr;
  g.template_id = c.template_id;
  g.skip = c.skip;
  g.op = c.op;
  g.def_pixel = c.def_pixel;
  g.gw = c.gw;
  g.gh = c.gh;
  g.gx = c.gx;
  g.gy = c.gy;
  g.rx = c.rx;
  g.ry = c.ry;
  return g;
}

void PrintTo(const grid_case &c, std::ostream *os) { *os << c.name; }

class HalftoneGrid : public ::testing::TestWithParam<grid_case> {};

// A page of the region's size: the pattern dictionary (coded as the region's planes are) and an
// immediate lossless halftone region referring to it, ORed onto the white page.
bytes halftone_stream(const grid_case &c, const std::vector<image> &pats,
                      const std::vector<uint32_t> &values) {
  bytes segs;
  segment(segs, 1, 16, {}, pattern_dict_data(pats, c.mmr, c.mmr ? 0 : c.template_id));
  bytes data = region_info(c.rw, c.rh);
  const bytes ht = halftone_data(grid_of(c), values, pats.size(), c.pw, c.ph, c.rw, c.rh);
  data.insert(data.end(), ht.begin(), ht.end());
  segment(segs, 2, 22, {1}, data);
  return page_stream(c.rw, c.rh, segs);
}

// A grid turned by (HRX, HRY), starting off the region's corner, drawn as the cells' values
// say.
TEST_P(HalftoneGrid, DrawsEachCellsPattern) {
  const grid_case &c = GetParam();
  const std::vector<image> pats = some_patterns(c.pattern_count, c.pw, c.ph, 40);
  const std::vector<uint32_t> values = some_values(c, uint32_t(c.pattern_count));
  const grid g = grid_of(c);
  budget b = roomy();
  const region_result r = decode_region(
      halftone_data(g, values, pats.size(), c.pw, c.ph, c.rw, c.rh), pats, c.rw, c.rh, &b);
  ASSERT_TRUE(r.ok);
  const image want = render(g, values, pats, c.rw, c.rh);
  EXPECT_EQ(r.region, want) << show(r.region) << "want\n" << show(want);
}

// The same streams through jbig2dec, as page-sized regions on a white page. Its version 0.19
// does not start the region at HDEFPIXEL 1 (one white cell in an 8 x 2 region comes out with
// two black pixels), so those cases are left to the test above.
TEST_P(HalftoneGrid, JbigDecDrawsTheSame) {
  if (!have_jbig2dec()) GTEST_SKIP() << "jbig2dec not installed";
  const grid_case &c = GetParam();
  if (c.def_pixel) GTEST_SKIP() << "jbig2dec does not fill with HDEFPIXEL 1";
  const std::vector<image> pats = some_patterns(c.pattern_count, c.pw, c.ph, 40);
  const std::vector<uint32_t> values = some_values(c, uint32_t(c.pattern_count));
  const image want = render(grid_of(c), values, pats, c.rw, c.rh);
  const image got = jbig2dec_page(halftone_stream(c, pats, values));
  EXPECT_EQ(got, want) << show(got) << "want\n" << show(want);
}

// The same streams through the whole page decode: the segments' parser hands the dictionary's
// patterns and the region's data here and composes the region onto the page.
TEST_P(HalftoneGrid, PageDecodeDrawsTheSame) {
  const grid_case &c = GetParam();
  const std::vector<image> pats = some_patterns(c.pattern_count, c.pw, c.ph, 40);
  const std::vector<uint32_t> values = some_values(c, uint32_t(c.pattern_count));
  exact in(halftone_stream(c, pats, values));
  const jbig2_page page = jbig2_decode(nullptr, 0, in.p, in.len);
  ASSERT_TRUE(page.bits.complete()) << page.bits.message;
  ASSERT_EQ(page.width, c.rw);
  ASSERT_EQ(page.height, c.rh);
  image got = blank(c.rw, c.rh);
  const int stride = (c.rw + 7) / 8;
  for (int y = 0; y < c.rh; ++y)
    for (int x = 0; x < c.rw; ++x)
      got.set(x, y, page.bits.data.get()[size_t(y) * stride + x / 8] >> (7 - x % 8) & 1);
  EXPECT_EQ(got, render(grid_of(c), values, pats, c.rw, c.rh));
}

INSTANTIATE_TEST_SUITE_P(
    Grids, HalftoneGrid,
    ::testing::Values(
        grid_case{"mmr_straight", true, 0, false, combine::or_, 0, 9, 7, 0, 0, 4 * 256, 0, 5, 4, 4,
                  36, 28},
        grid_case{"mmr_turned", true, 0, false, combine::or_, 0, 14, 12, -3 * 256 + 77, 200,
                  0x3A0, 0x120, 9, 5, 5, 45, 41},
        grid_case{"mmr_xor_black", true, 0, false, combine::xor_, 1, 6, 6, 128, 64, 0x280, 0x0C0,
                  3, 3, 4, 17, 18},
        grid_case{"mmr_replace", true, 0, false, combine::replace, 1, 8, 5, 0, 0, 0x300, 0x100,
                  4, 4, 4, 26, 20},
        grid_case{"mmr_and", true, 0, false, combine::and_, 1, 5, 5, 0, 0, 0x300, 0, 2, 4, 4,
                  15, 15},
        grid_case{"mmr_xnor", true, 0, false, combine::xnor_, 0, 5, 5, 0, 0, 0x300, 0, 2, 4, 4,
                  15, 15},
        grid_case{"arith_t0", false, 0, false, combine::or_, 0, 14, 12, -3 * 256 + 77, 200,
                  0x3A0, 0x120, 9, 5, 5, 45, 41},
        grid_case{"arith_t1", false, 1, false, combine::or_, 0, 11, 9, 0, 0, 0x300, 0x80, 17, 4,
                  3, 40, 36},
        grid_case{"arith_t2", false, 2, false, combine::or_, 0, 11, 9, 0, 0, 0x300, 0x80, 4, 4,
                  3, 40, 36},
        grid_case{"arith_t3", false, 3, false, combine::or_, 0, 11, 9, 0, 0, 0x300, 0x80, 4, 4,
                  3, 40, 36},
        // Cells off every edge of the region are skipped: not coded, their planes 0.
        grid_case{"arith_skip", false, 0, true, combine::or_, 0, 16, 16, -6 * 256, -2 * 256,
                  0x340, 0x140, 7, 4, 4, 40, 33},
        grid_case{"arith_skip_t2", false, 2, true, combine::or_, 0, 16, 16, -6 * 256, -2 * 256,
                  0x340, 0x140, 7, 4, 4, 40, 33}),
    [](const ::testing::TestParamInfo<grid_case> &i) { return std::string(i.param.name); });

// MMR bitplanes without EOFB follow each other where the last row ended, on the next byte.
TEST(Halftone, MmrPlanesWithoutEndOfBlock) {
  grid g;
  g.gw = 13;
  g.gh = 6;
  g.rx = 3 * 256;
  g.ry = 256;
  const std::vector<image> pats = some_patterns(11, 3, 3, 8);
  std::vector<uint32_t> values(13 * 6);
  for (size_t i = 0; i < values.size(); ++i) values[i] = uint32_t(i * 7 % 11);
  budget b = roomy();
  const region_result r =
      decode_region(halftone_data(g, values, 11, 3, 3, 45, 30, false), pats, 45, 30, &b);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.region, render(g, values, pats, 45, 30));
}

// Three patterns take two bitplanes, whose value 3 names none: the last pattern draws it.
// One pattern takes no bitplane at all.
TEST(Halftone, ValuesPastTheLastPatternAndSinglePatterns) {
  std::vector<image> pats = {blank(2, 2), blank(2, 2), blank(2, 2, 1)};
  pats[1].set(1, 0, 1);
  grid g;
  g.gw = 4;
  g.gh = 1;
  g.rx = 512;
  const std::vector<uint32_t> values = {3, 1, 0, 2};
  budget b = roomy();
  region_result r = decode_region(halftone_data(g, values, 3, 2, 2, 8, 2), pats, 8, 2, &b);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(show(r.region), "##.#..##\n##....##\n");
  const std::vector<image> one = {pats[1]};
  const std::vector<uint32_t> zeros(4, 0);
  const bytes d = halftone_data(g, zeros, 1, 2, 2, 8, 2);
  EXPECT_EQ(d.size(), 21u);
  r = decode_region(d, one, 8, 2, &b);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(show(r.region), ".#.#.#.#\n........\n");
}

// 70000 patterns take 17 bitplanes; values that pick patterns far apart come through.
TEST(Halftone, SeventeenBitplanes) {
  const uint32_t count = 70000;
  const std::vector<uint32_t> values = {0, 1, 65536, 69999, 40000, 3};
  grid g;
  g.gw = 3;
  g.gh = 2;
  g.rx = 4 * 256;
  budget b = roomy();
  jbig2::bitmap plain, marked[6];
  ASSERT_TRUE(plain.create(4, 1, 0, &b));
  std::vector<const jbig2::bitmap *> ptrs(count, &plain);
  std::vector<image> want_pats(6);
  for (int i = 0; i < 6; ++i) {
    want_pats[size_t(i)] = blank(4, 1);
    for (int x = 0; x < 4; ++x) want_pats[size_t(i)].set(x, 0, (i + 1) >> (3 - x) & 1);
    ASSERT_TRUE(to_bitmap(want_pats[size_t(i)], &marked[i], &b));
    ptrs[values[size_t(i)]] = &marked[i];
  }
  exact in(halftone_data(g, values, count, 4, 1, 12, 5));
  jbig2::bitmap region;
  ASSERT_TRUE(region.create(12, 5, 0, &b));
  ASSERT_TRUE(jbig2::decode_halftone(in.p, in.len, ptrs.data(), count, &region, &b));
  EXPECT_EQ(show(to_image(region)),
            "...#..#...##\n"
            "............\n"
            "............\n"
            "............\n"
            ".#...#.#.##.\n");
}

// Damaged headers and sizes fail before any plane is decoded; an empty grid leaves the region
// at HDEFPIXEL.
TEST(HalftoneBad, HeadersAndSizes) {
  const std::vector<image> pats = some_patterns(4, 3, 3, 1);
  grid g;
  g.gw = g.gh = 3;
  g.rx = 768;
  const bytes good = halftone_data(g, std::vector<uint32_t>(9, 1), 4, 3, 3, 9, 9);
  auto with = [&](size_t at, std::initializer_list<uint8_t> v) {
    bytes d = good;
    std::copy(v.begin(), v.end(), d.begin() + ptrdiff_t(at));
    return d;
  };
  const struct {
    const char *name;
    bytes data;
    size_t pattern_count;
  } cases[] = {
      {"empty", {}, 4},
      {"short_header", bytes(good.begin(), good.begin() + 20), 4},
      {"combop_5", with(0, {0x51}), 4},
      {"combop_7", with(0, {0x71}), 4},
      {"no_patterns", good, 0},
      {"grid_beyond_work", with(1, {0, 1, 0, 0, 0, 1, 0, 0}), 4},
      {"grid_wider_than_any", with(1, {0x80, 0, 0, 0, 0, 0, 0, 1}), 4},
      {"grid_of_billions", with(1, {0x7F, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF}), 4},
  };
  for (const auto &c : cases) {
    budget b{uint64_t(1) << 26, uint64_t(1) << 30};
    const std::vector<image> use(pats.begin(), pats.begin() + ptrdiff_t(c.pattern_count));
    EXPECT_FALSE(decode_region(c.data, use, 9, 9, &b).ok) << c.name;
  }
  grid none = g;
  none.gw = 0;
  none.def_pixel = 1;
  budget b = roomy();
  const region_result r = decode_region(halftone_data(none, {}, 4, 3, 3, 9, 9), pats, 9, 9, &b);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.region, blank(9, 9, 1));
}

// Every truncation and many random changes of valid segments, MMR and arithmetic: nothing is
// read out of bounds (checked under the sanitizers), and the work stays within the budget.
TEST(HalftoneBad, TruncationsAndMutationsStayInBounds) {
  const std::vector<image> pats = some_patterns(9, 5, 5, 3);
  std::mt19937 rng(2024);
  int runs = 0;
  for (bool mmr : {true, false}) {
    grid g;
    g.mmr = mmr;
    g.skip = !mmr;
    g.gw = 14;
    g.gh = 12;
    g.gx = -3 * 256 + 77;
    g.gy = 200;
    g.rx = 0x3A0;
    g.ry = 0x120;
    const bytes good =
        halftone_data(g, std::vector<uint32_t>(14 * 12, 5), pats.size(), 5, 5, 45, 41);
    for (size_t n = 0; n < good.size(); ++n) {
      budget b = roomy();
      decode_region(bytes(good.begin(), good.begin() + ptrdiff_t(n)), pats, 45, 41, &b);
    }
    for (int i = 0; i < 300; ++i, ++runs) {
      bytes m = good;
      for (int k = 0; k < 1 + int(rng() % 4); ++k) m[rng() % m.size()] ^= uint8_t(1 + rng() % 255);
      budget b{uint64_t(1) << 24, uint64_t(1) << 24};
      decode_region(m, pats, 45, 41, &b);
    }
    const dict_case d{"", mmr, 0, 6, 3, 4};
    const bytes dict = pattern_dict_data(some_patterns(d.count, d.w, d.h, 2), mmr, 0);
    for (size_t n = 0; n < dict.size(); ++n) {
      budget b = roomy();
      decode_dict(bytes(dict.begin(), dict.begin() + ptrdiff_t(n)), &b);
    }
    for (int i = 0; i < 200; ++i, ++runs) {
      bytes m = dict;
      m[rng() % m.size()] ^= uint8_t(1 + rng() % 255);
      budget b{uint64_t(1) << 24, uint64_t(1) << 24};
      decode_dict(m, &b);
    }
  }
  EXPECT_EQ(runs, 1000);
}

// ---- Halftone streams of the shared corpus.

// What an embedded stream's segment headers and halftone region flags say, walked as far as
// they are whole.
struct stream_facts {
  bool pattern_dict = false;
  bool halftone_on_black = false;  // a halftone region starting at HDEFPIXEL 1
};

stream_facts facts_of(const uint8_t *p, int32_t n) {
  stream_facts f;
  int64_t at = 0;
  auto u32 = [&](int64_t i) {
    return uint32_t(p[i]) << 24 | uint32_t(p[i + 1]) << 16 | uint32_t(p[i + 2]) << 8 | p[i + 3];
  };
  while (at + 11 <= n) {
    const uint32_t number = u32(at);
    const int type = p[at + 4] & 63;
    const bool long_page = p[at + 4] & 64;
    at += 5;
    int64_t refs = p[at] >> 5;
    if (refs == 7) {
      if (at + 4 > n) break;
      refs = u32(at) & 0x1FFFFFFF;
      at += 4 + (refs + 8) / 8;
    } else {
      at += 1;
    }
    at += refs * (number <= 256 ? 1 : number <= 65536 ? 2 : 4) + (long_page ? 4 : 1);
    if (at + 4 > n) break;
    const uint32_t len = u32(at);
    if (len == 0xFFFFFFFF) break;
    at += 4;
    if (type == 16) f.pattern_dict = true;
    if ((type == 20 || type == 22 || type == 23) && len > 17 && at + 17 < n && (p[at + 17] & 0x80))
      f.halftone_on_black = true;
    at += len;
  }
  return f;
}

std::vector<std::string> corpus_pdfs(const std::string &folder) {
  std::vector<std::string> files;
  DIR *dir = opendir(folder.c_str());
  if (dir == nullptr) return files;
  while (dirent *e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pdf") == 0)
      files.push_back(folder + "/" + name);
  }
  closedir(dir);
  std::sort(files.begin(), files.end());
  return files;
}

// JBIG2 image streams of the corpus that carry pattern dictionaries (halftones of every
// template, MMR planes, grids at an angle with skipped cells, composed by every operator),
// read with the project's own reader and decoded whole: the same page as jbig2dec's, where
// jbig2dec can say. It cannot for a region refined from an intermediate halftone region (it
// warns), nor for a halftone region on black (see JbigDecDrawsTheSame); those must decode.
TEST(HalftoneCorpus, StreamsDecodeAsJbigDecDoes) {
  const std::string shared = shared_dir();
  if (shared.empty()) GTEST_SKIP() << "../shared is absent: no corpus to compare on";
  if (!have_jbig2dec()) GTEST_SKIP() << "jbig2dec not installed";
  int streams = 0, compared = 0;
  for (const char *folder : {"/corpus/scans", "/corpus/real", "/corpus/external"}) {
    for (const std::string &f : corpus_pdfs(shared + folder)) {
      std::ifstream file(f, std::ios::binary);
      const std::string raw((std::istreambuf_iterator<char>(file)), {});
      if (raw.find("JBIG2Decode") == std::string::npos) continue;
      pdf_doc doc;
      if (!pdfcore_load(f.c_str(), doc)) continue;
      for (const pdf_obj &o : doc.objs.items) {
        stream_view v;
        if (!stream_view_of(doc, o, &v) || v.data == nullptr) continue;
        const int32_t fp = stream_view_key(v, "Filter");
        if (fp < 0 || stream_view_key(v, "DecodeParms") >= 0) continue;
        const std::string_view filter(reinterpret_cast<const char *>(v.dict.data + fp),
                                      size_t(v.dict.end - fp));
        if (filter.rfind("/JBIG2Decode", 0) != 0) continue;  // alone, not after another
        const stream_facts facts = facts_of(v.data, v.len);
        if (!facts.pattern_dict) continue;
        SCOPED_TRACE(f + " object " + std::to_string(o.num));
        const bytes data(v.data, v.data + v.len);
        exact in(data);
        const jbig2_page page = jbig2_decode(nullptr, 0, in.p, in.len);
        ASSERT_TRUE(page.bits.complete()) << page.bits.message;
        image got = blank(page.width, page.height);
        const int stride = (page.width + 7) / 8;
        for (int y = 0; y < page.height; ++y)
          for (int x = 0; x < page.width; ++x)
            got.set(x, y, page.bits.data.get()[size_t(y) * stride + x / 8] >> (7 - x % 8) & 1);
        bool warned = false;
        const image want = jbig2dec_page(data, &warned);
        ++streams;
        if (warned || facts.halftone_on_black) continue;
        EXPECT_TRUE(got == want);
        ++compared;
      }
    }
  }
  std::printf("%d halftone streams decoded, %d compared with jbig2dec\n", streams, compared);
  if (streams == 0) GTEST_SKIP() << "no pattern dictionary in the corpus";
}

}  // namespace
