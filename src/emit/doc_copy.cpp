// The document copy: the catalog (rebuilt from the input's own, with the labels, form and tags
// of the kept pages), a flat page tree over the kept page objects, and every object they reach,
// carried by carry.cpp with its references renumbered. A reference to a removed page is a
// reference to the page that takes its place (the next kept page, else the previous one), so
// outline entries, named destinations, links and the open action follow the content on.
// Objects go into compressed object streams with a cross-reference stream when the input used
// them, else into a classic file.
#include "emit/doc_copy.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "codec/deflate.h"
#include "emit/carry.h"
#include "emit/copy_output.h"
#include "emit/dict_rewrite.h"
#include "emit/doc_edits.h"
#include "emit/form.h"
#include "emit/outline.h"
#include "emit/page_labels.h"
#include "emit/replace_file.h"
#include "emit/seal.h"
#include "emit/structure.h"
#include "pdfcore/buf.h"
#include "pdfcore/error.h"
#include "pdfcore/syntax.h"
#include "pdfcore/values.h"
#include "pdfcore/xref.h"

namespace {

// Output numbers: the catalog, the page tree, then the kept pages in order, then the copies.
constexpr int32_t k_catalog = 1;
constexpr int32_t k_page_tree = 2;
constexpr int32_t k_first_page = 3;

// Objects per object stream: small enough that a reader unpacks little to reach one object.
constexpr size_t k_objects_per_stream = 100;
// Steps up a page's /Parent chain when looking for what it inherits.
constexpr int k_max_inherit_levels = 64;

bool fail(const char *message) {
  pdfcore_set_error("%s", message);
  return false;
}

// Carried strings may hold any byte, NUL among them.
void put(buf &out, std::string_view s) { buf_bytes(out, s.data(), s.size()); }

const uint8_t *bytes_of(std::string_view s) { return reinterpret_cast<const uint8_t *>(s.data()); }
int32_t len_of(std::string_view s) { return static_cast<int32_t>(s.size()); }

// The input's header version ("1.7"); a file without a readable one is written as 1.4, and a
// copy packed into object streams needs 1.5 at least.
std::string header_version(const pdf_doc &doc, bool packed) {
  const uint8_t *d = doc.data.get();
  const int32_t limit = doc.len < 1024 ? doc.len : 1024;
  int major = 1, minor = 4;
  for (int32_t p = 0; p + 7 < limit; ++p) {
    if (std::memcmp(d + p, "%PDF-", 5) == 0 && is_digit(d[p + 5]) && d[p + 6] == '.' &&
        is_digit(d[p + 7])) {
      major = d[p + 5] - '0';
      minor = d[p + 7] - '0';
      break;
    }
  }
  if (packed && major == 1 && minor < 5) minor = 5;
  return std::to_string(major) + "." + std::to_string(minor);
}

// The input used object streams or cross-reference streams, so its readers read them.
bool input_is_packed(const pdf_doc &doc) {
  const uint8_t *d = doc.data.get();
  for (const pdf_obj &o : doc.objs.items) {
    if (o.in_objstm) return true;
    if (!o.is_stream || o.dict < 0 || o.stream_kw <= o.dict || o.stream_kw > doc.len) continue;
    const int32_t type = dict_value(d, o.dict, o.stream_kw, "Type");
    if (type >= 0 && value_is_name(res_span{d, type, o.stream_kw}, "XRef")) return true;
  }
  return false;
}

// The text of a dictionary entry's value, or "".
std::string_view value_of(std::string_view dict, const char *key) {
  const int32_t v = dict_key(bytes_of(dict), len_of(dict), key);
  return v < 0 ? std::string_view() : value_text(res_span{bytes_of(dict), v, len_of(dict)});
}

// The object a dictionary's /Parent names, or 0.
int32_t parent_of(std::string_view dict) {
  const int32_t v = dict_key(bytes_of(dict), len_of(dict), "Parent");
  return v < 0 ? 0 : value_ref(res_span{bytes_of(dict), v, len_of(dict)});
}

// A dictionary text written again with the changes, "<< >>" standing for a missing one.
std::string rewritten(std::string_view dict, const std::vector<dict_change> &changes) {
  std::string text = dict_rewrite(dict, changes);
  return text.empty() ? dict_rewrite("<< >>", changes) : text;
}

// A kept page's dictionary without its /Parent, with the attributes it inherits written onto
// it: the copy's page tree hands nothing down. A page whose tree names no box stays without
// one, so that viewers give it the size they gave the original.
std::string page_text(const pdf_doc &doc, int32_t num) {
  const std::string_view own = object_value_text(doc, num);
  std::vector<dict_change> changes = {{"Parent", ""}};
  if (value_of(own, "Type").empty()) changes.push_back({"Type", "/Page"});
  for (const char *key : {"Resources", "MediaBox", "CropBox", "Rotate"}) {
    if (!value_of(own, key).empty()) continue;
    std::vector<int32_t> seen;
    std::string_view node = own;
    for (int level = 0; level < k_max_inherit_levels; ++level) {
      const int32_t parent = parent_of(node);
      if (parent <= 0 || std::find(seen.begin(), seen.end(), parent) != seen.end()) break;
      seen.push_back(parent);
      node = object_value_text(doc, parent);
      const std::string_view v = value_of(node, key);
      if (v.empty()) continue;
      changes.push_back({key, std::string(v)});
      break;
    }
  }
  return rewritten(own, changes);
}

// The catalog: the input's own entries but those rebuilt for the copy; the page tree's entry
// is added once the text is carried.
std::string catalog_text(const pdf_doc &doc, const std::string &labels, const std::string &form,
                         const std::string &structure) {
  const std::string_view own = object_value_text(doc, doc.root);
  std::vector<dict_change> changes = {{"Pages", ""},
                                      {"PageLabels", labels},
                                      {"AcroForm", form},
                                      {"StructTreeRoot", structure}};
  if (value_of(own, "Type").empty()) changes.push_back({"Type", "/Catalog"});
  return rewritten(own, changes);
}

// Walks a dictionary text into its carried form, with `first` written right after its "<<":
// the entries that name objects of the copy itself, which the input does not hold.
std::string carried_dict(carry_plan &plan, const pdf_doc &doc, const std::string &text,
                         const char *first) {
  buf b;
  buf_init(b);
  carry_rewrite(plan, doc, bytes_of(text), len_of(text), b);
  std::string out;
  if (buf_ok(b) && b.len >= 2 && b.data[0] == '<' && b.data[1] == '<') {
    out = "<< ";
    out += first;
    out.append(reinterpret_cast<const char *>(b.data) + 2, b.len - 2);
  } else {
    out = std::string("<< ") + first + " >>";
  }
  buf_free(b);
  return out;
}

// A carried value text, or "" when the walk left nothing but null.
std::string carried_value(carry_plan &plan, const pdf_doc &doc, std::string_view text) {
  if (text.empty()) return "";
  buf b;
  buf_init(b);
  carry_rewrite(plan, doc, bytes_of(text), len_of(text), b);
  std::string out = buf_ok(b) ? std::string(reinterpret_cast<const char *>(b.data), b.len) : "";
  buf_free(b);
  return out == "null" ? "" : out;
}

// 64-bit FNV-1a, for the changing half of the copy's file identifier.
uint64_t fnv1a(const uint8_t *p, uint64_t n, uint64_t h) {
  for (uint64_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ULL;
  return h;
}

// What the trailer says besides /Size and /Root, carried: the document information and the
// file identifier, whose first half names the document across its versions and stays.
struct trailer_parts {
  std::string info;      // " /Info ..." or ""
  std::string id_first;  // the first string of /ID as carried, or ""
  std::string encrypt;   // " /Encrypt n 0 R" or ""
};

trailer_parts carried_trailer(carry_plan &plan, const pdf_doc &doc) {
  trailer_parts t;
  res_span v;
  if (trailer_value(doc.data.get(), doc.len, doc.objs, "Info", &v)) {
    const std::string info = carried_value(plan, doc, value_text(v));
    if (!info.empty()) t.info = " /Info " + info;
  }
  if (trailer_value(doc.data.get(), doc.len, doc.objs, "ID", &v) && v.data[v.pos] == '[') {
    const int32_t first = array_item(v.data, v.pos, v.end, 0);
    if (first >= 0 && (v.data[first] == '(' || v.data[first] == '<'))
      t.id_first = carried_value(plan, doc, value_text(res_span{v.data, first, v.end}));
  }
  return t;
}

// The file being written. Objects that are no streams wait to be packed when the copy uses
// object streams; everything else is written where it stands.
struct copy_file {
  bool packed = false;
  object_seal seal;
  buf out;
  std::vector<int64_t> offsets;  // by output number: where a written object begins, -1 none
  struct waiting {
    int32_t num;
    std::string body;
  };
  std::vector<waiting> pending;
  // Where each packed object went: its object stream's number and its index there.
  std::vector<std::pair<int32_t, int32_t>> in_stream;

  void place(int32_t num) {
    if (static_cast<size_t>(num) >= offsets.size()) offsets.resize(static_cast<size_t>(num) + 1, -1);
  }
  // `clear` for the one object never encrypted, the /Encrypt dictionary.
  void write_object(int32_t num, const uint8_t *body, uint64_t n, bool clear = false) {
    place(num);
    offsets[static_cast<size_t>(num)] = static_cast<int64_t>(out.len);
    buf_int(out, num);
    buf_str(out, " 0 obj\n");
    const uint64_t from = out.len;
    buf_bytes(out, body, n);
    if (!clear) seal.seal(out, from, num);
    buf_str(out, "endobj\n");
  }
  // A body ending in a line break, as carry_write_body makes them.
  void add(int32_t num, const uint8_t *body, uint64_t n, bool stream) {
    if (packed && !stream) {
      pending.push_back({num, std::string(reinterpret_cast<const char *>(body), n)});
    } else {
      write_object(num, body, n);
    }
  }
  void add(int32_t num, const std::string &body) {
    const std::string line = body + "\n";
    add(num, bytes_of(line), line.size(), false);
  }
};

// The waiting objects packed into compressed object streams, numbered from `next` on.
// Returns the next free number.
int32_t write_object_streams(copy_file &f, int32_t next) {
  for (size_t start = 0; start < f.pending.size(); start += k_objects_per_stream) {
    const size_t end = std::min(f.pending.size(), start + k_objects_per_stream);
    const int32_t stream_num = next++;
    std::string header, body;
    for (size_t i = start; i < end; ++i) {
      const copy_file::waiting &w = f.pending[i];
      header += std::to_string(w.num) + " " + std::to_string(body.size()) + " ";
      body += w.body;
      f.place(w.num);
      if (f.in_stream.size() < f.offsets.size()) f.in_stream.resize(f.offsets.size(), {0, 0});
      f.in_stream[static_cast<size_t>(w.num)] = {stream_num, static_cast<int32_t>(i - start)};
    }
    header.back() = '\n';
    const std::string data = header + body;
    const std::vector<uint8_t> z = zlib_deflate(bytes_of(data), data.size());
    std::string dict = "<< /Type /ObjStm /N " + std::to_string(end - start) + " /First " +
                       std::to_string(header.size()) + " /Filter /FlateDecode /Length " +
                       std::to_string(z.size()) + " >>\nstream\n";
    buf stream;
    buf_init(stream);
    put(stream, dict);
    buf_bytes(stream, z.data(), z.size());
    buf_str(stream, "\nendstream\n");
    if (buf_ok(stream)) f.write_object(stream_num, stream.data, stream.len);
    else f.out.failed = true;
    buf_free(stream);
  }
  f.pending.clear();
  return next;
}

std::string id_entry(const trailer_parts &t, const buf &out) {
  if (t.id_first.empty()) return "";
  char second[40];
  std::snprintf(second, sizeof second, "<%016" PRIx64 "%016" PRIx64 ">",
                fnv1a(out.data, out.len, 0xcbf29ce484222325ULL),
                fnv1a(out.data, out.len, 0x84222325cbf29ce4ULL));
  return " /ID [" + t.id_first + " " + second + "]";
}

// A classic cross-reference table and trailer for objects 1 to size - 1.
bool write_classic_end(copy_file &f, int32_t size, const trailer_parts &t) {
  buf &out = f.out;
  f.place(size - 1);
  const std::string id = id_entry(t, out);
  const int64_t xref_at = static_cast<int64_t>(out.len);
  if (!put_xref_table(out, f.offsets, size)) return false;
  const std::string trailer = "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R" +
                              t.info + t.encrypt + id + " >>\nstartxref\n" + std::to_string(xref_at) +
                              "\n%%EOF\n";
  put(out, trailer);
  return true;
}

// A cross-reference stream, object `self`, for objects 0 to self: a type byte, a four-byte
// offset or object stream number, a two-byte generation or index.
bool write_stream_end(copy_file &f, int32_t self, const trailer_parts &t) {
  buf &out = f.out;
  f.place(self);
  f.in_stream.resize(f.offsets.size(), {0, 0});
  const std::string id = id_entry(t, out);
  const int64_t xref_at = static_cast<int64_t>(out.len);
  if (xref_at > INT32_MAX) return false;
  f.offsets[static_cast<size_t>(self)] = xref_at;
  std::vector<uint8_t> rows;
  rows.reserve(static_cast<size_t>(self + 1) * 7);
  auto row = [&](uint8_t type, uint32_t a, uint32_t b) {
    const uint8_t r[7] = {type,
                          static_cast<uint8_t>(a >> 24),
                          static_cast<uint8_t>(a >> 16),
                          static_cast<uint8_t>(a >> 8),
                          static_cast<uint8_t>(a),
                          static_cast<uint8_t>(b >> 8),
                          static_cast<uint8_t>(b)};
    rows.insert(rows.end(), r, r + 7);
  };
  row(0, 0, 65535);
  for (int32_t m = 1; m <= self; ++m) {
    const auto &[stream_num, index] = f.in_stream[static_cast<size_t>(m)];
    const int64_t at = f.offsets[static_cast<size_t>(m)];
    if (stream_num > 0) row(2, static_cast<uint32_t>(stream_num), static_cast<uint32_t>(index));
    else if (at >= 0) row(1, static_cast<uint32_t>(at), 0);
    else row(0, 0, 0);
  }
  const std::vector<uint8_t> z = zlib_deflate(rows.data(), rows.size());
  const std::string dict = std::to_string(self) + " 0 obj\n<< /Type /XRef /Size " +
                           std::to_string(self + 1) + " /W [1 4 2] /Root 1 0 R" + t.info +
                           t.encrypt + id +
                           " /Filter /FlateDecode /Length " + std::to_string(z.size()) +
                           " >>\nstream\n";
  put(out, dict);
  buf_bytes(out, z.data(), z.size());
  buf_str(out, "\nendstream\nendobj\nstartxref\n");
  put(out, std::to_string(xref_at) + "\n%%EOF\n");
  return true;
}

// Whether a copy, as this library reads it, has catalog 1 and page tree 2 and exactly the
// kept pages, page k being object k + 3: carried text comes from arbitrary input, and a copy
// that would load with another catalog or lose a page must never be reported as written. The
// pages must come through the copy's own tree, not from the reader's search for page objects
// when a catalog names no readable tree.
bool copy_is_sound(const pdf_doc &copy, int64_t n_pages) {
  const pdf_obj *catalog = obj_find(copy.objs, k_catalog);
  if (copy.root != k_catalog || !catalog ||
      parse_pages_ref(copy.data.get(), copy.len, *catalog) != k_page_tree ||
      copy.pages.count() != n_pages)
    return false;
  for (int64_t k = 0; k < n_pages; ++k)
    if (copy.pages.items[static_cast<size_t>(k)].num != k_first_page + k) return false;
  return true;
}

// The finished output read back in place: a copy as large as its input is not copied again
// for the check. The block is lent to the reader and taken back; when the reader fails it
// has released the bytes, and the buffer is left empty. An encrypted copy is read from its own
// bytes, opened as the original was: the reader keeps only the plain image of what it decrypts.
bool output_reads_back(buf &out, int64_t n_pages, const doc_security &sec) {
  if (!buf_ok(out) || out.len == 0 || out.len > static_cast<uint64_t>(INT32_MAX)) return false;
  const uint64_t n = out.len;
  pdf_doc copy;
  if (sec.active) {
    c_ptr<uint8_t> bytes(static_cast<uint8_t *>(std::malloc(n)));
    if (!bytes) return false;
    std::memcpy(bytes.get(), out.data, n);
    return doc_load_bytes(std::move(bytes), static_cast<int32_t>(n), "", copy, nullptr, &sec) == 0 &&
           copy_is_sound(copy, n_pages);
  }
  c_ptr<uint8_t> lent(out.data);
  out.data = nullptr;
  bool ok = false;
  try {
    ok = doc_load_bytes(std::move(lent), static_cast<int32_t>(n), "", copy) == 0 &&
         copy_is_sound(copy, n_pages);
  } catch (const std::bad_alloc &) {
    ok = false;
  }
  out.data = copy.data.release();
  if (!out.data) {
    out.len = out.cap = 0;
    return false;
  }
  return ok;
}

bool emit(const pdf_doc &doc, const int32_t *blank_idx, int32_t n_blank, int32_t n_kept,
          const char *output_path, const lsf_copy_sink *sink) {
  if (!output_path && !sink) return fail("NULL output path");
  const int32_t count = doc.pages.count();
  if (count < 1) return fail("document has no pages");
  const kept_pages_map map = kept_map_build(doc, kept_page_indexes(count, blank_idx, n_blank, n_kept));
  const int32_t pages = static_cast<int32_t>(map.kept.size());

  // What hangs on pages is pruned to the kept ones; annotations of removed pages go with them.
  copy_edits edits;
  for (const auto &[annot, page] : map.annot_page)
    if (!map.page_kept(page)) edits.dropped.insert(annot);
  const std::string labels = copy_page_labels(doc, map);
  const std::string structure = prune_structure(doc, map, edits);
  const std::string form = prune_form(doc, map, edits);
  mend_outline(doc, edits);

  carry_plan plan;
  carry_init(plan, doc, k_first_page + pages);
  plan.replaced = &edits.replaced;
  auto preset = [&](int32_t num, int32_t to) {
    if (num > 0 && static_cast<size_t>(num) < plan.out_num.size() &&
        plan.out_num[static_cast<size_t>(num)] == 0)
      plan.out_num[static_cast<size_t>(num)] = to;
  };
  for (int32_t k = 0; k < pages; ++k)
    preset(doc.pages.items[static_cast<size_t>(map.kept[static_cast<size_t>(k)])].num, k_first_page + k);
  for (int32_t i = 0; i < count; ++i)
    if (!map.page_kept(i))
      preset(doc.pages.items[static_cast<size_t>(i)].num,
             k_first_page + map.new_index[static_cast<size_t>(map.redirect(i))]);
  preset(doc.root, k_catalog);
  for (int32_t num : edits.dropped) preset(num, k_carry_null);

  copy_file f;
  f.packed = input_is_packed(doc);
  f.seal.sec = &doc.security;
  buf_init(f.out);
  // Room for about the input's size at once: a copy is about that large, and a block grown by
  // doubling would leave up to as much again unused.
  buf_reserve(f.out, static_cast<uint64_t>(doc.len) + static_cast<uint64_t>(doc.len) / 8);
  const std::string version = header_version(doc, f.packed);
  put(f.out, "%PDF-" + version + "\n%\xE2\xE3\xCF\xD3\n");

  f.add(k_catalog, carried_dict(plan, doc, catalog_text(doc, labels, form, structure), "/Pages 2 0 R"));
  std::string tree = "<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [";
  for (int32_t k = 0; k < pages; ++k)
    tree += (k ? " " : "") + std::to_string(k_first_page + k) + " 0 R";
  f.add(k_page_tree, tree + "] >>");
  for (int32_t k = 0; k < pages; ++k) {
    const int32_t num = doc.pages.items[static_cast<size_t>(map.kept[static_cast<size_t>(k)])].num;
    f.add(k_first_page + k, carried_dict(plan, doc, page_text(doc, num), "/Parent 2 0 R"));
  }
  trailer_parts trailer = carried_trailer(plan, doc);
  // The copy is encrypted as the original was, with its /Encrypt dictionary and the first half
  // of its /ID, so the same passwords open it with the same permissions.
  const std::string encrypt =
      doc.security.active ? carried_value(plan, doc, doc.security.dict_text) : "";

  // Copied data are never decoded, so a real copy stays near its input's size.
  const uint64_t limit = copy_size_limit(doc);
  buf body;
  buf_init(body);
  // The list grows while it is written: every copy may name objects not met before.
  for (size_t i = 0; i < plan.copies.size() && buf_ok(f.out); ++i) {
    body.len = 0;
    const bool stream = carry_write_body(plan, doc, plan.copies[i], body);
    if (!buf_ok(body)) break;
    f.add(plan.base + static_cast<int32_t>(i), body.data, body.len, stream);
    if (f.out.len > limit) {
      buf_free(body);
      return fail("failed to build output");
    }
  }
  const bool body_ok = buf_ok(body);
  buf_free(body);
  if (!body_ok) return fail("out of memory");

  int32_t next = plan.base + static_cast<int32_t>(plan.copies.size());
  if (!encrypt.empty()) {
    const std::string line = encrypt + "\n";
    f.write_object(next, bytes_of(line), line.size(), true);
    trailer.encrypt = " /Encrypt " + std::to_string(next++) + " 0 R";
  }
  if (f.packed) {
    next = write_object_streams(f, next);
    if (!write_stream_end(f, next, trailer)) return fail("failed to build output");
  } else if (!write_classic_end(f, next, trailer)) {
    return fail("failed to build output");
  }
  buf &out = f.out;
  if (!buf_ok(out) || out.len == 0 || out.len > limit) return fail("failed to build output");
  if (!output_reads_back(out, pages, doc.security)) return fail("failed to build output");
  if (!lsf_deliver_copy(output_path, sink, out.data, out.len)) return false;
  pdfcore_set_error("%s", "");
  return true;
}

}  // namespace

int lsf_emit_document_copy(const pdf_doc &doc, const int32_t *blank_idx, int32_t n_blank,
                           int32_t n_kept, const char *output_path,
                           const lsf_copy_sink *sink) {
  return copy_guarded([&] { return emit(doc, blank_idx, n_blank, n_kept, output_path, sink); });
}
