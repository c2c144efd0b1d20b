// Cases shared by the JBIG2 decoder's tests and the writer's tests against jbig2dec: the same
// glyphs, refinements, grids and option tables go to both, so that a case the oracle accepts
// is the case our decoder meets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/jbig2_writer.h"

namespace jb2w {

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

// Text options for the Huffman cases: variant 1 with strips, variant 2 transposed from the
// top right with a negative DSOFFSET.
text_options huffman_text(bool huffman, int variant);

// sample_line with three instances refined: one reshaped, one moved by (1, -1), one smaller
// than its symbol (negative RDW and RDH).
std::vector<text_instance> refined_line();

// Refinements of sample_glyphs (symbols 1 and 4), one of them refining the dictionary's own
// first new symbol; the dictionary exports base symbol 2 and the three new ones.
std::vector<refined_symbol> sample_refinements();
std::vector<bool> refinement_exports();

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

// Six 3 x 5 patterns and an 11 x 6 grid of them, three pixels apart, starting one to the left:
// the MMR halftone case.
std::vector<bitmap> mmr_patterns();
halftone_options mmr_grid(const mmr_coder &mmr);
std::vector<uint32_t> mmr_grid_values();

}  // namespace jb2w
