// Values as byte ranges: an object's value and references followed to what they name. No
// object tree is built; each answer is a position in the file or in an unpacked object stream.

#include "pdfcore/values.h"

#include "pdfcore/syntax.h"

namespace {

// The value of a dictionary or array object sits in the file after "num gen obj".
int32_t value_after_obj_kw(const uint8_t *data, int32_t end, int32_t head) {
  int32_t k = find_kw(data, end, head, "obj");
  return k < 0 ? -1 : skip_blank(data, k + 3, end);
}

}  // namespace

bool obj_value(const pdf_doc &doc, const pdf_obj &obj, res_span *out) {
  const uint8_t *text = nullptr;
  int32_t text_len = 0;
  if (obj_dict_text(doc.data.get(), doc.len, obj, &text, &text_len) && text && text_len > 0) {
    int32_t p = skip_blank(text, 0, text_len);
    if (p >= text_len) return false;
    *out = res_span{text, p, text_len};
    return true;
  }
  if (obj.head < 0 || obj.head >= doc.len || !doc.data) return false;
  int32_t end = obj.endobj >= 0 && obj.endobj <= doc.len ? obj.endobj : doc.len;
  int32_t p = value_after_obj_kw(doc.data.get(), end, obj.head);
  if (p < 0 || p >= end) return false;
  *out = res_span{doc.data.get(), p, end};
  return true;
}

bool res_deref(const pdf_doc *doc, res_span v, res_span *out, const pdf_obj **obj) {
  if (obj) *obj = nullptr;
  // A chain of references longer than this is taken for a loop.
  for (int hop = 0; hop < 8; hop++) {
    int32_t p = skip_blank(v.data, v.pos, v.end);
    if (!v.data || p >= v.end) return false;
    int32_t e = is_digit(v.data[p]) ? value_end(v.data, p, v.end) : p;
    if (e <= p || v.data[e - 1] != 'R') {
      *out = res_span{v.data, p, v.end};
      return true;
    }
    int32_t q = p;
    int32_t num = parse_int_at(v.data, v.end, &q);
    if (!doc || num <= 0) return false;
    const pdf_obj *o = obj_find(doc->objs, num);
    if (!o || !obj_value(*doc, *o, &v)) return false;
    if (obj) *obj = o;
  }
  return false;
}

