// The JBIG2 cases both the decoder's tests and the writer's oracle tests build: kept in one
// place so that the two suites cannot drift apart in what they check.
#include "support/jbig2_cases.h"

#include <algorithm>

#include "support/tiff_fixture.h"

namespace jb2w {

std::string show(const bitmap &b) {
  std::string s;
  for (int y = 0; y < b.h && y < 40; ++y) {
    for (int x = 0; x < b.w && x < 100; ++x) s += b.get(x, y) ? '#' : '.';
    s += '\n';
  }
  return s;
}

std::vector<uint8_t> tiff_mmr(const bitmap &b) {
  const std::vector<uint8_t> packed = pack(b);
  const std::string strip =
      tiffcp(b.w, b.h, 1, 1, std::string(packed.begin(), packed.end()), "g4");
  return std::vector<uint8_t>(strip.begin(), strip.end());
}

std::vector<bitmap> sorted_glyphs(int extra) {
  std::vector<bitmap> g = sample_glyphs();
  for (int k = 0; k < extra; ++k) g.push_back(random_bitmap(2 + k % 5, 3 + k % 4, uint32_t(k)));
  std::stable_sort(g.begin(), g.end(), [](const bitmap &a, const bitmap &b) {
    return a.h != b.h ? a.h < b.h : a.w < b.w;
  });
  return g;
}

text_options text_row::options() const {
  text_options o;
  o.refcorner = refcorner;
  o.transposed = transposed;
  o.combop = combop;
  o.dsoffset = dsoffset;
  o.log_strips = log_strips;
  o.default_pixel = def;
  return o;
}

std::string text_row::name() const {
  return "refcorner " + std::to_string(refcorner) + " transposed " + std::to_string(transposed) +
         " combop " + std::to_string(combop) + " dsoffset " + std::to_string(dsoffset) +
         " strips " + std::to_string(1 << log_strips) + " default " + std::to_string(def);
}

text_options huffman_text(bool huffman, int variant) {
  text_options o;
  o.huffman = huffman;
  o.log_strips = variant == 1 ? 2 : 0;
  o.refcorner = variant == 2 ? 3 : 0;
  o.transposed = variant == 2;
  o.dsoffset = variant == 2 ? -3 : 0;
  return o;
}

std::vector<text_instance> refined_line() {
  std::vector<text_instance> inst = sample_line();
  inst[1].refine = true;
  inst[1].bm = from_rows({"###..", "#..#.", "####.", "#..##", "###.."});
  inst[4].refine = true;
  inst[4].bm = from_rows({"#####", "..#..", "..#..", ".###."});
  inst[4].rdx = 1;
  inst[4].rdy = -1;
  inst[7].refine = true;
  inst[7].bm = from_rows({".##", "#..", "#..", ".##"});
  return inst;
}

std::vector<refined_symbol> sample_refinements() {
  std::vector<refined_symbol> rs;
  rs.push_back({1, 0, 0, from_rows({"###.", "#..#", "###.", "#..#", "####"})});
  rs.push_back({6, 1, 0, from_rows({"####.", "#..#.", "###..", "#..#.", "####.", "....#"})});
  rs.push_back({4, 0, 1, from_rows({"#####", "..#..", "..#..", "..#.."})});
  return rs;
}

std::vector<bool> refinement_exports() {
  std::vector<bool> e(9, false);
  e[2] = e[6] = e[7] = e[8] = true;
  return e;
}

bitmap touched(const bitmap &base) {
  bitmap target = base;
  for (int i = 0; i < 40; ++i) target.set((i * 7) % base.w, (i * 5) % base.h, i & 1);
  return target;
}

refine_options refine_template(int t, bool tpgron) {
  refine_options o;
  o.template_id = t;
  o.tpgron = tpgron;
  if (t == 0) {
    o.at_x[0] = -2;
    o.at_x[1] = 1;
    o.at_y[1] = 1;
  }
  return o;
}

std::vector<bitmap> sample_patterns() {
  std::vector<bitmap> pats;
  for (int k = 0; k < 5; ++k) {
    bitmap p(4, 4);
    for (int i = 0; i < k * 3 + (k == 4 ? 1 : 0); ++i) p.px[size_t(i * 5) % 16] = 1;
    pats.push_back(p);
  }
  return pats;
}

halftone_options halftone_row::options() const {
  halftone_options o;
  o.template_id = templ;
  o.gw = gw;
  o.gh = gh;
  o.gx = gx;
  o.gy = gy;
  o.rx = rx;
  o.ry = ry;
  o.combop = combop;
  o.default_pixel = def;
  o.enable_skip = skip;
  return o;
}

std::vector<uint32_t> halftone_row::values() const {
  std::vector<uint32_t> v(size_t(gw) * gh);
  for (size_t i = 0; i < v.size(); ++i) v[i] = uint32_t((i * 7 + i / gw) % 5);
  return v;
}

std::vector<bitmap> mmr_patterns() {
  std::vector<bitmap> pats;
  for (uint32_t k = 0; k < 6; ++k) pats.push_back(random_bitmap(3, 5, k, 0.15 * k));
  return pats;
}

halftone_options mmr_grid(const mmr_coder &mmr) {
  halftone_options o;
  o.gw = 11;
  o.gh = 6;
  o.rx = 3 * 256;
  o.gx = -256;
  o.mmr = mmr;
  return o;
}

std::vector<uint32_t> mmr_grid_values() {
  std::vector<uint32_t> values(66);
  for (size_t i = 0; i < values.size(); ++i) values[i] = uint32_t((i * 5 + i / 11) % 6);
  return values;
}

}  // namespace jb2w
