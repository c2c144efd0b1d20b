// Dictionaries written again with some of their keys changed, entry by entry through the
// syntax layer's reading of the dictionary; the layout of the result is this file's own.
#include "emit/dict_rewrite.h"

#include <cstdint>

#include "pdfcore/syntax.h"

std::string dict_rewrite(std::string_view dict, const std::vector<dict_change> &changes) {
  const uint8_t *d = reinterpret_cast<const uint8_t *>(dict.data());
  const int32_t n = static_cast<int32_t>(dict.size());
  const int32_t open = skip_blank(d, 0, n);
  if (open + 1 >= n || d[open] != '<' || d[open + 1] != '<') return "";
  std::vector<bool> written(changes.size(), false);
  std::string out = "<<";
  auto put = [&](const char *key, const std::string &value) {
    out += " /";
    out += key;
    out += ' ';
    out += value;
  };
  dict_entries(d, open + 2, n, [&](int32_t key, int32_t value) {
    // A key with no value before the closing ">>" ends the dictionary as written.
    if (d[value] == '>') return false;
    const int32_t stop = value_end(d, value, n);
    size_t c = 0;
    while (c < changes.size() && !is_name_at(d, key, n, changes[c].key)) ++c;
    if (c == changes.size()) {
      out += ' ';
      out.append(dict.substr(static_cast<size_t>(key), static_cast<size_t>(stop - key)));
    } else if (!written[c]) {
      written[c] = true;
      if (!changes[c].value.empty()) put(changes[c].key, changes[c].value);
    }
    return true;
  });
  for (size_t c = 0; c < changes.size(); ++c)
    if (!written[c] && !changes[c].value.empty()) put(changes[c].key, changes[c].value);
  out += " >>";
  return out;
}

bool dict_is_document_node(std::string_view dict) {
  const uint8_t *d = reinterpret_cast<const uint8_t *>(dict.data());
  const int32_t n = static_cast<int32_t>(dict.size());
  const int32_t type = dict_key(d, n, "Type");
  if (type < 0) return false;
  const res_span v{d, type, n};
  return value_is_name(v, "Catalog") || value_is_name(v, "Pages") || value_is_name(v, "Page");
}
