// Finding the annotations that draw on a page: /Annots at the page's top level, each
// annotation inline or by reference, read with the reader's syntax views like every other
// dictionary.
#include "pdfcore/annots.h"

#include <string>

#include "pdfcore/syntax.h"
#include "pdfcore/values.h"

namespace {

bool is_dict_at(const res_span &v) {
  return v.data && v.pos >= 0 && v.pos + 1 < v.end && v.data[v.pos] == '<' &&
         v.data[v.pos + 1] == '<';
}

// The value of /key in the dictionary v, references followed; false when there is none.
bool key_value(const pdf_doc &doc, const res_span &dict, const char *key, res_span *out,
               const pdf_obj **obj = nullptr) {
  const int32_t v = dict_value(dict.data, dict.pos, dict.end, key);
  return v >= 0 && res_deref(&doc, res_span{dict.data, v, dict.end}, out, obj);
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

// Hidden annotations, links and pop-up notes never show.
bool never_shows(const res_span &annot) {
  const res_span subtype{annot.data, dict_value(annot.data, annot.pos, annot.end, "Subtype"),
                         annot.end};
  if (value_is_name(subtype, "Link") || value_is_name(subtype, "Popup")) return true;
  const int32_t f = dict_value(annot.data, annot.pos, annot.end, "F");
  if (f < 0 || !is_digit(annot.data[f])) return false;
  int32_t q = f;
  const int32_t flags = parse_int_at(annot.data, annot.end, &q);
  return flags > 0 && (flags & 2);  // Hidden
}

void read_rect(const res_span &annot, double rect[4]) {
  const int32_t r = dict_value(annot.data, annot.pos, annot.end, "Rect");
  if (r < 0 || annot.data[r] != '[') return;
  for (int i = 0; i < 4; i++) {
    const int32_t item = array_item(annot.data, r, annot.end, i);
    double v = 0;
    rect[i] = item >= 0 && value_number(res_span{annot.data, item, annot.end}, &v) ? v : 0.0;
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

// Decides whether one annotation dictionary shows, and where.
bool annot_shows(const pdf_doc &doc, const res_span &annot, annot_appearance *out) {
  if (!is_dict_at(annot) || never_shows(annot)) return false;
  read_rect(annot, out->rect);
  const std::string state = selected_state(annot);
  res_span ap, normal;
  const pdf_obj *o = nullptr;
  if (!key_value(doc, annot, "AP", &ap) || !is_dict_at(ap)) return false;
  if (!key_value(doc, ap, "N", &normal, &o)) return false;
  if (o && o->is_stream) {
    out->stream_num = o->num;
    return true;
  }
  if (!is_dict_at(normal)) return false;
  out->stream_num = state_stream(doc, normal, state);
  return out->stream_num != 0;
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
      found.push_back(a);
    return true;
  });
  return found;
}
