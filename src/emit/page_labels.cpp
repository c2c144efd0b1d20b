// Page labels of a document copy. A label is a range's style and prefix with a number counted
// from the range's start; taking pages out shifts the positions ranges start at and breaks the
// counting, so the copy writes a range wherever the kept pages' labels stop following on.

#include "emit/page_labels.h"

#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include "pdfcore/syntax.h"
#include "pdfcore/trees.h"
#include "pdfcore/values.h"

namespace {

// One range of the original's labels, its keys as the input writes them.
struct label_range {
  int64_t start = 0;
  std::string style;   // the /S name, "" for labels that are the prefix alone
  std::string prefix;  // the /P string
  int64_t first = 1;   // /St: the number of the range's first page
};

// Where a page's label comes from: its range (-1 for pages before the first range, which
// viewers label with their page number) and the number it shows.
struct page_label {
  int32_t range = -1;
  int64_t number = 0;
};

// The value of `key` in the dictionary at d, references followed; false when it has none.
bool entry(const pdf_doc &doc, const res_span &d, const char *key, res_span *out) {
  const int32_t v = dict_value(d.data, d.pos, d.end, key);
  return v >= 0 && res_deref(&doc, res_span{d.data, v, d.end}, out);
}

bool read_range(const pdf_doc &doc, const number_tree_entry &e, label_range *r) {
  res_span d;
  if (e.key < 0 || !res_deref(&doc, e.value, &d)) return false;
  const int32_t open = skip_blank(d.data, d.pos, d.end);
  if (open + 1 >= d.end || d.data[open] != '<' || d.data[open + 1] != '<') return false;
  d.pos = open;
  r->start = e.key;
  res_span v;
  if (entry(doc, d, "S", &v)) {
    const std::string style(value_text(v));
    if (!style.empty() && style[0] == '/') r->style = style;
  }
  if (entry(doc, d, "P", &v)) {
    std::string ignored;
    if (value_string(v, &ignored)) r->prefix = value_text(v);
  }
  double st = 0;
  // A start no viewer could count from is taken as the default.
  if (entry(doc, d, "St", &v) && value_number(v, &st) && std::isfinite(st) &&
      st == std::floor(st) && std::fabs(st) < 2147483648.0)
    r->first = static_cast<int64_t>(st);
  return true;
}

std::vector<label_range> read_ranges(const pdf_doc &doc) {
  const std::string_view catalog = object_value_text(doc, doc.root);
  const uint8_t *t = reinterpret_cast<const uint8_t *>(catalog.data());
  const int32_t n = static_cast<int32_t>(catalog.size());
  const int32_t v = dict_key(t, n, "PageLabels");
  std::vector<label_range> ranges;
  if (v < 0) return ranges;
  for (const number_tree_entry &e : number_tree_entries(doc, res_span{t, v, n})) {
    label_range r;
    if (read_range(doc, e, &r)) ranges.push_back(std::move(r));
  }
  return ranges;
}

// The label each page of the original shows; ranges are in ascending start order.
std::vector<page_label> original_labels(const std::vector<label_range> &ranges, int32_t pages) {
  std::vector<page_label> labels(static_cast<size_t>(pages));
  int32_t r = -1;
  for (int32_t i = 0; i < pages; ++i) {
    while (r + 1 < static_cast<int32_t>(ranges.size()) &&
           ranges[static_cast<size_t>(r + 1)].start <= i)
      ++r;
    page_label &l = labels[static_cast<size_t>(i)];
    l.range = r;
    l.number = r >= 0 ? ranges[static_cast<size_t>(r)].first + (i - ranges[static_cast<size_t>(r)].start)
                      : int64_t{i} + 1;
  }
  return labels;
}

void append_range(std::string &out, int32_t position, const label_range *r, int64_t number) {
  out += std::to_string(position);
  out += " <<";
  // Pages before the original's first range showed their page number.
  const std::string style = r ? r->style : "/D";
  if (!style.empty()) out += " /S " + style;
  if (r && !r->prefix.empty()) out += " /P " + r->prefix;
  if (!style.empty() && number != 1) out += " /St " + std::to_string(number);
  out += " >> ";
}

}  // namespace

std::string copy_page_labels(const pdf_doc &doc, const kept_pages_map &map) {
  const std::vector<label_range> ranges = read_ranges(doc);
  if (ranges.empty() || map.kept.empty()) return "";
  const std::vector<page_label> labels = original_labels(ranges, map.page_count());
  std::string out = "<< /Nums [";
  const page_label *prev = nullptr;
  int32_t position = 0;
  for (const int32_t page : map.kept) {
    if (page < 0 || page >= map.page_count()) continue;
    const page_label &l = labels[static_cast<size_t>(page)];
    const label_range *r = l.range >= 0 ? &ranges[static_cast<size_t>(l.range)] : nullptr;
    const bool counted = !r || !r->style.empty();
    if (!prev || prev->range != l.range || (counted && l.number != prev->number + 1))
      append_range(out, position, r, l.number);
    prev = &l;
    ++position;
  }
  if (out.back() == ' ') out.pop_back();
  out += "] >>";
  return out;
}
