// Helpers for the tests of a document copy's edits: fixtures loaded with their kept-page map,
// and replacement texts read back through the syntax layer, so that layout stays free.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "emit/doc_edits.h"
#include "emit/emit_support.h"
#include "pdfcore/syntax.h"

namespace edits_test {

// The text of /key's value in the dictionary text `dict`, or "<absent>".
inline std::string value_of(const std::string &dict, const char *key) {
  const uint8_t *t = reinterpret_cast<const uint8_t *>(dict.data());
  const int32_t n = static_cast<int32_t>(dict.size());
  const int32_t v = dict_key(t, n, key);
  if (v < 0) return "<absent>";
  return dict.substr(static_cast<size_t>(v), static_cast<size_t>(value_end(t, v, n) - v));
}

// The object numbers an array text refers to, in order.
inline std::vector<int32_t> refs(const std::string &array) {
  std::vector<int32_t> out;
  const uint8_t *t = reinterpret_cast<const uint8_t *>(array.data());
  const int32_t n = static_cast<int32_t>(array.size());
  array_each(t, 0, n, [&](int32_t item) {
    out.push_back(value_ref(res_span{t, item, n}));
    return true;
  });
  return out;
}

inline std::set<int32_t> replaced_objects(const copy_edits &edits) {
  std::set<int32_t> out;
  for (const auto &entry : edits.replaced) out.insert(entry.first);
  return out;
}

inline std::set<int32_t> dropped_objects(const copy_edits &edits) {
  return std::set<int32_t>(edits.dropped.begin(), edits.dropped.end());
}

// The replacement text of object num, or "<none>".
inline std::string replacement(const copy_edits &edits, int32_t num) {
  const auto it = edits.replaced.find(num);
  return it == edits.replaced.end() ? "<none>" : it->second;
}

}  // namespace edits_test
