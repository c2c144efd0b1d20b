// Finding the annotations that draw on a page: /Annots at the page's top level, each
// annotation inline or by reference, read with the reader's syntax views like every other
// dictionary. An annotation without a usable normal appearance still shows when a viewer
// draws it from its own keys, so those keys are read here for the renderer.
#include "pdfcore/annots.h"

#include <cmath>
#include <cstring>
#include <string>

#include "pdfcore/syntax.h"
#include "pdfcore/values.h"

namespace {

// The numbers one annotation's geometry may hold in all: far more than any drawn shape needs,
// few enough that a hostile /InkList cannot make a page's reading grow without end.
constexpr size_t k_max_numbers = size_t{1} << 16;
// Form fields inherit their value through /Parent; a loop in the chain ends here.
constexpr int k_max_parent_depth = 32;

constexpr int k_flag_hidden = 2;
constexpr int k_flag_no_view = 32;

bool is_dict_at(const res_span &v) {
  return v.data && v.pos >= 0 && v.pos + 1 < v.end && v.data[v.pos] == '<' &&
         v.data[v.pos + 1] == '<';
}

bool is_array_at(const res_span &v) {
  return v.data && v.pos >= 0 && v.pos < v.end && v.data[v.pos] == '[';
}

// The value of /key in the dictionary v, references followed; false when there is none.
bool key_value(const pdf_doc &doc, const res_span &dict, const char *key, res_span *out,
               const pdf_obj **obj = nullptr) {
  const int32_t v = dict_value(dict.data, dict.pos, dict.end, key);
  return v >= 0 && res_deref(&doc, res_span{dict.data, v, dict.end}, out, obj);
}

bool key_number(const pdf_doc &doc, const res_span &dict, const char *key, double *out) {
  res_span v;
  return key_value(doc, dict, key, &v) && value_number(v, out) && std::isfinite(*out);
}

// The state an annotation's /AS selects, decoded; empty when it names none.
std::string selected_state(const res_span &annot) {
  std::string state;
  const int32_t as = dict_value(annot.data, annot.pos, annot.end, "AS");
  if (as >= 0 && annot.data[as] == '/')
    decode_name(annot.data, as, annot.end, [&](uint8_t c) {
      state.push_back(static_cast<char>(c));
      return state.size() < 127;
    });
  return state;
}

bool subtype_is(const res_span &annot, const char *name) {
  return value_is_name(
      res_span{annot.data, dict_value(annot.data, annot.pos, annot.end, "Subtype"), annot.end},
      name);
}

// Hidden and NoView annotations, links and pop-up notes never show.
bool never_shows(const res_span &annot) {
  if (subtype_is(annot, "Link") || subtype_is(annot, "Popup")) return true;
  const int32_t f = dict_value(annot.data, annot.pos, annot.end, "F");
  if (f < 0 || !is_digit(annot.data[f])) return false;
  int32_t q = f;
  const int32_t flags = parse_int_at(annot.data, annot.end, &q);
  return flags > 0 && (flags & (k_flag_hidden | k_flag_no_view));
}

void read_rect(const res_span &annot, double rect[4]) {
  const int32_t r = dict_value(annot.data, annot.pos, annot.end, "Rect");
  if (r < 0 || annot.data[r] != '[') return;
  for (int i = 0; i < 4; i++) {
    const int32_t item = array_item(annot.data, r, annot.end, i);
    double v = 0;
    rect[i] = item >= 0 && value_number(res_span{annot.data, item, annot.end}, &v) &&
                      std::isfinite(v)
                  ? v
                  : 0.0;
  }
}

// The appearance stream among a dictionary of appearance states: the one /AS names, or the
// first that is a stream when there is no /AS.
int32_t state_stream(const pdf_doc &doc, const res_span &states, const std::string &state) {
  int32_t found = 0;
  dict_entries(states.data, states.pos + 2, states.end, [&](int32_t k, int32_t v) {
    if (!state.empty() && !is_name_at(states.data, k, states.end, state.c_str())) return true;
    const pdf_obj *o = obj_find(doc.objs, value_ref(res_span{states.data, v, states.end}));
    if (o && o->is_stream) found = o->num;
    return found == 0;
  });
  return found;
}

// The object number of the annotation's normal appearance form, or 0 when it has none.
int32_t normal_appearance(const pdf_doc &doc, const res_span &annot) {
  res_span ap, normal;
  const pdf_obj *o = nullptr;
  if (!key_value(doc, annot, "AP", &ap) || !is_dict_at(ap)) return 0;
  if (!key_value(doc, ap, "N", &normal, &o)) return 0;
  if (o && o->is_stream) return o->num;
  if (!is_dict_at(normal)) return 0;
  return state_stream(doc, normal, selected_state(annot));
}

// The subtypes a viewer draws from their keys, and how this system shows each.
struct drawn_subtype {
  const char *name;
  annot_kind kind;
  annot_shape shape;
};
constexpr drawn_subtype k_drawn_subtypes[] = {
    {"Square", annot_kind::drawn, annot_shape::square},
    {"Circle", annot_kind::drawn, annot_shape::circle},
    {"Line", annot_kind::drawn, annot_shape::line},
    {"Polygon", annot_kind::drawn, annot_shape::polygon},
    {"PolyLine", annot_kind::drawn, annot_shape::polyline},
    {"Ink", annot_kind::drawn, annot_shape::ink},
    {"Highlight", annot_kind::drawn, annot_shape::highlight},
    {"Underline", annot_kind::drawn, annot_shape::underline},
    {"Squiggly", annot_kind::drawn, annot_shape::squiggly},
    {"StrikeOut", annot_kind::drawn, annot_shape::strikeout},
    {"FreeText", annot_kind::drawn, annot_shape::freetext},
    {"Caret", annot_kind::marks, annot_shape::none},
    {"Stamp", annot_kind::marks, annot_shape::none},
    {"FileAttachment", annot_kind::marks, annot_shape::none},
    // Notes and sounds show as an icon where they sit, drawn by the viewer when the file
    // brings no appearance.
    {"Text", annot_kind::marks, annot_shape::none},
    {"Sound", annot_kind::marks, annot_shape::none},
};

const drawn_subtype *drawn_subtype_of(const res_span &annot) {
  for (const drawn_subtype &s : k_drawn_subtypes)
    if (subtype_is(annot, s.name)) return &s;
  return nullptr;
}

// /C or /IC: false when the key is absent or its array has a length no colour has.
bool read_colour(const pdf_doc &doc, const res_span &annot, const char *key, annot_colour *out) {
  res_span a;
  if (!key_value(doc, annot, key, &a) || !is_array_at(a)) return false;
  const int n = array_count(a.data, a.pos, a.end);
  if (n != 0 && n != 1 && n != 3 && n != 4) return false;
  out->n = n;
  for (int i = 0; i < n; ++i) {
    const int32_t item = array_item(a.data, a.pos, a.end, i);
    double v = 0;
    if (item < 0 || !value_number(res_span{a.data, item, a.end}, &v) || !std::isfinite(v))
      v = 0;
    out->v[i] = std::fmin(1.0, std::fmax(0.0, v));
  }
  return true;
}

// The border width: /BS /W, else the third number of /Border, else 1.
double border_width(const pdf_doc &doc, const res_span &annot) {
  double w = 1;
  res_span bs, border;
  if (key_value(doc, annot, "BS", &bs) && is_dict_at(bs) && key_number(doc, bs, "W", &w))
    return std::fmax(0.0, w);
  if (key_value(doc, annot, "Border", &border) && is_array_at(border)) {
    const int32_t item = array_item(border.data, border.pos, border.end, 2);
    if (item >= 0 && value_number(res_span{border.data, item, border.end}, &w) &&
        std::isfinite(w))
      return std::fmax(0.0, w);
  }
  return 1;
}

// The numbers of the array v, appended to out while the annotation's allowance lasts.
void append_numbers(const res_span &v, std::vector<double> &out, size_t &allowance) {
  array_each(v.data, v.pos, v.end, [&](int32_t item) {
    if (allowance == 0) return false;
    double x = 0;
    if (!value_number(res_span{v.data, item, v.end}, &x) || !std::isfinite(x)) x = 0;
    out.push_back(x);
    --allowance;
    return true;
  });
  if (out.size() % 2) out.pop_back();
}

// The key holding a shape's points; null for the shapes drawn on their /Rect.
const char *points_key(annot_shape shape) {
  switch (shape) {
    case annot_shape::line:
      return "L";
    case annot_shape::polygon:
    case annot_shape::polyline:
      return "Vertices";
    case annot_shape::ink:
      return "InkList";
    case annot_shape::highlight:
    case annot_shape::underline:
    case annot_shape::squiggly:
    case annot_shape::strikeout:
      return "QuadPoints";
    default:
      return nullptr;
  }
}

// The point lists a shape is drawn along (see annot_shape).
void read_points(const pdf_doc &doc, const res_span &annot, annot_shape shape,
                 std::vector<std::vector<double>> &points) {
  size_t allowance = k_max_numbers;
  res_span v;
  const char *key = points_key(shape);
  if (!key || !key_value(doc, annot, key, &v) || !is_array_at(v)) return;
  if (shape == annot_shape::ink) {
    array_each(v.data, v.pos, v.end, [&](int32_t item) {
      res_span stroke;
      if (res_deref(&doc, res_span{v.data, item, v.end}, &stroke) && is_array_at(stroke)) {
        points.emplace_back();
        append_numbers(stroke, points.back(), allowance);
      }
      return allowance > 0;
    });
    return;
  }
  std::vector<double> all;
  append_numbers(v, all, allowance);
  const bool quads = shape == annot_shape::highlight || shape == annot_shape::underline ||
                     shape == annot_shape::squiggly || shape == annot_shape::strikeout;
  if (!quads) {
    points.push_back(std::move(all));
    return;
  }
  for (size_t i = 0; i + 8 <= all.size(); i += 8)
    points.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(i),
                        all.begin() + static_cast<std::ptrdiff_t>(i + 8));
}

void read_drawn_keys(const pdf_doc &doc, const res_span &annot, annot_appearance *out) {
  out->has_colour = read_colour(doc, annot, "C", &out->colour);
  out->has_interior = read_colour(doc, annot, "IC", &out->interior);
  out->border = border_width(doc, annot);
  double ca = 1;
  if (key_number(doc, annot, "CA", &ca)) out->opacity = std::fmin(1.0, std::fmax(0.0, ca));
  read_points(doc, annot, out->shape, out->points);
}

// True when the value at v is the keyword `word` (true, null).
bool value_is_word(const res_span &v, const char *word) {
  const int32_t n = static_cast<int32_t>(std::strlen(word));
  return v.end - v.pos >= n && std::memcmp(v.data + v.pos, word, static_cast<size_t>(n)) == 0 &&
         value_end(v.data, v.pos, v.end) == v.pos + n;
}

// True when the value at v shows something in a field: a string that is not empty, a choice
// other than /Off, a list with an item.
bool value_shows(const res_span &v) {
  if (!v.data || v.pos < 0 || v.pos >= v.end) return false;
  const uint8_t c = v.data[v.pos];
  if (c == '(') return v.pos + 1 < v.end && v.data[v.pos + 1] != ')';
  if (c == '<' && !is_dict_at(v)) {
    const int32_t first = skip_blank(v.data, v.pos + 1, v.end);
    return first < v.end && v.data[first] != '>';
  }
  if (c == '/') return !value_is_name(v, "Off");
  if (c == '[') return array_count(v.data, v.pos, v.end) > 0;
  return !value_is_word(v, "null");
}

// The field value of a widget: its own /V, else the nearest parent field's.
bool field_value_shows(const pdf_doc &doc, const res_span &widget) {
  res_span node = widget;
  for (int depth = 0; depth < k_max_parent_depth; ++depth) {
    res_span v, parent;
    if (key_value(doc, node, "V", &v)) return value_shows(v);
    if (!key_value(doc, node, "Parent", &parent) || !is_dict_at(parent)) return false;
    node = parent;
  }
  return false;
}

// A widget's own frame: /MK gives the background or border colour viewers paint around it.
bool widget_frame_shows(const pdf_doc &doc, const res_span &widget) {
  res_span mk;
  if (!key_value(doc, widget, "MK", &mk) || !is_dict_at(mk)) return false;
  annot_colour c;
  return (read_colour(doc, mk, "BG", &c) && c.n > 0) || (read_colour(doc, mk, "BC", &c) && c.n > 0);
}

// Decides whether one annotation dictionary shows, and how.
bool annot_shows(const pdf_doc &doc, const res_span &annot, annot_appearance *out) {
  if (!is_dict_at(annot) || never_shows(annot)) return false;
  read_rect(annot, out->rect);
  out->stream_num = normal_appearance(doc, annot);
  if (out->stream_num != 0) {
    out->kind = annot_kind::appearance;
    return true;
  }
  if (const drawn_subtype *s = drawn_subtype_of(annot)) {
    out->kind = s->kind;
    out->shape = s->shape;
    if (s->kind == annot_kind::drawn) read_drawn_keys(doc, annot, out);
    return true;
  }
  // A form field without an appearance of its own is drawn by viewers from its value and its
  // frame colours, whether or not the form asks for appearances to be made.
  if (subtype_is(annot, "Widget") &&
      (field_value_shows(doc, annot) || widget_frame_shows(doc, annot))) {
    out->kind = annot_kind::marks;
    return true;
  }
  return false;
}

}  // namespace

std::vector<annot_appearance> page_visible_annotations(const pdf_doc &doc, const pdf_obj &page) {
  std::vector<annot_appearance> found;
  const uint8_t *t;
  int32_t n;
  if (!obj_dict_text(doc.data.get(), doc.len, page, &t, &n)) return found;
  res_span annots;
  if (!key_value(doc, res_span{t, 0, n}, "Annots", &annots) || annots.data[annots.pos] != '[')
    return found;
  array_each(annots.data, annots.pos, annots.end, [&](int32_t item) {
    res_span annot;
    annot_appearance a;
    if (res_deref(&doc, res_span{annots.data, item, annots.end}, &annot) &&
        annot_shows(doc, annot, &a))
      found.push_back(std::move(a));
    return true;
  });
  return found;
}
