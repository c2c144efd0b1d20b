// Copies of resource dictionaries, found on the object itself or up its /Parent chain, with
// each ancestor's answer kept in the document. Stream data and page content are read by the
// stream-decoding chain and the page-content collector.
#include "pdfcore/streams.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "pdfcore/syntax.h"

namespace {

// Where a resource or parent lookup starts: after the last endobj when the text holds one.
int32_t after_last_endobj(const uint8_t *t, int32_t tl) {
  int32_t from = 0;
  for (int32_t p = find_kw(t, tl, 0, "endobj"); p >= 0; p = find_kw(t, tl, p + 1, "endobj"))
    from = p + 6;
  return std::min(from, tl);
}

// A copy of an object's own dictionary, from its first "<".
c_ptr<uint8_t> object_dict_copy(const uint8_t *data, int32_t len, const pdf_obj &obj) {
  const uint8_t *t;
  int32_t tl;
  if (!obj_dict_text(data, len, obj, &t, &tl) || tl <= 0) return nullptr;
  const void *lt = std::memchr(t, '<', static_cast<size_t>(tl));
  if (!lt) return nullptr;
  return dict_text_at(t, tl, static_cast<int32_t>(static_cast<const uint8_t *>(lt) - t));
}

// Where a dictionary text's /Resources stands: inline at *at (the "<<"), or as the dictionary of
// object *num.
enum class resources_at { none, inline_dict, object };

resources_at find_resources(const uint8_t *text, int32_t text_len, int32_t *at, int32_t *num) {
  if (!text || text_len <= 0) return resources_at::none;
  int32_t from = after_last_endobj(text, text_len);
  int32_t v = -1;
  dict_each_value(text, from, text_len, "Resources", [&](int32_t at) {
    v = at;
    return false;
  });
  if (v < 0) return resources_at::none;
  if (text[v] == '<' && v + 1 < text_len && text[v + 1] == '<') {
    *at = v;
    return resources_at::inline_dict;
  }
  if (!is_digit(text[v])) return resources_at::none;
  *num = parse_int_at(text, text_len, &v);
  return resources_at::object;
}

}  // namespace

c_ptr<uint8_t> page_resources_dict(const uint8_t *data, int32_t len, const objvec &objs,
                                   const uint8_t *text, int32_t text_len) {
  int32_t at = 0, num = 0;
  switch (find_resources(text, text_len, &at, &num)) {
    case resources_at::inline_dict:
      return dict_text_at(text, text_len, at);
    case resources_at::object: {
      const pdf_obj *target = num >= 1 ? obj_find(objs, num) : nullptr;
      return target ? object_dict_copy(data, len, *target) : nullptr;
    }
    case resources_at::none:
      break;
  }
  return nullptr;
}

namespace {

// The object a dictionary text names as its /Parent, or null.
const pdf_obj *parent_of(const objvec &objs, const uint8_t *text, int32_t text_len) {
  if (!text || text_len <= 0) return nullptr;
  int32_t from = after_last_endobj(text, text_len);
  int32_t v = -1;
  dict_each_value(text, from, text_len, "Parent", [&](int32_t at) {
    v = at;
    return false;
  });
  if (v < 0) return nullptr;
  int32_t num = parse_int_at(text, text_len, &v);
  return num >= 1 ? obj_find(objs, num) : nullptr;
}

c_ptr<uint8_t> copy_text(const std::string &s) {
  c_ptr<uint8_t> out(static_cast<uint8_t *>(std::malloc(s.size() + 1)));
  if (!out) return nullptr;
  std::memcpy(out.get(), s.data(), s.size() + 1);
  return out;
}

using shared_text = std::shared_ptr<const std::string>;

shared_text shared_copy(c_ptr<uint8_t> text) {
  if (!text) return nullptr;
  return std::make_shared<const std::string>(reinterpret_cast<const char *>(text.get()));
}

// Keys of the document's kept answers: what node `num` hands down under a level bound of 1 to
// 255, or, with k_own_resources, the dictionary node `num` holds inline, or, with
// k_resources_object, the dictionary of object `num` as a resources object. Answers are
// shared, not copied: a node asked under many bounds, thousands of nodes naming one resources
// object, and nodes handing down what is above them all hold one text.
constexpr int k_own_resources = 256;
constexpr int k_resources_object = 257;

int64_t answer_key(int32_t num, int what) { return static_cast<int64_t>(num) << 9 | what; }

// The kept answer under `key`, made by `make` the first time it is asked for.
template <class Make>
shared_text kept_answer(const pdf_doc &doc, int64_t key, Make make) {
  auto [kept, added] = doc.inherited_resources.try_emplace(key);
  if (added) kept->second = shared_copy(make());
  return kept->second;
}

// The resources node `num` holds or hands down from `levels` - 1 ancestors above it; null for
// none. Each (node, levels) is read once per document; the recursion is as deep as `levels`,
// so a /Parent chain that loops ends.
shared_text handed_down(const pdf_doc &doc, int32_t num, int levels) {
  const int64_t key = answer_key(num, levels);
  auto hit = doc.inherited_resources.find(key);
  if (hit != doc.inherited_resources.end()) return hit->second;
  shared_text found;
  const pdf_obj *node = obj_find(doc.objs, num);
  const uint8_t *text;
  int32_t text_len;
  if (node && obj_dict_text(doc.data.get(), doc.len, *node, &text, &text_len)) {
    int32_t at = 0, res_num = 0;
    switch (find_resources(text, text_len, &at, &res_num)) {
      case resources_at::inline_dict:
        found = kept_answer(doc, answer_key(num, k_own_resources),
                            [&] { return dict_text_at(text, text_len, at); });
        break;
      case resources_at::object: {
        const pdf_obj *target = res_num >= 1 ? obj_find(doc.objs, res_num) : nullptr;
        if (target)
          found = kept_answer(doc, answer_key(res_num, k_resources_object), [&] {
            return object_dict_copy(doc.data.get(), doc.len, *target);
          });
        break;
      }
      case resources_at::none:
        break;
    }
    // Resources that name nothing readable count as none: the node hands down its parent's.
    if (!found && levels > 1) {
      const pdf_obj *up = parent_of(doc.objs, text, text_len);
      if (up) found = handed_down(doc, up->num, levels - 1);
    }
  }
  doc.inherited_resources.emplace(key, found);
  return found;
}

}  // namespace

c_ptr<uint8_t> page_resources_dict_deep(const uint8_t *data, int32_t len, const objvec &objs,
                                        const uint8_t *text, int32_t text_len, int levels) {
  // Bounded by the level count, so a /Parent chain that loops ends.
  for (int step = 0; step < std::max(levels, 1); ++step) {
    const pdf_obj *parent = parent_of(objs, text, text_len);
    if (!parent || !obj_dict_text(data, len, *parent, &text, &text_len)) return nullptr;
    c_ptr<uint8_t> found = page_resources_dict(data, len, objs, text, text_len);
    if (found) return found;
  }
  return nullptr;
}

c_ptr<uint8_t> pdfcore_inherited_resources(const pdf_doc &doc, const uint8_t *text,
                                           int32_t text_len, int levels) {
  c_ptr<uint8_t> own = page_resources_dict(doc.data.get(), doc.len, doc.objs, text, text_len);
  if (own) return own;
  const pdf_obj *parent = parent_of(doc.objs, text, text_len);
  if (!parent) return nullptr;
  const shared_text res = handed_down(doc, parent->num, std::clamp(levels, 1, 255));
  return res ? copy_text(*res) : nullptr;
}

c_ptr<uint8_t> pdfcore_page_resources(const pdf_doc &doc, int32_t index) {
  if (index < 0 || index >= doc.pages.count()) return nullptr;
  const pdf_obj *page = obj_find(doc.objs, doc.pages.items[static_cast<size_t>(index)].num);
  const uint8_t *t;
  int32_t tl;
  if (!page || !obj_dict_text(doc.data.get(), doc.len, *page, &t, &tl)) return nullptr;
  return pdfcore_inherited_resources(doc, t, tl, 32);
}

c_ptr<uint8_t> pdfcore_obj_resources(const pdf_doc &doc, int32_t num) {
  const pdf_obj *obj = obj_find(doc.objs, num);
  const uint8_t *t;
  int32_t tl;
  if (!obj || !obj_dict_text(doc.data.get(), doc.len, *obj, &t, &tl)) return nullptr;
  return page_resources_dict(doc.data.get(), doc.len, doc.objs, t, tl);
}
