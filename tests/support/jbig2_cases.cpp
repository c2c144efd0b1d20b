// The JBIG2 cases both the decoder's tests and the writer's oracle tests build: kept in one
// place so that the two suites cannot drift apart in what they check.
#include "support/jbig2_cases.h"

#include <algorithm>

#include "support/tiff_fixture.h"

namespace jb2w {

stream page_of(uint32_t w, uint32_t h, int default_pixel, uint32_t first) {
  stream s(first);
  page_options p;
  p.width = w;
  p.height = h;
  p.default_pixel = default_pixel;
  p.combop_override = true;
  p.refinements = true;
  s.page_info(p);
  return s;
}

std::vector<named_case> generic_cases() {
  std::vector<named_case> cases;
  for (int t = 0; t < 4; ++t)
    for (int tp = 0; tp < 2; ++tp)
      for (int kind = 0; kind < 5; ++kind) {
        const bitmap b = kind == 4 ? random_bitmap(45, 23, uint32_t(t * 10 + tp), 0.3)
                                   : pattern_bitmap(61, 37, kind);
        stream s = page_of(70, 50);
        s.generic_region(b, {5, 7, 0}, generic_template(t, tp != 0));
        s.end_of_page();
        bitmap want(70, 50);
        compose(&want, b, 5, 7, 0);
        cases.push_back({"template " + std::to_string(t) + " tpgdon " + std::to_string(tp) +
                             " kind " + std::to_string(kind),
                         {s.bytes(), want}});
      }
  return cases;
}

page_case composition_case(int op, int def) {
  const bitmap a = random_bitmap(30, 20, 1), b = pattern_bitmap(25, 18, 0);
  stream s = page_of(40, 30, def);
  s.generic_region(a, {2, 3, 0});
  s.generic_region(b, {10, 8, op});
  s.generic_region(b, {30, 25, op});
  s.end_of_page();
  bitmap want(40, 30, def);
  compose(&want, a, 2, 3, 0);
  compose(&want, b, 10, 8, op);
  compose(&want, b, 30, 25, op);
  return {s.bytes(), want};
}

page_case mmr_case(int kind) {
  const bitmap b = kind == 4 ? random_bitmap(77, 41, 5, 0.2) : pattern_bitmap(77, 41, kind);
  const std::vector<uint8_t> coded = tiff_mmr(b);
  bitmap want(80, 45);
  compose(&want, b, 2, 3, 0);
  if (coded.empty()) return {{}, want};
  stream s = page_of(80, 45);
  s.mmr_region(b.w, b.h, {2, 3, 0}, coded);
  s.end_of_page();
  return {s.bytes(), want};
}

page_case striped_case(int def) {
  stream s(0);
  page_options p;
  p.width = 32;
  p.height = 0xFFFFFFFF;
  p.striped = true;
  p.max_stripe = 16;
  p.default_pixel = def;
  s.page_info(p);
  const bitmap a = random_bitmap(32, 16, 3), b = pattern_bitmap(20, 10, 2);
  s.generic_region(a, {0, 0, 0});
  s.end_of_stripe(15);
  s.generic_region(b, {4, 16, 0});
  s.end_of_stripe(25);
  s.end_of_page();
  bitmap want(32, 26, def);
  compose(&want, a, 0, 0, 0);
  compose(&want, b, 4, 16, 0);
  return {s.bytes(), want};
}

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

namespace {

// A dictionary of syms and a 50 x 25 text region of inst at (4, 3) on a 60 x 30 page.
page_case text_page(const std::vector<bitmap> &syms, const symbol_dict_options &so,
                    const std::vector<text_instance> &inst, const text_options &o) {
  stream s = page_of(60, 30);
  const uint32_t dict = s.symbol_dict(syms, so);
  s.text_region(50, 25, {4, 3, 0}, syms, inst, o, {dict});
  s.end_of_page();
  bitmap want(60, 30);
  compose(&want, render_text(50, 25, syms, inst, o), 4, 3, 0);
  return {s.bytes(), want};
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

}  // namespace

page_case text_case(const text_row &r) {
  std::vector<text_instance> inst = sample_line();
  if (r.combop != 0) inst.push_back(instance(0, 2, 3));  // an overlap shows the operator
  return text_page(sample_glyphs(), {}, inst, r.options());
}


page_case huffman_case(int extra, bool dict_huffman, bool text_huffman, int variant) {
  const std::vector<bitmap> syms = sorted_glyphs(extra);
  symbol_dict_options so;
  so.huffman = dict_huffman;
  std::vector<text_instance> inst = sample_line();
  inst.push_back(instance(uint32_t(syms.size() - 1), 40, 12));
  return text_page(syms, so, inst, huffman_text(text_huffman, variant));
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

page_case refine_dict_case(int t) {
  const std::vector<bitmap> base = sample_glyphs();
  stream s = page_of(40, 12);
  const uint32_t d0 = s.symbol_dict(base);
  std::vector<refined_symbol> rs;
  rs.push_back({1, 0, 0, from_rows({"###.", "#..#", "###.", "#..#", "####"})});
  rs.push_back({6, 1, 0, from_rows({"####.", "#..#.", "###..", "#..#.", "####.", "....#"})});
  rs.push_back({4, 0, 1, from_rows({"#####", "..#..", "..#..", "..#.."})});
  symbol_dict_options o;
  o.refine.template_id = t;
  o.exports = std::vector<bool>(9, false);
  o.exports[2] = o.exports[6] = o.exports[7] = o.exports[8] = true;
  const uint32_t d1 = s.refine_dict(base, rs, o, {d0});
  const std::vector<bitmap> exported = {base[2], rs[0].bm, rs[1].bm, rs[2].bm};
  const std::vector<text_instance> inst = {instance(0, 1, 1), instance(1, 8, 1),
                                           instance(2, 15, 1), instance(3, 24, 2)};
  s.text_region(40, 12, {}, exported, inst, {}, {d1});
  s.end_of_page();
  return {s.bytes(), render_text(40, 12, exported, inst, {})};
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

page_case halftone_case(const halftone_row &r) {
  const std::vector<bitmap> pats = sample_patterns();
  const halftone_options o = r.options();
  const std::vector<uint32_t> values = r.values();
  stream s = page_of(40, 30);
  const uint32_t pd = s.pattern_dict(pats, r.templ);
  s.halftone_region(32, 24, {3, 2, 0}, values, pats, o, pd);
  s.end_of_page();
  bitmap want(40, 30);
  compose(&want, render_halftone(32, 24, pats, values, o), 3, 2, 0);
  return {s.bytes(), want};
}

page_case huffman_mmr_case(bool text_huffman) {
  const std::vector<bitmap> syms = sorted_glyphs();
  symbol_dict_options so;
  so.huffman = true;
  so.mmr = tiff_mmr;
  const std::vector<text_instance> inst = sample_line();
  text_options o;
  o.huffman = text_huffman;
  stream s = page_of(50, 25);
  const uint32_t dict = s.symbol_dict(syms, so);
  s.text_region(50, 25, {}, syms, inst, o, {dict});
  s.end_of_page();
  return {s.bytes(), render_text(50, 25, syms, inst, o)};
}

page_case mmr_halftone_case(bool dict_mmr, uint32_t page_w) {
  std::vector<bitmap> pats;
  for (uint32_t k = 0; k < 6; ++k) pats.push_back(random_bitmap(3, 5, k, 0.15 * k));
  halftone_options o;
  o.gw = 11;
  o.gh = 6;
  o.rx = 3 * 256;
  o.gx = -256;
  o.mmr = tiff_mmr;
  std::vector<uint32_t> values(66);
  for (size_t i = 0; i < values.size(); ++i) values[i] = uint32_t((i * 5 + i / 11) % 6);
  stream s = page_of(page_w, 30);
  const uint32_t pd = s.pattern_dict(pats, 0, dict_mmr ? tiff_mmr : nullptr);
  s.halftone_region(32, 30, {}, values, pats, o, pd);
  s.end_of_page();
  return {s.bytes(), crop(render_halftone(32, 30, pats, values, o), 0, 0, int32_t(page_w), 30)};
}

}  // namespace jb2w
