// Mending loops in the outline. Items are carried as the input has them; only the links that
// would lead a reader around again are cut, and the keys that must agree with the cut tree
// (/First, /Last, /Prev, /Count) are written again where they change.
#include "emit/outline.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "emit/dict_rewrite.h"
#include "pdfcore/syntax.h"
#include "pdfcore/values.h"

namespace {

// Outlines nested deeper, or holding more items, than this are cut where the bound is met.
constexpr int k_max_outline_depth = 64;
constexpr int32_t k_max_outline_items = 1000000;

struct outline_walk {
  const pdf_doc &doc;
  std::unordered_set<int32_t> visited;
  int32_t items = 0;
  // The changes of each item (or the outline dictionary) to be written, by object number.
  std::map<int32_t, std::vector<dict_change>> changes;
};

struct dict_view {
  const uint8_t *t = nullptr;
  int32_t n = 0;
  explicit dict_view(std::string_view s)
      : t(reinterpret_cast<const uint8_t *>(s.data())), n(static_cast<int32_t>(s.size())) {}
  bool is_dict() const { return n >= 2 && t[0] == '<' && t[1] == '<'; }
  int32_t ref(const char *key) const {
    const int32_t v = dict_key(t, n, key);
    return v < 0 ? 0 : value_ref(res_span{t, v, n});
  }
  std::string ref_text(const char *key) const {
    const int32_t v = dict_key(t, n, key);
    return v < 0 ? "" : std::string(reinterpret_cast<const char *>(t + v),
                                    static_cast<size_t>(value_end(t, v, n) - v));
  }
  // The written /Count; false when there is none.
  bool count(int32_t *out) const {
    const int32_t v = dict_key(t, n, "Count");
    double c = 0;
    if (v < 0 || !value_number(res_span{t, v, n}, &c)) return false;
    *out = c > 1e9 ? 1000000000 : c < -1e9 ? -1000000000 : static_cast<int32_t>(c);
    return true;
  }
};

struct chain_item {
  int32_t num;
  std::string ref;  // the reference as its predecessor (or the parent) wrote it
};

// What walking the items under one node found.
struct walked {
  bool changed = false;  // something was cut in this node's chain or below it
  int32_t shown = 0;     // items shown under the node when it is open
};

walked walk_children(outline_walk &w, int32_t num, const dict_view &node, int depth);

// The items of the chain that starts at the node's /First, as far as they can be followed;
// *cut tells whether a link to an item already met, or past a bound, ended it.
std::vector<chain_item> walk_chain(outline_walk &w, const dict_view &node, int depth, bool *cut,
                                   walked *below) {
  std::vector<chain_item> chain;
  int32_t next = node.ref("First");
  std::string ref = node.ref_text("First");
  while (next > 0) {
    if (depth >= k_max_outline_depth || w.items >= k_max_outline_items ||
        !w.visited.insert(next).second) {
      *cut = true;
      break;
    }
    const std::string_view text = object_value_text(w.doc, next);
    const dict_view item(text);
    if (!item.is_dict()) break;
    // A link into the catalog or the page tree is no item, and could lead round through it.
    if (next == w.doc.root || dict_is_document_node(text)) {
      *cut = true;
      break;
    }
    ++w.items;
    chain.push_back({next, ref});
    const walked sub = walk_children(w, next, item, depth + 1);
    int32_t count = 0;
    below->changed |= sub.changed;
    below->shown += 1 + (item.count(&count) && count > 0 ? sub.shown : 0);
    next = item.ref("Next");
    ref = item.ref_text("Next");
  }
  return chain;
}

// In a chain that was cut, a /Prev that names another item than the one walked before it is
// written again (left out on the first item), or a reader going backwards from /Last could
// still go round. A missing /Prev leads nowhere and stays missing.
void mend_prev(outline_walk &w, const std::vector<chain_item> &chain) {
  for (size_t i = 0; i < chain.size(); ++i) {
    const dict_view item(object_value_text(w.doc, chain[i].num));
    const int32_t want = i == 0 ? 0 : chain[i - 1].num;
    const int32_t prev = item.ref("Prev");
    if (prev != 0 && prev != want)
      w.changes[chain[i].num].push_back({"Prev", i == 0 ? "" : chain[i - 1].ref});
  }
}

walked walk_children(outline_walk &w, int32_t num, const dict_view &node, int depth) {
  bool cut = false;
  walked here;
  const std::vector<chain_item> chain = walk_chain(w, node, depth, &cut, &here);
  if (cut) {
    here.changed = true;
    if (!chain.empty()) w.changes[chain.back().num].push_back({"Next", ""});
    mend_prev(w, chain);
  }
  if (!here.changed || num <= 0) return here;
  std::vector<dict_change> &mine = w.changes[num];
  if (chain.empty()) {
    mine.push_back({"First", ""});
    mine.push_back({"Last", ""});
    mine.push_back({"Count", ""});
    return here;
  }
  if (node.ref("Last") != chain.back().num) mine.push_back({"Last", chain.back().ref});
  int32_t count = 0;
  if (node.count(&count)) {
    const int32_t want = count < 0 ? -here.shown : here.shown;
    if (want != count) mine.push_back({"Count", std::to_string(want)});
  }
  return here;
}

}  // namespace

void mend_outline(const pdf_doc &doc, copy_edits &edits) {
  const dict_view catalog(object_value_text(doc, doc.root));
  const int32_t at = dict_key(catalog.t, catalog.n, "Outlines");
  if (at < 0) return;
  // The outline dictionary is normally an object of its own; written inline in the catalog,
  // its items are still mended but it cannot be written again from here.
  res_span v;
  const pdf_obj *obj = nullptr;
  if (!res_deref(&doc, res_span{catalog.t, at, catalog.n}, &v, &obj)) return;
  const int32_t root = obj ? obj->num : 0;
  const int32_t open = skip_blank(v.data, v.pos, v.end);
  if (open >= v.end) return;
  const std::string_view text(reinterpret_cast<const char *>(v.data + open),
                              static_cast<size_t>(value_end(v.data, open, v.end) - open));
  const dict_view outlines(text);
  if (!outlines.is_dict() || root == doc.root || dict_is_document_node(text)) return;
  outline_walk w{doc, {}, 0, {}};
  if (root > 0) w.visited.insert(root);
  walk_children(w, root, outlines, 0);
  for (const auto &[num, changes] : w.changes)
    if (!changes.empty()) edits.replaced[num] = dict_rewrite(object_value_text(doc, num), changes);
}
