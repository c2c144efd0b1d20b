// The kept pages of a document copy and the annotations that hang on them.
#include "emit/doc_edits.h"

#include "pdfcore/objects.h"
#include "pdfcore/syntax.h"
#include "pdfcore/values.h"

std::vector<int32_t> kept_page_indexes(int32_t count, const int32_t *blank_idx, int32_t n_blank,
                                       int32_t n_kept) {
  // Clamps the cap into [1, count]; for example, count 5, blanks {1,3} and n_kept 2 give a cap of
  // 2 and kept {0,2}.
  const int32_t cap = n_kept < 1 ? 1 : (n_kept > count ? count : n_kept);
  std::vector<bool> blank(static_cast<size_t>(count > 0 ? count : 0), false);
  for (int32_t i = 0; blank_idx && i < n_blank; ++i)
    if (blank_idx[i] >= 0 && blank_idx[i] < count) blank[static_cast<size_t>(blank_idx[i])] = true;
  std::vector<int32_t> kept;
  for (int32_t i = 0; i < count && static_cast<int32_t>(kept.size()) < cap; ++i)
    if (!blank[static_cast<size_t>(i)]) kept.push_back(i);
  // When every page is blank the loop keeps nothing, so page 0 is kept to give the copy at least
  // one page.
  if (kept.empty()) kept.push_back(0);
  return kept;
}

int32_t kept_pages_map::index_of_page(int32_t num) const {
  const auto it = page_index.find(num);
  return it == page_index.end() ? -1 : it->second;
}

int32_t kept_pages_map::redirect(int32_t index) const {
  // Searches forward first. With kept {0,3}, index 1 goes to 3 and index 4 falls back to 3.
  if (page_kept(index)) return index;
  for (int32_t i = index + 1; i < page_count(); ++i)
    if (page_kept(i)) return i;
  for (int32_t i = index - 1; i >= 0; --i)
    if (page_kept(i)) return i;
  // Reached only when no index in the map is kept.
  return kept.empty() ? -1 : kept.front();
}

bool kept_pages_map::annot_removed(int32_t num) const {
  const auto it = annot_page.find(num);
  // An annotation that no page lists is never counted as removed.
  return it != annot_page.end() && !page_kept(it->second);
}

std::string_view object_value_text(const pdf_doc &doc, int32_t num) {
  const pdf_obj *o = obj_find(doc.objs, num);
  res_span v;
  if (!o || !obj_value(doc, *o, &v)) return {};
  return value_text(v);
}

kept_pages_map kept_map_build(const pdf_doc &doc, const std::vector<int32_t> &kept) {
  kept_pages_map map;
  const int32_t count = doc.pages.count();
  map.kept = kept;
  // Pages that are not kept stay -1, which page_kept reads as removed.
  map.new_index.assign(static_cast<size_t>(count), -1);
  for (size_t k = 0; k < kept.size(); ++k)
    if (kept[k] >= 0 && kept[k] < count) map.new_index[static_cast<size_t>(kept[k])] = static_cast<int32_t>(k);
  for (int32_t i = 0; i < count; ++i)
    map.page_index.emplace(doc.pages.items[static_cast<size_t>(i)].num, i);
  // Kept pages first, so that an annotation listed by both kinds of page stays with a kept one.
  for (int pass = 0; pass < 2; ++pass) {
    for (int32_t i = 0; i < count; ++i) {
      // Pass 0 visits kept pages and pass 1 removed ones. Because emplace keeps the first entry, a
      // kept page's claim wins.
      if (map.page_kept(i) != (pass == 0)) continue;
      const std::string_view page = object_value_text(doc, doc.pages.items[static_cast<size_t>(i)].num);
      if (page.empty()) continue;
      const uint8_t *t = reinterpret_cast<const uint8_t *>(page.data());
      const int32_t n = static_cast<int32_t>(page.size());
      const int32_t v = dict_key(t, n, "Annots");
      res_span annots;
      // Skips pages with no /Annots entry or one whose reference does not resolve.
      if (v < 0 || !res_deref(&doc, res_span{t, v, n}, &annots)) continue;
      array_each(annots.data, annots.pos, annots.end, [&](int32_t item) {
        const int32_t num = value_ref(res_span{annots.data, item, annots.end});
        // Only referenced annotations are mapped; one written in place as a dictionary has no
        // object number to key on.
        if (num > 0 && annots.data[item] != '<') map.annot_page.emplace(num, i);
        return true;
      });
    }
  }
  return map;
}
