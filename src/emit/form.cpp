// Pruning the field tree to the kept pages. A field stays with its widgets: a widget on a
// removed page goes, and so does a field that had widgets and kept none. A field with no
// widget at all (a hidden value, a signature not yet placed) belongs to no page and stays.
#include "emit/form.h"

#include <cstdint>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "emit/dict_rewrite.h"
#include "pdfcore/syntax.h"
#include "pdfcore/values.h"

namespace {

// Field trees nested deeper than this are not followed: what lies below is left out.
constexpr int k_max_field_depth = 64;

enum class field_fate { kept, dropped, left_out };

struct form_walk {
  const pdf_doc &doc;
  const kept_pages_map &map;
  copy_edits &edits;
  std::unordered_set<int32_t> visited;  // fields met, so that a loop or a shared kid ends
  std::unordered_set<int32_t> kept;
};

// An array value, its references followed; false when there is none.
bool array_value(const pdf_doc &doc, const uint8_t *t, int32_t v, int32_t n, res_span *out) {
  if (v < 0 || !res_deref(&doc, res_span{t, v, n}, out)) return false;
  const int32_t p = skip_blank(out->data, out->pos, out->end);
  return p < out->end && out->data[p] == '[';
}

// A widget is an annotation: a page lists it, or it says so itself (a field merged with its
// only widget says both what it is as a field and as an annotation).
bool is_widget(const form_walk &w, int32_t num, const uint8_t *t, int32_t n) {
  if (w.map.annot_page.count(num)) return true;
  const int32_t st = dict_key(t, n, "Subtype");
  return st >= 0 && value_is_name(res_span{t, st, n}, "Widget");
}

// A widget stays unless it sits on a removed page: the page whose /Annots lists it, else the
// one its /P names. A widget on no page of the document is nobody's to remove.
bool widget_kept(const form_walk &w, int32_t num, const uint8_t *t, int32_t n) {
  int32_t page = -1;
  const auto listed = w.map.annot_page.find(num);
  if (listed != w.map.annot_page.end()) {
    page = listed->second;
  } else {
    const int32_t p = dict_key(t, n, "P");
    if (p >= 0) page = w.map.index_of_page(value_ref(res_span{t, p, n}));
  }
  return page < 0 || w.map.page_kept(page);
}

field_fate walk_field(form_walk &w, int32_t num, int depth);

// What became of a field's kids.
struct kids_walked {
  std::string pruned = "[";  // the new /Kids array
  int listed = 0;            // kids written in the input
  int carried = 0;           // kids the new array holds
  int kept = 0;              // kids followed that stay
  int lost = 0;              // kids followed that go
};

kids_walked walk_kids(form_walk &w, const res_span &kids, int depth) {
  kids_walked k;
  array_each(kids.data, kids.pos, kids.end, [&](int32_t item) {
    ++k.listed;
    // A kid written in place is no annotation a page lists, and has no fate of its own: it
    // is carried as it stands while its parent stays.
    bool carry = kids.data[item] == '<';
    const int32_t kid = value_ref(res_span{kids.data, item, kids.end});
    if (!carry && kid > 0 && depth + 1 < k_max_field_depth && w.visited.insert(kid).second) {
      const field_fate fate = walk_field(w, kid, depth + 1);
      k.kept += fate == field_fate::kept;
      k.lost += fate == field_fate::dropped;
      carry = fate == field_fate::kept;
    }
    if (!carry) return true;
    ++k.carried;
    if (k.pruned.size() > 1) k.pruned += ' ';
    k.pruned += value_text(res_span{kids.data, item, kids.end});
    return true;
  });
  k.pruned += ']';
  return k;
}

field_fate walk_field(form_walk &w, int32_t num, int depth) {
  const std::string_view text = object_value_text(w.doc, num);
  const uint8_t *t = reinterpret_cast<const uint8_t *>(text.data());
  const int32_t n = static_cast<int32_t>(text.size());
  if (n < 2 || t[0] != '<' || t[1] != '<' || num == w.doc.root || dict_is_document_node(text))
    return field_fate::left_out;
  if (is_widget(w, num, t, n)) {
    if (widget_kept(w, num, t, n)) {
      w.kept.insert(num);
      return field_fate::kept;
    }
    w.edits.dropped.insert(num);
    return field_fate::dropped;
  }
  res_span list;
  kids_walked kids;
  if (array_value(w.doc, t, dict_key(t, n, "Kids"), n, &list)) kids = walk_kids(w, list, depth);
  if (kids.kept == 0 && kids.lost > 0) {
    w.edits.dropped.insert(num);
    return field_fate::dropped;
  }
  if (kids.carried < kids.listed)
    w.edits.replaced[num] = dict_rewrite(text, {{"Kids", kids.pruned}});
  w.kept.insert(num);
  return field_fate::kept;
}

// The fields the form lists at its top, those that stay, as the text of a new /Fields array.
std::string walk_fields(form_walk &w, const res_span &fields) {
  std::string pruned = "[";
  array_each(fields.data, fields.pos, fields.end, [&](int32_t item) {
    const int32_t num = value_ref(res_span{fields.data, item, fields.end});
    const bool in_place = fields.data[item] == '<';
    if (!in_place && (num <= 0 || !w.visited.insert(num).second)) return true;
    if (!in_place && walk_field(w, num, 0) != field_fate::kept) return true;
    if (pruned.size() > 1) pruned += ' ';
    pruned += value_text(res_span{fields.data, item, fields.end});
    return true;
  });
  return pruned + "]";
}

// The calculation order, with the fields that did not stay taken out.
std::string prune_order(const form_walk &w, const res_span &order) {
  std::string pruned = "[";
  array_each(order.data, order.pos, order.end, [&](int32_t item) {
    if (!w.kept.count(value_ref(res_span{order.data, item, order.end}))) return true;
    if (pruned.size() > 1) pruned += ' ';
    pruned += value_text(res_span{order.data, item, order.end});
    return true;
  });
  return pruned + "]";
}

}  // namespace

std::string prune_form(const pdf_doc &doc, const kept_pages_map &map, copy_edits &edits) {
  const std::string_view catalog = object_value_text(doc, doc.root);
  const uint8_t *c = reinterpret_cast<const uint8_t *>(catalog.data());
  const int32_t cn = static_cast<int32_t>(catalog.size());
  const int32_t at = dict_key(c, cn, "AcroForm");
  res_span form;
  if (at < 0 || !res_deref(&doc, res_span{c, at, cn}, &form)) return "";
  const int32_t open = skip_blank(form.data, form.pos, form.end);
  if (open + 1 >= form.end || form.data[open] != '<' || form.data[open + 1] != '<') return "";
  const std::string_view text = value_text(res_span{form.data, open, form.end});
  const uint8_t *t = reinterpret_cast<const uint8_t *>(text.data());
  const int32_t n = static_cast<int32_t>(text.size());

  form_walk w{doc, map, edits, {}, {}};
  std::vector<dict_change> changes;
  res_span list;
  if (array_value(doc, t, dict_key(t, n, "Fields"), n, &list))
    changes.push_back({"Fields", walk_fields(w, list)});
  if (array_value(doc, t, dict_key(t, n, "CO"), n, &list))
    changes.push_back({"CO", prune_order(w, list)});
  return changes.empty() ? std::string(text) : dict_rewrite(text, changes);
}
