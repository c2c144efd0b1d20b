// The annotations of a page that show on it: those with a normal appearance, and those a viewer
// draws from their own keys when they have none (shapes, text markup, notes and stamps, form
// fields with a value or a frame colour). Hidden and NoView
// annotations, links and pop-up notes never show. Drawing them is the renderer's and the
// writer's business; this file only reads what they need.
#pragma once

#include <cstdint>
#include <vector>

#include "pdfcore/document.h"
#include "pdfcore/objects.h"

// How an annotation shows.
enum class annot_kind {
  appearance,  // its normal appearance form
  drawn,       // a shape or a markup drawn from its own keys (annot_shape)
  marks,       // drawn from its keys in a way this system does not draw; it only marks the page
};

// The annotations drawn from their own keys.
enum class annot_shape {
  none,
  square,
  circle,
  line,       // points: one list, the two ends of /L
  polygon,    // points: one list, /Vertices, closed
  polyline,   // points: one list, /Vertices, open
  ink,        // points: one list per stroke of /InkList
  highlight,  // points: one list per quadrilateral of /QuadPoints, four corners each
  underline,
  squiggly,
  strikeout,
  freetext,  // its /Rect, bordered
};

// A colour as an annotation writes it: 0 numbers (transparent, nothing drawn), 1 (gray),
// 3 (RGB) or 4 (CMYK), each within 0..1. An array of any other length is taken as absent.
struct annot_colour {
  int n = 0;
  double v[4] = {0, 0, 0, 0};
};

struct annot_appearance {
  annot_kind kind = annot_kind::appearance;
  int32_t stream_num = 0;  // the appearance form's object number, for kind appearance
  double rect[4] = {0, 0, 0, 0};
  // What kind drawn is drawn from.
  annot_shape shape = annot_shape::none;
  annot_colour colour;         // /C: the border, line or markup colour
  annot_colour interior;       // /IC: the fill of squares, circles and polygons
  bool has_colour = false;     // /C given (a FreeText's /C is its background)
  bool has_interior = false;   // /IC given
  double border = 1;           // /BS /W, else /Border's third number
  double opacity = 1;          // /CA
  std::vector<std::vector<double>> points;  // x, y pairs, as the shape says
};

// Every annotation that shows on the page, in the order of its /Annots.
std::vector<annot_appearance> page_visible_annotations(const pdf_doc &doc, const pdf_obj &page);
