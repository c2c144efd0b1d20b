// Drawing annotations over a rendered page. An appearance form runs through the interpreter
// like a form the page itself drew; the shapes drawn from keys go straight to the fill and
// stroke rasterizers, in the annotation's /C colour and border width, as viewers make them.
#include "render/content/annotation_draw.h"

#include <cmath>
#include <cstring>
#include <string>

#include "render/content/colour.h"
#include "render/content/interp.h"
#include "render/raster/fill.h"
#include "render/raster/path.h"
#include "render/raster/stroke.h"

namespace {

// Reads the first `count` items of the array opening at p, each a finite number. False when
// the array holds fewer.
bool read_numbers(const uint8_t *t, int32_t p, int32_t n, double *v, int count) {
  for (int i = 0; i < count; ++i) {
    const int32_t item = array_item(t, p, n, i);
    if (item < 0 || !value_number(res_span{t, item, n}, &v[i]) || !std::isfinite(v[i]))
      return false;
  }
  return true;
}

bool finite_matrix(const matrix &m) {
  return std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) && std::isfinite(m.d) &&
         std::isfinite(m.e) && std::isfinite(m.f);
}

struct rgb {
  double r = 0, g = 0, b = 0;
};

// Gray, RGB or CMYK by the count of numbers; any other count is black.
rgb rgb_of(const annot_colour &c) {
  rgb out;
  if (c.n != 1 && c.n != 3 && c.n != 4) return out;
  const colour_kind kind =
      c.n == 1 ? colour_kind::gray : c.n == 3 ? colour_kind::rgb : colour_kind::cmyk;
  const color col = colour_of_components(kind, c.n, c.v);
  color_get(&col, &out.r, &out.g, &out.b);
  return out;
}

// The colour lines and markup are drawn in: /C, black when it is absent; none when /C is
// the empty (transparent) array.
bool line_colour(const annot_appearance &a, rgb *out) {
  if (!a.has_colour) return true;
  if (a.colour.n == 0) return false;
  *out = rgb_of(a.colour);
  return true;
}

// The page's user space as the rasterizers take it, with the pieces one shape is drawn with.
struct annot_painter {
  raster &r;
  const matrix &ctm;
  path p;

  void stroke(const rgb &c, double width, double opacity) {
    const double saved = r.line_width;
    r.line_width = width;
    raster_stroke(&r, &p, &ctm, c.r, c.g, c.b, opacity);
    r.line_width = saved;
  }
  void fill(const rgb &c, double opacity) { raster_fill(&r, &p, &ctm, 1, c.r, c.g, c.b, opacity); }
  void polyline(const std::vector<double> &pts, bool closed) {
    for (size_t i = 0; i + 1 < pts.size(); i += 2) {
      if (i == 0)
        path_move(&p, pts[i], pts[i + 1]);
      else
        path_line(&p, pts[i], pts[i + 1]);
    }
    if (closed) path_close(&p);
  }
  void reset() { path_reset(&p); }
};

// The rectangle, normalised and drawn inside by half the border, as the border is stroked
// along its middle; a border wider than the rectangle meets in its middle. False when the
// rectangle is empty.
bool inner_rect(const annot_appearance &a, double half, double box[4]) {
  const double x0 = std::fmin(a.rect[0], a.rect[2]), x1 = std::fmax(a.rect[0], a.rect[2]);
  const double y0 = std::fmin(a.rect[1], a.rect[3]), y1 = std::fmax(a.rect[1], a.rect[3]);
  if (!(x1 > x0) || !(y1 > y0)) return false;
  half = std::fmin(half, std::fmin(x1 - x0, y1 - y0) / 2);
  box[0] = x0 + half;
  box[1] = y0 + half;
  box[2] = x1 - half;
  box[3] = y1 - half;
  return true;
}

void ellipse(path *p, const double box[4]) {
  // Four cubic arcs; 0.5523 is the control distance that keeps a quarter circle round.
  const double k = 0.5523;
  const double cx = (box[0] + box[2]) / 2, cy = (box[1] + box[3]) / 2;
  const double rx = (box[2] - box[0]) / 2, ry = (box[3] - box[1]) / 2;
  path_move(p, cx + rx, cy);
  path_cubic(p, cx + rx, cy + k * ry, cx + k * rx, cy + ry, cx, cy + ry);
  path_cubic(p, cx - k * rx, cy + ry, cx - rx, cy + k * ry, cx - rx, cy);
  path_cubic(p, cx - rx, cy - k * ry, cx - k * rx, cy - ry, cx, cy - ry);
  path_cubic(p, cx + k * rx, cy - ry, cx + rx, cy - k * ry, cx + rx, cy);
  path_close(p);
}

// Squares, circles and polygons: the interior in /IC, then the border in /C.
void draw_closed_shape(annot_painter &pt, const annot_appearance &a) {
  double box[4];
  if (a.shape == annot_shape::polygon) {
    if (a.points.empty()) return;
    pt.polyline(a.points[0], true);
  } else if (!inner_rect(a, a.border / 2, box)) {
    return;
  } else if (a.shape == annot_shape::circle) {
    ellipse(&pt.p, box);
  } else {
    path_rect(&pt.p, box[0], box[1], box[2] - box[0], box[3] - box[1]);
  }
  if (a.has_interior && a.interior.n > 0) pt.fill(rgb_of(a.interior), a.opacity);
  rgb c;
  if (a.border > 0 && line_colour(a, &c)) pt.stroke(c, a.border, a.opacity);
  pt.reset();
}

// Lines, polylines and ink: strokes along their points in /C.
void draw_strokes(annot_painter &pt, const annot_appearance &a) {
  rgb c;
  if (!(a.border > 0) || !line_colour(a, &c)) return;
  for (const std::vector<double> &pts : a.points) {
    pt.polyline(pts, false);
    pt.stroke(c, a.border, a.opacity);
    pt.reset();
  }
}

// A zigzag along the foot of one quadrilateral, its teeth an eighth of the line's height.
void draw_squiggle(annot_painter &pt, const std::vector<double> &q, double height, const rgb &c,
                   double opacity) {
  const double llx = q[4], lly = q[5], lrx = q[6], lry = q[7];
  const double len = std::hypot(lrx - llx, lry - lly);
  if (!(height > 0) || !(len > 0)) return;
  // The unit vector from the foot towards the top, for the teeth.
  const double ux = (q[0] - llx) / height, uy = (q[1] - lly) / height;
  const double tooth = height / 8;
  const int steps = static_cast<int>(std::fmin(std::fmax(len / (height / 4), 1.0), 512.0));
  std::vector<double> pts;
  for (int i = 0; i <= steps; ++i) {
    const double t = static_cast<double>(i) / steps, lift = i % 2 ? tooth : 0.0;
    pts.push_back(llx + t * (lrx - llx) + ux * lift);
    pts.push_back(lly + t * (lry - lly) + uy * lift);
  }
  pt.polyline(pts, false);
  pt.stroke(c, std::fmax(height / 20, 0.5), opacity);
}

// Text markup over the quadrilaterals of /QuadPoints, whose corners are written upper left,
// upper right, lower left, lower right: highlights fill them, the others draw a line along
// their foot (a zigzag for squiggly) or through their middle.
void draw_markup(annot_painter &pt, const annot_appearance &a) {
  rgb c;
  if (!line_colour(a, &c)) return;
  for (const std::vector<double> &q : a.points) {
    if (q.size() < 8) continue;
    const double ulx = q[0], uly = q[1], urx = q[2], ury = q[3];
    const double llx = q[4], lly = q[5], lrx = q[6], lry = q[7];
    const double height = std::hypot(ulx - llx, uly - lly);
    const double width = std::fmax(height / 14, 0.5);
    // An underline sits one line width above the foot, towards the top of the text.
    const double lift_x = height > 0 ? (ulx - llx) / height * width : 0.0;
    const double lift_y = height > 0 ? (uly - lly) / height * width : width;
    if (a.shape == annot_shape::highlight) {
      pt.polyline({ulx, uly, urx, ury, lrx, lry, llx, lly}, true);
      pt.fill(c, a.opacity);
    } else if (a.shape == annot_shape::strikeout) {
      pt.polyline({(ulx + llx) / 2, (uly + lly) / 2, (urx + lrx) / 2, (ury + lry) / 2}, false);
      pt.stroke(c, width, a.opacity);
    } else if (a.shape == annot_shape::underline) {
      pt.polyline({llx + lift_x, lly + lift_y, lrx + lift_x, lry + lift_y}, false);
      pt.stroke(c, width, a.opacity);
    } else {
      draw_squiggle(pt, q, height, c, a.opacity);
    }
    pt.reset();
  }
}

}  // namespace

bool appearance_placement(const pdf_doc &doc, const annot_appearance &a, matrix *fit) {
  const pdf_obj *form = obj_find(doc.objs, a.stream_num);
  const uint8_t *t;
  int32_t n;
  if (!form || !obj_dict_text(doc.data.get(), doc.len, *form, &t, &n)) return false;
  double box[4], m[6] = {1, 0, 0, 1, 0, 0};
  int32_t p = dict_key(t, n, "BBox");
  if (p < 0 || !read_numbers(t, p, n, box, 4)) return false;
  p = dict_key(t, n, "Matrix");
  if (p >= 0 && !read_numbers(t, p, n, m, 6)) {
    const double identity[6] = {1, 0, 0, 1, 0, 0};
    std::memcpy(m, identity, sizeof m);
  }
  const matrix form_matrix{m[0], m[1], m[2], m[3], m[4], m[5]};
  double lo_x = HUGE_VAL, lo_y = HUGE_VAL, hi_x = -HUGE_VAL, hi_y = -HUGE_VAL;
  for (int corner = 0; corner < 4; ++corner) {
    const double x = box[corner & 1 ? 2 : 0], y = box[corner & 2 ? 3 : 1];
    double tx, ty;
    mat_apply(form_matrix, x, y, &tx, &ty);
    lo_x = std::fmin(lo_x, tx);
    hi_x = std::fmax(hi_x, tx);
    lo_y = std::fmin(lo_y, ty);
    hi_y = std::fmax(hi_y, ty);
  }
  const double rx0 = std::fmin(a.rect[0], a.rect[2]), rx1 = std::fmax(a.rect[0], a.rect[2]);
  const double ry0 = std::fmin(a.rect[1], a.rect[3]), ry1 = std::fmax(a.rect[1], a.rect[3]);
  if (!(hi_x - lo_x > 0) || !(hi_y - lo_y > 0) || !(rx1 - rx0 > 0) || !(ry1 - ry0 > 0))
    return false;
  const double sx = (rx1 - rx0) / (hi_x - lo_x), sy = (ry1 - ry0) / (hi_y - lo_y);
  *fit = {sx, 0, 0, sy, rx0 - sx * lo_x, ry0 - sy * lo_y};
  return finite_matrix(*fit);
}

namespace {

// An appearance form runs as the page would run "/A Do" with the form as its one XObject,
// so that it is drawn with its own matrix, box, resources and the page's work budget.
void draw_appearance(const pdf_doc &doc, raster &r, const matrix &to_device,
                     const annot_appearance &a) {
  matrix fit, ctm;
  if (!appearance_placement(doc, a, &fit)) return;
  mat_mult(&ctm, &to_device, &fit);
  if (!finite_matrix(ctm)) return;
  const std::string res = "<< /XObject << /A " + std::to_string(a.stream_num) + " 0 R >> >>";
  static constexpr char k_draw[] = "/A Do";
  interp_state st;
  interp_state_setup(st, &doc, &r, reinterpret_cast<const uint8_t *>(res.data()),
                     static_cast<int32_t>(res.size()), ctm);
  interp_execute(&st, reinterpret_cast<const uint8_t *>(k_draw),
                 static_cast<int32_t>(sizeof k_draw - 1));
}

void draw_from_keys(raster &r, const matrix &to_device, const annot_appearance &a) {
  annot_painter pt{r, to_device, {}};
  switch (a.shape) {
    case annot_shape::square:
    case annot_shape::circle:
    case annot_shape::polygon:
      draw_closed_shape(pt, a);
      break;
    case annot_shape::freetext: {
      // A FreeText's /C is its background; its border is drawn in black.
      annot_appearance box = a;
      box.has_interior = a.has_colour;
      box.interior = a.colour;
      box.has_colour = false;
      draw_closed_shape(pt, box);
      break;
    }
    case annot_shape::line:
    case annot_shape::polyline:
    case annot_shape::ink:
      draw_strokes(pt, a);
      break;
    case annot_shape::highlight:
    case annot_shape::underline:
    case annot_shape::squiggly:
    case annot_shape::strikeout:
      draw_markup(pt, a);
      break;
    case annot_shape::none:
      break;
  }
}

}  // namespace

void draw_annotations(const pdf_doc &doc, const pdf_obj &page, raster &r,
                      const matrix &to_device) {
  const std::vector<annot_appearance> annots = page_visible_annotations(doc, page);
  if (annots.empty()) return;
  // Annotations are drawn over the page, not inside whatever clip its content left open.
  const clip_box clip = r.clip;
  const int clip_empty = r.clip_empty;
  r.clip = pix_box{0, 0, r.width, r.height};
  r.clip_empty = 0;
  for (const annot_appearance &a : annots) {
    if (r.halted) break;
    if (a.kind == annot_kind::appearance)
      draw_appearance(doc, r, to_device, a);
    else if (a.kind == annot_kind::drawn)
      draw_from_keys(r, to_device, a);
  }
  r.clip = clip;
  r.clip_empty = clip_empty;
}
