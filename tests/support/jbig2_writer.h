// A JBIG2 writer for tests: the arithmetic (MQ) coder's encoder side, the integer and symbol ID
// encoders, every region and dictionary coding the decoder reads, and a segment stream builder
// that lays them out in PDF's embedded form, so each decoder test builds its case in code.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace jb2w {

// One pixel a byte, 0 or 1 (1 = black), rows top to bottom.
struct bitmap {
  int32_t w = 0, h = 0;
  std::vector<uint8_t> px;

  bitmap() = default;
  bitmap(int32_t width, int32_t height, int fill = 0)
      : w(width), h(height), px(size_t(width) * size_t(height), uint8_t(fill)) {}
  int get(int32_t x, int32_t y) const {
    return (x < 0 || y < 0 || x >= w || y >= h) ? 0 : px[size_t(y) * w + x];
  }
  void set(int32_t x, int32_t y, int v) {
    if (x >= 0 && y >= 0 && x < w && y < h) px[size_t(y) * w + x] = uint8_t(v != 0);
  }
  bool operator==(const bitmap &o) const { return w == o.w && h == o.h && px == o.px; }
};

// Pixels set with the given probability (0..1) from a fixed seed.
bitmap random_bitmap(int32_t w, int32_t h, uint32_t seed, double density = 0.5);
// Bitmaps with the structure real scans have: runs, stripes, repeated rows (what typical
// prediction skips) and a filled box.
bitmap pattern_bitmap(int32_t w, int32_t h, int kind);
// Rows of a string per row, '#' or 'X' black, anything else white.
bitmap from_rows(const std::vector<std::string> &rows);
// The bitmap packed as the decoder returns pages: rows of (w + 7) / 8 bytes, high bit first.
std::vector<uint8_t> pack(const bitmap &b);
// Combination operators by their codes: 0 OR, 1 AND, 2 XOR, 3 XNOR, 4 REPLACE.
void compose(bitmap *dst, const bitmap &src, int32_t x, int32_t y, int op);
// Columns x0.. and rows y0.. of b; outside it reads 0.
bitmap crop(const bitmap &b, int32_t x0, int32_t y0, int32_t w, int32_t h);

// ---- The arithmetic coder
struct mq_context {
  uint8_t index = 0;
  uint8_t mps = 0;
};
using contexts = std::vector<mq_context>;

class mq_encoder {
 public:
  mq_encoder();
  void encode(mq_context &cx, int bit);
  // Flushes the coder and ends the data with the 0xFF 0xAC marker.
  std::vector<uint8_t> finish();

 private:
  void byte_out();
  void renorm();

  std::vector<uint8_t> out_;  // out_[0] stands for the byte before the data
  uint32_t a_ = 0x8000, c_ = 0;
  int ct_ = 12;
};

// The integer encoders IAx: 512 contexts each.
struct int_encoder {
  contexts cx = contexts(512);
  void encode(mq_encoder &mq, int32_t v);
  void encode_oob(mq_encoder &mq);
};

// The symbol ID encoder IAID for codes of len bits.
struct id_encoder {
  int len = 0;
  contexts cx;
  explicit id_encoder(int code_len) : len(code_len), cx(size_t(1) << code_len) {}
  void encode(mq_encoder &mq, uint32_t id);
};

// Values coded with standard Huffman table B.n (n = 1, 2, 4, 6, 8 or 11), bits packed high
// first and the last byte padded with 0; kOob stands for the out-of-band value.
constexpr int64_t kOob = INT64_MIN;
std::vector<uint8_t> huffman_values(int table, const std::vector<int64_t> &values);

// ---- Generic and refinement coding
struct generic_options {
  int template_id = 0;
  bool tpgdon = false;
  // Wider than the coded AT bytes: a pattern dictionary's first AT pixel lies -HDPW to the
  // left, and HDPW runs to 255.
  int32_t at_x[4] = {3, -3, 2, -2};
  int32_t at_y[4] = {-1, -1, -2, -2};
};
inline generic_options generic_template(int t, bool tpgdon = false) {
  generic_options o;
  o.template_id = t;
  o.tpgdon = tpgdon;
  if (t != 0) o.at_x[0] = t == 1 ? 3 : 2;
  return o;
}
size_t generic_context_count(int template_id);
// Codes b into mq with contexts cx (generic_context_count of them); pixels set in skip are
// taken as 0 and not coded.
void encode_generic(mq_encoder &mq, contexts &cx, const bitmap &b, const generic_options &o,
                    const bitmap *skip = nullptr);
// A whole generic region's arithmetic data.
std::vector<uint8_t> generic_data(const bitmap &b, const generic_options &o);

struct refine_options {
  int template_id = 0;
  bool tpgron = false;
  int8_t at_x[2] = {-1, -1};
  int8_t at_y[2] = {-1, -1};
};
size_t refine_context_count(int template_id);
// Codes target against reference placed with its origin at (dx, dy) in target's coordinates.
void encode_refine(mq_encoder &mq, contexts &cx, const bitmap &target, const bitmap &reference,
                   int32_t dx, int32_t dy, const refine_options &o);

// ---- Segments

// An MMR coder from outside (the writer codes no MMR itself): the bitmap's T.6 rows, no EOL,
// ending with an EOFB.
using mmr_coder = std::function<std::vector<uint8_t>(const bitmap &)>;
enum seg_type : uint8_t {
  symbol_dictionary = 0,
  intermediate_text = 4,
  immediate_text = 6,
  immediate_lossless_text = 7,
  pattern_dictionary = 16,
  intermediate_halftone = 20,
  immediate_halftone = 22,
  immediate_lossless_halftone = 23,
  intermediate_generic = 36,
  immediate_generic = 38,
  immediate_lossless_generic = 39,
  intermediate_refinement = 40,
  immediate_refinement = 42,
  immediate_lossless_refinement = 43,
  page_information = 48,
  end_of_page_seg = 49,
  end_of_stripe_seg = 50,
  end_of_file_seg = 51,
  tables_seg = 53,
  extension_seg = 62,
};

// How a segment header is written, beyond its number, type, references and data.
struct header_options {
  bool long_page = false;        // a 4-byte page association
  bool long_refs = false;        // the long form of the referred-to count even for <= 4
  int32_t page = -1;             // -1: the builder's page
  bool unknown_length = false;   // data length 0xFFFFFFFF
  int64_t length_override = -1;  // a data length other than the data's
  bool deferred_non_retain = false;
};

struct region_placement {
  int32_t x = 0, y = 0;
  int combop = 0;  // external combination operator
};

struct page_options {
  uint32_t width = 0, height = 0;  // height 0xFFFFFFFF: unknown, given by end of stripe
  int default_pixel = 0;
  int default_combop = 0;
  bool combop_override = false;
  bool refinements = false;
  bool aux_buffers = false;
  bool striped = false;
  uint16_t max_stripe = 0;
};

struct symbol_dict_options {
  int template_id = 0;
  int8_t at_x[4] = {3, -3, 2, -2};
  int8_t at_y[4] = {-1, -1, -2, -2};
  // Refinement of one earlier symbol for every new symbol (SDREFAGG with one instance each).
  bool refagg = false;
  refine_options refine;
  // Export flags of the input symbols then the new ones; empty: every new symbol exported.
  std::vector<bool> exports;
  // Standard tables B.4, B.2, B.1, collective bitmaps stored uncoded; symbols must then come
  // in rising heights and, within a height, widths that do not fall.
  bool huffman = false;
  // With huffman, codes each height class's collective bitmap with MMR (BMSIZE > 0) when set.
  mmr_coder mmr;
};

// A new symbol of a refinement dictionary: symbol `id` (input symbols then new ones so far)
// refined with offsets rdx, rdy into bitmap.
struct refined_symbol {
  uint32_t id = 0;
  int32_t rdx = 0, rdy = 0;
  bitmap bm;
};

// One symbol drawn by a text region: its top left corner in the region; refined when refine is
// set (bm the refined bitmap, rdx, rdy the coded offsets).
struct text_instance {
  uint32_t id = 0;
  int32_t x = 0, y = 0;
  bool refine = false;
  int32_t rdx = 0, rdy = 0;
  bitmap bm;
};

inline text_instance instance(uint32_t id, int32_t x, int32_t y) {
  text_instance t;
  t.id = id;
  t.x = x;
  t.y = y;
  return t;
}

// Six small glyphs of different sizes, and two lines of them over a 50 x 25 region at mixed
// heights, for the dictionary and text region tests.
std::vector<bitmap> sample_glyphs();
std::vector<text_instance> sample_line();

struct text_options {
  int refcorner = 1;  // 0 BOTTOMLEFT, 1 TOPLEFT, 2 BOTTOMRIGHT, 3 TOPRIGHT
  bool transposed = false;
  int combop = 0;  // SBCOMBOP
  int default_pixel = 0;
  int dsoffset = 0;  // -16 .. 15
  int log_strips = 0;
  bool refine = false;  // SBREFINE
  refine_options rt;    // SBRTEMPLATE and its AT pixels
  // Standard tables B.6, B.8, B.11 and a symbol ID code of its own (refined instances are
  // not coded this way).
  bool huffman = false;
};

struct halftone_options {
  int template_id = 0;
  bool enable_skip = false;
  int combop = 0;  // HCOMBOP
  int default_pixel = 0;
  uint32_t gw = 0, gh = 0;  // HGW, HGH
  int32_t gx = 0, gy = 0;   // HGX, HGY (1/256 pixel)
  uint16_t rx = 0, ry = 0;  // HRX, HRY
  mmr_coder mmr;            // HMMR: the grey-scale bitplanes coded by it when set
};

// Builds a segment stream; each method appends a segment and returns its number.
class stream {
 public:
  explicit stream(uint32_t first_number = 0, uint32_t page = 1)
      : next_(first_number), page_(page) {}

  uint32_t segment(uint8_t type, const std::vector<uint8_t> &data,
                   const std::vector<uint32_t> &refs = {}, const header_options &h = {});
  uint32_t page_info(const page_options &p, const header_options &h = {});
  uint32_t end_of_stripe(uint32_t last_row);
  uint32_t end_of_page();
  uint32_t end_of_file();
  uint32_t generic_region(const bitmap &b, const region_placement &at,
                          const generic_options &o = {}, uint8_t type = immediate_generic,
                          const header_options &h = {});
  // A generic region coded with MMR elsewhere (the fax coder of the T.6 format): coded holds
  // the rows, no EOL, rows not byte aligned, an EOFB at the end or not.
  uint32_t mmr_region(int32_t w, int32_t h, const region_placement &at,
                      const std::vector<uint8_t> &coded, uint8_t type = immediate_generic);
  // Refines `reference` into b: the page's pixels under the region when reference_segment is
  // -1, else the bitmap of that intermediate region, which the caller passes as it is.
  uint32_t refine_region(const bitmap &b, const bitmap &reference, const region_placement &at,
                         const refine_options &o = {}, int64_t reference_segment = -1,
                         uint8_t type = immediate_refinement);
  // A dictionary of new symbols coded with generic regions (or Huffman, see the options).
  uint32_t symbol_dict(const std::vector<bitmap> &symbols, const symbol_dict_options &o = {},
                       const std::vector<uint32_t> &refs = {});
  // A dictionary whose every new symbol refines one earlier symbol; input: the symbols the
  // dictionaries in refs export, in order.
  uint32_t refine_dict(const std::vector<bitmap> &input, const std::vector<refined_symbol> &syms,
                       const symbol_dict_options &o, const std::vector<uint32_t> &refs);
  // symbols: every symbol the referred dictionaries export, in order.
  uint32_t text_region(int32_t w, int32_t h, const region_placement &at,
                       const std::vector<bitmap> &symbols,
                       const std::vector<text_instance> &instances, const text_options &o,
                       const std::vector<uint32_t> &refs, uint8_t type = immediate_text);
  // Patterns of one size; their collective bitmap coded with template_id, or by mmr when set.
  uint32_t pattern_dict(const std::vector<bitmap> &patterns, int template_id = 0,
                        const mmr_coder &mmr = nullptr);
  // values: HGW x HGH grey values, row by row.
  uint32_t halftone_region(int32_t w, int32_t h, const region_placement &at,
                           const std::vector<uint32_t> &values,
                           const std::vector<bitmap> &patterns, const halftone_options &o,
                           uint32_t pattern_segment);

  const std::vector<uint8_t> &bytes() const { return out_; }
  std::vector<uint8_t> &bytes() { return out_; }
  uint32_t next_number() const { return next_; }

 private:
  std::vector<uint8_t> out_;
  uint32_t next_;
  uint32_t page_;
};

// The 17-byte region segment information field.
std::vector<uint8_t> region_info(int32_t w, int32_t h, const region_placement &at);
void put32(std::vector<uint8_t> *v, uint32_t x);
void put16(std::vector<uint8_t> *v, uint16_t x);

// Where the symbols of a text region land, as the decoder draws them: the region bitmap.
bitmap render_text(int32_t w, int32_t h, const std::vector<bitmap> &symbols,
                   const std::vector<text_instance> &instances, const text_options &o);
// The halftone region as the decoder draws it.
bitmap render_halftone(int32_t w, int32_t h, const std::vector<bitmap> &patterns,
                       const std::vector<uint32_t> &values, const halftone_options &o);

}  // namespace jb2w
