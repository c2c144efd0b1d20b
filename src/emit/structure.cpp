// Pruning the structure tree for a document copy. Content on removed pages is gone, so the
// marked-content and object references to it go, and an element left with nothing goes too;
// an element that never had kids says something of its own and stays. Elements are walked
// from the root once each, to a bounded depth; what cannot be followed is left out.

#include "emit/structure.h"

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "emit/dict_rewrite.h"
#include "pdfcore/syntax.h"
#include "pdfcore/trees.h"
#include "pdfcore/values.h"

namespace {

// Elements nested deeper than this are carried as they are, their kids not looked at.
constexpr int k_max_structure_depth = 256;

// A page index, or this when the page a kid sits on cannot be told: such kids are kept.
constexpr int32_t k_page_unknown = -1;

// The object number of a reference written "num gen R"; 0 for anything else (a bare integer
// among an element's kids is a marked-content id, not a reference).
int32_t ref_num(const res_span &v) {
  const int32_t p = skip_blank(v.data, v.pos, v.end);
  if (p >= v.end || !is_digit(v.data[p])) return 0;
  const int32_t e = value_end(v.data, p, v.end);
  return v.data[e - 1] == 'R' ? value_ref(v) : 0;
}

// The dictionary at v, references followed, as a span that ends where it closes.
bool dict_span(const pdf_doc &doc, const res_span &v, res_span *out) {
  res_span d;
  if (!res_deref(&doc, v, &d)) return false;
  const int32_t open = skip_blank(d.data, d.pos, d.end);
  if (open + 1 >= d.end || d.data[open] != '<' || d.data[open + 1] != '<') return false;
  *out = res_span{d.data, open, value_end(d.data, open, d.end)};
  return true;
}

// The integer /key of a dictionary, references followed.
bool dict_integer(const pdf_doc &doc, const res_span &d, const char *key, int64_t *out) {
  const int32_t v = dict_value(d.data, d.pos, d.end, key);
  res_span r;
  return v >= 0 && res_deref(&doc, res_span{d.data, v, d.end}, &r) && value_integer(r, out);
}

// What became of one value of a /K: kept (as written, or as `text` when it changed) or
// taken out. Only marked content, references and elements count as kids; other values are
// neither kept nor counted.
struct kid_outcome {
  bool is_kid = false;
  bool kept = false;
  std::string text;  // "" when written as it was
};

// What became of an element.
struct element_outcome {
  bool kept = true;
  std::string text;  // the replacement dictionary, "" when unchanged
};

struct kids_outcome {
  int had = 0;
  int kept = 0;
  bool changed = false;
  std::string text;  // the new /K value when changed
};

class pruner {
 public:
  pruner(const pdf_doc &doc, const kept_pages_map &map, copy_edits &edits)
      : doc_(doc), map_(map), edits_(edits) {}

  // Marks an object as met before the walk, so that a kid naming it is kept as written.
  void hold(int32_t num) { state_[num] = state::visiting; }

  kids_outcome kids(const res_span &k, int32_t page, int depth) {
    kids_outcome out;
    const int32_t p = skip_blank(k.data, k.pos, k.end);
    if (p >= k.end) return out;
    // A /K that names an array object is read through it (and written inline if it changes);
    // one that names a dictionary is a kid itself.
    res_span list{k.data, p, k.end};
    bool array = k.data[p] == '[';
    if (!array && ref_num(k) > 0 && res_deref(&doc_, k, &list)) {
      list.pos = skip_blank(list.data, list.pos, list.end);
      array = list.pos < list.end && list.data[list.pos] == '[';
    }
    if (!array) {
      const kid_outcome o = kid(res_span{k.data, p, k.end}, page, depth);
      count(o, out);
      out.changed = o.is_kid && (!o.kept || !o.text.empty());
      if (o.kept) out.text = o.text.empty() ? std::string(value_text(res_span{k.data, p, k.end})) : o.text;
      return out;
    }
    std::string items;
    array_each(list.data, list.pos, list.end, [&](int32_t item) {
      const res_span v{list.data, item, list.end};
      const kid_outcome o = kid(v, page, depth);
      count(o, out);
      if (!o.kept || !o.text.empty()) out.changed = true;
      if (o.kept) {
        if (!items.empty()) items += ' ';
        items += o.text.empty() ? std::string(value_text(v)) : o.text;
      }
      return true;
    });
    out.text = "[" + items + "]";
    return out;
  }

  // The pruned element whose dictionary is d, on `page` unless it names its own.
  element_outcome element(const res_span &d, int32_t page, int depth) {
    element_outcome out;
    if (depth > k_max_structure_depth) return out;
    int32_t own = k_page_unknown;
    const bool has_pg = page_of(d, &own);
    if (has_pg) page = own;
    const bool pg_removed = has_pg && removed(own);
    const int32_t kv = dict_value(d.data, d.pos, d.end, "K");
    kids_outcome k;
    if (kv >= 0) k = kids(res_span{d.data, kv, d.end}, page, depth + 1);
    if (k.had > 0 && k.kept == 0) {
      out.kept = false;
      return out;
    }
    if (!k.changed && !pg_removed) return out;
    std::vector<dict_change> changes;
    if (pg_removed) changes.push_back({"Pg", ""});
    if (k.changed) changes.push_back({"K", k.text});
    out.text = dict_rewrite(value_text(d), changes);
    return out;
  }

 private:
  enum class state { visiting, kept, dropped };

  static void count(const kid_outcome &o, kids_outcome &out) {
    if (!o.is_kid) return;
    ++out.had;
    if (o.kept) ++out.kept;
  }

  bool removed(int32_t page) const { return page >= 0 && !map_.page_kept(page); }

  // True when d has a /Pg; *page receives the page it names, or k_page_unknown.
  bool page_of(const res_span &d, int32_t *page) const {
    const int32_t v = dict_value(d.data, d.pos, d.end, "Pg");
    if (v < 0) return false;
    const int32_t num = ref_num(res_span{d.data, v, d.end});
    *page = num > 0 ? map_.index_of_page(num) : k_page_unknown;
    return true;
  }

  kid_outcome kid(const res_span &v, int32_t page, int depth) {
    kid_outcome out;
    const int32_t num = ref_num(v);
    if (int64_t mcid; num <= 0 && value_integer(v, &mcid)) {
      out.is_kid = true;
      out.kept = !removed(page);
      return out;
    }
    if (num > 0) {
      const auto seen = state_.find(num);
      if (seen != state_.end()) {
        out.is_kid = true;
        out.kept = seen->second != state::dropped;
        return out;
      }
    }
    res_span d;
    const int32_t p = skip_blank(v.data, v.pos, v.end);
    const bool dict_kid = num > 0 || (p + 1 < v.end && v.data[p] == '<' && v.data[p + 1] == '<');
    if (!dict_kid) return out;
    out.is_kid = true;
    // A reference that names no dictionary cannot be followed and is left out.
    if (!dict_span(doc_, v, &d)) return out;
    if (num > 0) state_[num] = state::visiting;
    if (is_type(d, "MCR") || is_type(d, "OBJR")) {
      out.kept = !content_removed(d, page);
    } else {
      element_outcome e = element(d, page, depth);
      out.kept = e.kept;
      if (num > 0 && e.kept && !e.text.empty()) edits_.replaced[num] = std::move(e.text);
      else if (num <= 0) out.text = std::move(e.text);
    }
    if (num > 0) {
      state_[num] = out.kept ? state::kept : state::dropped;
      if (!out.kept) edits_.dropped.insert(num);
    }
    return out;
  }

  bool is_type(const res_span &d, const char *type) const {
    const int32_t v = dict_value(d.data, d.pos, d.end, "Type");
    return v >= 0 && value_is_name(res_span{d.data, v, d.end}, type);
  }

  // Whether a marked-content or object reference points into a removed page. An annotation
  // belongs to the page that lists it, whatever the reference's /Pg says.
  bool content_removed(const res_span &d, int32_t page) const {
    const int32_t obj = dict_value(d.data, d.pos, d.end, "Obj");
    if (obj >= 0) {
      const int32_t num = ref_num(res_span{d.data, obj, d.end});
      if (num > 0 && map_.annot_page.count(num)) return map_.annot_removed(num);
    }
    int32_t own = k_page_unknown;
    if (page_of(d, &own)) page = own;
    return removed(page);
  }

  const pdf_doc &doc_;
  const kept_pages_map &map_;
  copy_edits &edits_;
  std::unordered_map<int32_t, state> state_;
};

// The parent-tree keys named by the kept pages and their annotations, and those named by
// removed ones.
struct parent_keys {
  std::unordered_set<int64_t> kept, removed;
};

parent_keys read_parent_keys(const pdf_doc &doc, const kept_pages_map &map) {
  parent_keys keys;
  for (int32_t i = 0; i < map.page_count(); ++i) {
    auto &into = map.page_kept(i) ? keys.kept : keys.removed;
    const std::string_view page = object_value_text(doc, doc.pages.items[static_cast<size_t>(i)].num);
    if (page.empty()) continue;
    const res_span d{reinterpret_cast<const uint8_t *>(page.data()), 0,
                     static_cast<int32_t>(page.size())};
    int64_t key = 0;
    if (dict_integer(doc, d, "StructParents", &key)) into.insert(key);
    const int32_t v = dict_value(d.data, d.pos, d.end, "Annots");
    res_span annots;
    if (v < 0 || !res_deref(&doc, res_span{d.data, v, d.end}, &annots)) continue;
    array_each(annots.data, annots.pos, annots.end, [&](int32_t item) {
      const res_span a{annots.data, item, annots.end};
      const int32_t num = ref_num(a);
      // An annotation listed by kept and removed pages alike stays with the kept one.
      auto &annot_into = num > 0 ? (map.annot_removed(num) ? keys.removed : keys.kept) : into;
      res_span ad;
      if (dict_span(doc, a, &ad) && dict_integer(doc, ad, "StructParent", &key))
        annot_into.insert(key);
      return true;
    });
  }
  return keys;
}

// The parent tree written flat with the entries the copy still uses. Keys that no page or
// annotation names (those of form XObjects, which this copy does not trace) are kept as well.
std::string prune_parent_tree(const pdf_doc &doc, const kept_pages_map &map, const res_span &tree) {
  const parent_keys keys = read_parent_keys(doc, map);
  std::string out = "<< /Nums [";
  bool first = true;
  for (const number_tree_entry &e : number_tree_entries(doc, tree)) {
    if (!keys.kept.count(e.key) && keys.removed.count(e.key)) continue;
    if (!first) out += ' ';
    first = false;
    out += std::to_string(e.key);
    out += ' ';
    out += value_text(e.value);
  }
  out += "] >>";
  return out;
}

std::string prune_root(const pdf_doc &doc, const kept_pages_map &map, copy_edits &edits,
                       const res_span &root, int32_t root_num) {
  pruner walk(doc, map, edits);
  if (root_num > 0) walk.hold(root_num);
  const int32_t kv = dict_value(root.data, root.pos, root.end, "K");
  kids_outcome k;
  if (kv >= 0) k = walk.kids(res_span{root.data, kv, root.end}, k_page_unknown, 1);
  std::vector<dict_change> changes;
  if (k.had > 0 && k.kept == 0)
    changes.push_back({"K", ""});
  else if (k.changed)
    changes.push_back({"K", k.text});
  const int32_t tree = dict_value(root.data, root.pos, root.end, "ParentTree");
  if (tree >= 0)
    changes.push_back({"ParentTree", prune_parent_tree(doc, map, res_span{root.data, tree, root.end})});
  return dict_rewrite(value_text(root), changes);
}

}  // namespace

std::string prune_structure(const pdf_doc &doc, const kept_pages_map &map, copy_edits &edits) {
  const std::string_view catalog = object_value_text(doc, doc.root);
  const res_span c{reinterpret_cast<const uint8_t *>(catalog.data()), 0,
                   static_cast<int32_t>(catalog.size())};
  const int32_t v = dict_value(c.data, c.pos, c.end, "StructTreeRoot");
  if (v < 0) return "";
  const res_span at{c.data, v, c.end};
  res_span root;
  const pdf_obj *obj = nullptr;
  {
    res_span reached;
    if (!res_deref(&doc, at, &reached, &obj) || !dict_span(doc, reached, &root)) return "";
  }
  if (!obj) return prune_root(doc, map, edits, root, 0);
  edits.replaced[obj->num] = prune_root(doc, map, edits, root, obj->num);
  return std::string(value_text(at));
}
