// Colours of the graphics state and the colour spaces they are chosen in. A colour is kept as
// gray, RGB or CMYK components and turned into RGB when something is painted; every other
// space of the format is reduced to one of those three when its colour is set. One reader
// turns a colour space written in a file into a colour_space record, for the operators that
// select spaces and for the images drawn in them alike.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "pdfcore/document.h"
#include "render/content/tokenizer.h"

struct res_span;

// What a colour space is, as far as painting it goes. A colour itself is kept in one of the
// first three.
enum class colour_kind : uint8_t {
  gray,     // DeviceGray, CalGray, ICC-based with one component
  rgb,      // DeviceRGB, CalRGB, ICC-based with three components
  cmyk,     // DeviceCMYK, ICC-based with four components
  lab,      // L*a*b*: painted as the gray L / 100, the hue dropped
  tint,     // Separation and DeviceN: the gray 1 - the largest tint
  indexed,  // an index into a palette already turned into RGB
  pattern,  // patterns are painted as black; no image is drawn in one
  unknown,  // not resolved: operators go by their number (1 gray, 3 RGB, 4 CMYK); an image
            // in it is not read
};

struct color {
  colour_kind space = colour_kind::gray;  // gray, rgb or cmyk
  double comp[4] = {0, 0, 0, 0};          // stored as given, not clamped
};

// Red, green and blue in 0..1; a `space` other than gray, rgb or cmyk gives black.
void color_get(const color *col, double *r, double *g, double *b);

// A colour component in 0..1 as an image pixel's byte: rounded down, so only a full 1 is 255.
inline uint8_t colour_byte(double v) {
  return static_cast<uint8_t>(std::floor(255.0 * std::clamp(v, 0.0, 1.0)));
}

inline constexpr int k_palette_size = 256;
// The most components a colour space may have (DeviceN's limit).
inline constexpr int k_colour_max_comp = 32;

// An Indexed space's lookup table with every entry already in RGB, both as a fill paints it
// and as an image pixel takes it. Entries the table's data do not cover, and all entries when
// the base space cannot be read, are black.
struct colour_palette {
  int hival = 0;  // highest valid index, 0..255
  float rgb[k_palette_size][3] = {};
  uint8_t pixel[k_palette_size][3] = {};  // each channel through colour_byte
};

// How much of an Indexed space's table the file gives. A fill paints what there is whatever
// the state; an image is not drawn from a table that is missing, and a page is not judged on
// one that is short or came out of damaged data.
enum class lookup_state : uint8_t {
  whole,
  damaged,  // shorter than its entries, or its stream's filters reported damage
  missing,  // no base space, entry count or table that can be read
};

// A palette is shared by the current colour space and the saved graphics states that hold the
// same space, so q and Q copy a pointer rather than the table.
struct colour_space {
  colour_kind kind = colour_kind::gray;
  int ncomp = 1;  // components a colour in this space takes
  std::shared_ptr<const colour_palette> palette;  // indexed only; null paints black
  lookup_state lookup = lookup_state::whole;      // indexed only
};

colour_space colour_space_device(colour_kind kind);

// The space a colour space value stands for: a name, an array, or a reference to either, as
// it stands in a resource dictionary or in an image's dictionary (device names with their
// inline-image abbreviations /G, /RGB, /CMYK and the family /I included). A name that is no
// device space is looked up in the /ColorSpace dictionary of the resources `names` when they
// are given (an inline image's /CS /CS0); what cannot be read resolves to unknown. doc may
// be null.
colour_space colour_space_read(const pdf_doc *doc, const res_span &v, const uint8_t *names,
                               int32_t names_len);

// The space a cs or CS operand names: a device space by its name or abbreviation, /Pattern,
// or an entry of the resources' /ColorSpace dictionary, read by colour_space_read. What
// cannot be read resolves to unknown. doc and res may be null.
colour_space colour_space_named(const pdf_doc *doc, const uint8_t *res, int32_t res_len,
                                const char *name);

// The colour of the components v[0..ncomp-1] in a space of kind gray, rgb, cmyk, lab
// (L in 0..100) or tint; black in any other kind.
color colour_of_components(colour_kind kind, int ncomp, const double *v);

// The colour a space starts with when cs or CS selects it: black in every kind, index 0 for
// an Indexed space.
color colour_initial(const colour_space &cs);

// The colour given by the n operands ops[0..n-1] (top of the stack last) in space cs. False
// when there are too few operands, and the colour is to stay as it was. A name on top of the
// stack names a pattern, painted black.
bool colour_from_operands(const colour_space &cs, const token *ops, int n, color *out);
