#include "emit/page_labels.h"
#include "emit/structure.h"
#include "pdfcore/syntax.h"
namespace {
std::string catalog_value(const pdf_doc &doc, const char *key) {
  std::string_view c = object_value_text(doc, doc.root);
  const uint8_t *t = reinterpret_cast<const uint8_t *>(c.data());
  int32_t n = static_cast<int32_t>(c.size());
  int32_t v = dict_key(t, n, key);
  if (v < 0) return "";
  return std::string(c.substr(v, value_end(t, v, n) - v));
}
}
std::string copy_page_labels(const pdf_doc &doc, const kept_pages_map &) { return catalog_value(doc, "PageLabels"); }
std::string prune_structure(const pdf_doc &doc, const kept_pages_map &, copy_edits &) { return catalog_value(doc, "StructTreeRoot"); }
