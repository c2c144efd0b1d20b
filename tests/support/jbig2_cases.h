// Cases shared by the JBIG2 decoder's tests and the writer's tests against jbig2dec: the same
// glyphs, refinements, grids and option tables go to both, so that a case the oracle accepts
// is the case our decoder meets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/jbig2_writer.h"

namespace jb2w {

// A stream that opens with a w x h page, declaring the combination operator overridable and
// refinements present, so that any region a case adds is allowed on it.
stream page_of(uint32_t w, uint32_t h, int default_pixel = 0, uint32_t first = 0);

// An embedded page stream and the page it must decode to.
struct page_case {
  std::vector<uint8_t> data;
  bitmap want;
};

// A case with the name a failure shows.
struct named_case {
  std::string name;
  page_case c;
};

// Generic regions of templates 0 to 3, with and without TPGDON, on a 70 x 50 page at (5, 7):
// the four pattern_bitmap kinds and a random bitmap under each.
std::vector<named_case> generic_cases();
// Three regions on a 40 x 30 page of default pixel def, the last two under op, one cut by the
// page's right and bottom edges.
page_case composition_case(int op, int def);
// An MMR region of 77 x 41 (pattern_bitmap of `kind`, or a random one for kind 4) coded by
// tiffcp, at (2, 3) on an 80 x 45 page; no data when tiffcp fails.
page_case mmr_case(int kind);
// A striped page of unknown height, 32 wide, stripes of up to 16 rows: its height is the last
// end of stripe's row + 1.
page_case striped_case(int def);

// The bitmap as rows of '#' and '.', cut to 100 x 40 for failure messages.
std::string show(const bitmap &b);

// The bitmap as MMR data: libtiff's Group 4 coding (tiffcp), which is JBIG2's MMR with an
// EOFB at the end; empty when tiffcp fails.
std::vector<uint8_t> tiff_mmr(const bitmap &b);

// sample_glyphs and `extra` small random ones in the order a Huffman-coded dictionary can hold
// them: heights rising, widths not falling within a height.
std::vector<bitmap> sorted_glyphs(int extra = 0);

// The text region options one table row sets.
struct text_row {
  int refcorner;
  bool transposed;
  int combop, dsoffset, log_strips, def;
  text_options options() const;
  std::string name() const;
};

// A dictionary of sample_glyphs and a 50 x 25 text region of sample_line (with an overlap
// when the row's operator is not OR) at (4, 3) on a 60 x 30 page.
page_case text_case(const text_row &r);

// A dictionary of sorted_glyphs(extra) and a text region at (4, 3) on a 60 x 30 page drawing
// sample_line and the last symbol, each coded with Huffman tables or arithmetically; variant 1
// with strips, variant 2 transposed from the top right with a negative DSOFFSET.
page_case huffman_case(int extra, bool dict_huffman, bool text_huffman, int variant);

// sample_line with three instances refined: one reshaped, one moved by (1, -1), one smaller
// than its symbol (negative RDW and RDH).
std::vector<text_instance> refined_line();

// A dictionary of sample_glyphs, then a refinement dictionary with template t whose three
// new symbols refine symbols 1 and 4 and its own first new one; a 40 x 12 text region draws
// what it exports (one input symbol and the three new ones).
page_case refine_dict_case(int t);

// A refinement target: the base bitmap with forty pixels set or cleared.
bitmap touched(const bitmap &base);
// Refinement template t, with moved AT pixels in template 0, TPGRON as given.
refine_options refine_template(int t, bool tpgron);

// Five 4 x 4 patterns of rising darkness.
std::vector<bitmap> sample_patterns();

// The halftone grid one table row sets, and its grey values (cycling through five patterns).
struct halftone_row {
  int templ;
  uint32_t gw, gh;
  int32_t gx, gy;
  uint16_t rx, ry;
  int combop, def;
  bool skip;
  halftone_options options() const;
  std::vector<uint32_t> values() const;
};

// sample_patterns and a 32 x 24 halftone region of the row's grid at (3, 2) on a 40 x 30 page.
page_case halftone_case(const halftone_row &r);

// A Huffman dictionary of sorted_glyphs whose collective bitmaps tiffcp codes as MMR, and a
// 50 x 25 page of sample_line drawn by a text region coded with Huffman tables or not.
page_case huffman_mmr_case(bool text_huffman);

// Six 3 x 5 patterns (MMR coded by tiffcp when dict_mmr), and a 32 x 30 halftone region of an
// 11 x 6 grid of them three pixels apart, starting one to the left, its bitplanes MMR coded by
// tiffcp, on a page of page_w x 30. Each MMR bitplane starts after the EOFB of the one before.
page_case mmr_halftone_case(bool dict_mmr, uint32_t page_w);

}  // namespace jb2w
