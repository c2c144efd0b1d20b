// Writing the reduced PDF: every kept page becomes a form XObject holding the old page's
// decoded content and resources, a content stream that draws it (and the page's visible
// annotations), and a page of the old page's size. The objects they reach are carried over by
// carry.cpp; the finished file replaces the output path in one step (replace_file.cpp).
#include "emit/writer.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "emit/carry.h"
#include "emit/copy_output.h"
#include "emit/doc_edits.h"
#include "emit/replace_file.h"
#include "emit/seal.h"
#include "pdfcore/annots.h"
#include "pdfcore/buf.h"
#include "pdfcore/document.h"
#include "pdfcore/error.h"
#include "pdfcore/page_content.h"
#include "pdfcore/streams.h"
#include "pdfcore/syntax.h"
#include "render/content/annotation_draw.h"
#include "render/raster/geometry.h"

namespace {

// Hashes texts held as strings and looks them up by view, so that asking costs no copy.
struct text_hash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// The content stream of a page without annotations draws the form alone.
constexpr char k_draw_form[] = "q 1 0 0 1 0 0 cm /F Do Q";

bool is_identity(const matrix &m) {
  return m.a == 1 && m.b == 0 && m.c == 0 && m.d == 1 && m.e == 0 && m.f == 0;
}

bool finite(const matrix &m) {
  return std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) && std::isfinite(m.d) &&
         std::isfinite(m.e) && std::isfinite(m.f);
}

// Whole numbers that fit a signed 32-bit integer are written as integers, everything else
// with four decimals (612 stays 612, 612.5 becomes 612.5000).
struct num_text {
  char s[400];
  explicit num_text(double v) {
    if (v == std::trunc(v) && v >= -2147483648.0 && v <= 2147483647.0)
      std::snprintf(s, sizeof s, "%ld", static_cast<long>(v));
    else
      std::snprintf(s, sizeof s, "%.4f", v);
  }
};

void put_num(buf &out, double v) { buf_str(out, num_text(v).s); }
void put_num(std::string &out, double v) { out += num_text(v).s; }

void put_i64(buf &out, int64_t v) {
  char s[32];
  std::snprintf(s, sizeof s, "%" PRId64, v);
  buf_str(out, s);
}

void separate(buf &out) { buf_str(out, " "); }
void separate(std::string &out) { out += ' '; }

template <class Out>
void put_matrix(Out &out, const matrix &m) {
  const double v[6] = {m.a, m.b, m.c, m.d, m.e, m.f};
  for (int i = 0; i < 6; ++i) {
    if (i) separate(out);
    put_num(out, v[i]);
  }
}

// Where a kept page's box lands on the new page. The box is normalised (any two opposite
// corners describe it); the new page starts at the origin, so the form's matrix moves the
// box's lower-left corner there and turns the page by its /Rotate, clockwise as viewers show it.
struct page_geometry {
  double x0, y0, x1, y1;  // the box in the old page's user space
  double width, height;   // the new page's size
  matrix to_page = k_identity;  // old user space onto the new page
};

bool geometry_of(const pageinfo &pi, page_geometry *g) {
  g->x0 = std::fmin(pi.x0, pi.x1);
  g->x1 = std::fmax(pi.x0, pi.x1);
  g->y0 = std::fmin(pi.y0, pi.y1);
  g->y1 = std::fmax(pi.y0, pi.y1);
  const double bw = g->x1 - g->x0, bh = g->y1 - g->y0;
  if (!std::isfinite(bw) || !std::isfinite(bh) || !(bw > 0) || !(bh > 0)) return false;
  matrix turn = k_identity;
  switch (pi.rotate) {
    case 90: turn = {0, -1, 1, 0, 0, bw}; break;
    case 180: turn = {-1, 0, 0, -1, bw, bh}; break;
    case 270: turn = {0, 1, -1, 0, bh, 0}; break;
    default: break;
  }
  const bool sideways = pi.rotate == 90 || pi.rotate == 270;
  g->width = sideways ? bh : bw;
  g->height = sideways ? bw : bh;
  const matrix shift{1, 0, 0, 1, -g->x0, -g->y0};
  mat_mult(&g->to_page, &turn, &shift);
  return true;
}

struct placed_annot {
  int32_t form = 0;  // input object number of the appearance form
  matrix fit = k_identity;
};

// What a kept page carries besides its content: its resource dictionary (own, else the
// nearest ancestor's) and its visible annotations.
struct page_parts {
  c_ptr<uint8_t> resources;
  int32_t resources_len = 0;
  std::vector<placed_annot> annots;
};

page_parts parts_of(const pdf_doc &doc, const pdf_obj &page) {
  page_parts parts;
  const uint8_t *t;
  int32_t n;
  if (obj_dict_text(doc.data.get(), doc.len, page, &t, &n)) {
    parts.resources = pdfcore_inherited_resources(doc, t, n, 32);
    if (parts.resources)
      parts.resources_len =
          static_cast<int32_t>(std::strlen(reinterpret_cast<const char *>(parts.resources.get())));
  }
  // Annotations drawn from their own keys are left to the viewer: the copy carries
  // appearance forms only.
  for (const annot_appearance &a : page_visible_annotations(doc, page)) {
    if (a.kind != annot_kind::appearance) continue;
    placed_annot p;
    p.form = a.stream_num;
    if (appearance_placement(doc, a, &p.fit)) parts.annots.push_back(p);
  }
  return parts;
}

// The catalog's /OCProperties value, a dictionary or a reference, as text; "" when absent.
std::string optional_content_of(const pdf_doc &doc) {
  const pdf_obj *catalog = obj_find(doc.objs, doc.root);
  const uint8_t *t;
  int32_t n;
  if (!catalog || !obj_dict_text(doc.data.get(), doc.len, *catalog, &t, &n)) return "";
  const int32_t v = dict_key(t, n, "OCProperties");
  if (v < 0) return "";
  if (t[v] == '<') {
    int32_t len = 0;
    c_ptr<uint8_t> dict = dict_text_at(t, n, v, &len);
    return dict ? std::string(reinterpret_cast<const char *>(dict.get()), static_cast<size_t>(len))
                : "";
  }
  if (value_ref(res_span{t, v, n}) <= 0) return "";
  return std::string(reinterpret_cast<const char *>(t + v),
                     static_cast<size_t>(value_end(t, v, n) - v));
}

// The message of a failed call; whatever was built so far is released by its owner on return.
bool fail(const char *message) {
  pdfcore_set_error("%s", message);
  return false;
}

// Collects the objects the kept pages' resources and annotations name, in page order.
// A text collected once names nothing new the next time: pages that inherit one resources
// dictionary are walked through it once, however many they are and however large it is.
bool collect_pages(carry_plan &plan, const pdf_doc &doc, const std::vector<int32_t> &kept) {
  std::unordered_set<std::string, text_hash, std::equal_to<>> collected;
  for (int32_t p : kept) {
    const pdf_obj *page = obj_find(doc.objs, doc.pages.items[static_cast<size_t>(p)].num);
    if (!page) return false;
    page_parts parts = parts_of(doc, *page);
    if (parts.resources) {
      const std::string_view text(reinterpret_cast<const char *>(parts.resources.get()),
                                  static_cast<size_t>(parts.resources_len));
      if (collected.find(text) == collected.end()) {
        if (!carry_collect(plan, doc, parts.resources.get(), parts.resources_len, true))
          return false;
        collected.emplace(text);
      }
    }
    for (const placed_annot &a : parts.annots)
      if (!carry_collect_object(plan, doc, a.form)) return false;
  }
  return true;
}

// The catalog's optional-content configuration, its objects collected after the pages'; ""
// when there is none. A reference to nothing would only say null, so the catalog then goes
// without the entry.
std::string collect_optional_content(carry_plan &plan, const pdf_doc &doc) {
  std::string oc = optional_content_of(doc);
  if (oc.empty()) return oc;
  const uint8_t *text = reinterpret_cast<const uint8_t *>(oc.data());
  const int32_t len = static_cast<int32_t>(oc.size());
  carry_collect(plan, doc, text, len, false);
  if (oc[0] != '<' && carry_number(plan, value_ref(res_span{text, 0, len})) <= 0) oc.clear();
  return oc;
}

// A text with its references renumbered for the copy, the objects they name carried.
std::string carried_text(carry_plan &plan, const pdf_doc &doc, const std::string &text) {
  buf b;
  buf_init(b);
  carry_rewrite(plan, doc, reinterpret_cast<const uint8_t *>(text.data()),
                static_cast<int32_t>(text.size()), b);
  std::string out = buf_ok(b) ? std::string(reinterpret_cast<const char *>(b.data), b.len) : "";
  buf_free(b);
  return out;
}

// The file being written: its bytes and where each object begins, by output number.
struct output_file {
  buf out;
  std::vector<int64_t> offsets;
  object_seal seal;
  int64_t open_num = 0;
  uint64_t body_from = 0;

  void begin_object(int64_t num) {
    offsets[static_cast<size_t>(num)] = static_cast<int64_t>(out.len);
    put_i64(out, num);
    buf_str(out, " 0 obj\n");
    open_num = num;
    body_from = out.len;
  }
  void end_object() {
    seal.seal(out, body_from, static_cast<int32_t>(open_num));
    buf_str(out, "endobj\n");
  }
};

// Object 1, the catalog (with the optional-content configuration carried into it), and object
// 2, the page tree: page k is object 4k + 6.
void write_catalog_and_tree(output_file &f, carry_plan &plan, const pdf_doc &doc,
                            const std::string &oc, int64_t pages) {
  buf &out = f.out;
  buf_str(out, "%PDF-");
  buf_str(out, sealed_header_version(doc.security));
  buf_str(out, "\n");
  f.begin_object(1);
  if (oc.empty()) {
    buf_str(out, "<< /Type /Catalog /Pages 2 0 R >>\n");
  } else {
    buf_str(out, "<< /Type /Catalog /Pages 2 0 R /OCProperties ");
    carry_rewrite(plan, doc, reinterpret_cast<const uint8_t *>(oc.data()),
                  static_cast<int32_t>(oc.size()), out);
    buf_str(out, " >>\n");
  }
  f.end_object();
  f.begin_object(2);
  buf_str(out, "<< /Type /Pages /Count ");
  put_i64(out, pages);
  buf_str(out, " /Kids [");
  for (int64_t k = 0; k < pages; ++k) {
    if (k) buf_str(out, " ");
    put_i64(out, 4 * k + 6);
    buf_str(out, " 0 R");
  }
  buf_str(out, "]>>\n");
  f.end_object();
}

// The decoded content of page index p into `content` (emptied first). False, with the error
// set, when it cannot be had.
bool read_page_content(const pdf_doc &doc, const pdf_obj &page, int32_t p, buf &content) {
  if (content.data) {
    content.len = 0;
    content.data[0] = 0;
  }
  int unreadable = 0;
  if (!page_content_decoded(doc, page, content, &unreadable) || content.failed)
    return fail("out of memory");
  if (unreadable) {
    pdfcore_set_error("cannot decode the content of page %ld", static_cast<long>(p) + 1);
    return false;
  }
  return true;
}

// Object 4k + 3: the form holding the old page's content and resources.
void write_page_form(output_file &f, carry_plan &plan, const pdf_doc &doc, int64_t k,
                     const page_geometry &g, const buf &content, const page_parts &parts) {
  buf &out = f.out;
  f.begin_object(4 * k + 3);
  buf_str(out, "<< /Type /XObject /Subtype /Form /BBox [");
  put_num(out, g.x0);
  buf_str(out, " ");
  put_num(out, g.y0);
  buf_str(out, " ");
  put_num(out, g.x1);
  buf_str(out, " ");
  put_num(out, g.y1);
  buf_str(out, "]");
  if (!is_identity(g.to_page)) {
    buf_str(out, " /Matrix [");
    put_matrix(out, g.to_page);
    buf_str(out, "]");
  }
  buf_str(out, " /Length ");
  put_i64(out, static_cast<int64_t>(content.len));
  if (parts.resources) {
    buf_str(out, " /Resources");
    carry_rewrite(plan, doc, parts.resources.get(), parts.resources_len, out);
  }
  buf_str(out, " >>\nstream\n");
  buf_bytes(out, content.data, content.len);
  buf_str(out, "\nendstream\n");
  f.end_object();
}

// What the new page draws: the form, then the annotations' appearances over it, in the old
// page's user space. *names receives the XObject entries the annotations are drawn by.
std::string page_drawing(const carry_plan &plan, const page_parts &parts, const page_geometry &g,
                         std::string *names) {
  std::string draw = k_draw_form;
  int32_t serial = 0;
  for (const placed_annot &a : parts.annots) {
    const int32_t m = carry_number(plan, a.form);
    if (m <= 0) continue;
    matrix cm;
    mat_mult(&cm, &g.to_page, &a.fit);
    if (!finite(cm)) continue;
    ++serial;
    draw += "\nq ";
    put_matrix(draw, cm);
    draw += " cm /A" + std::to_string(serial) + " Do Q";
    *names += " /A" + std::to_string(serial) + " " + std::to_string(m) + " 0 R";
  }
  return draw;
}

// Object 4k + 5, the page's content stream, and object 4k + 6, the page itself.
void write_page_object(output_file &f, int64_t k, const page_geometry &g, const std::string &draw,
                       const std::string &names) {
  buf &out = f.out;
  f.begin_object(4 * k + 5);
  buf_str(out, "<< /Length ");
  put_i64(out, static_cast<int64_t>(draw.size()));
  buf_str(out, " >>\nstream\n");
  buf_bytes(out, draw.data(), draw.size());
  buf_str(out, "\nendstream\n");
  f.end_object();

  f.begin_object(4 * k + 6);
  buf_str(out, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ");
  put_num(out, g.width);
  buf_str(out, " ");
  put_num(out, g.height);
  buf_str(out, "] /Contents ");
  put_i64(out, 4 * k + 5);
  buf_str(out, " 0 R /Resources << /XObject << /F ");
  put_i64(out, 4 * k + 3);
  buf_str(out, " 0 R");
  buf_str(out, names.c_str());
  buf_str(out, " >> >> >>\n");
  f.end_object();
}

// The three objects of kept page k, page index p. False, with the error set, on failure.
bool write_page(output_file &f, carry_plan &plan, const pdf_doc &doc, int64_t k, int32_t p,
                buf &content) {
  const pageinfo &pi = doc.pages.items[static_cast<size_t>(p)];
  const pdf_obj *page = obj_find(doc.objs, pi.num);
  if (!page) return fail("failed to build output");
  page_geometry g;
  if (!geometry_of(pi, &g)) {
    pdfcore_set_error("page %ld has a degenerate box", static_cast<long>(p) + 1);
    return false;
  }
  if (!read_page_content(doc, *page, p, content)) return false;
  page_parts parts = parts_of(doc, *page);
  if (f.out.len + content.len + static_cast<uint64_t>(parts.resources_len) > copy_size_limit(doc))
    return fail("failed to build output");
  write_page_form(f, plan, doc, k, g, content, parts);
  std::string names;
  const std::string draw = page_drawing(plan, parts, g, &names);
  write_page_object(f, k, g, draw, names);
  return true;
}

// The cross-reference table for objects 1 to size - 1 and the trailer. False when an offset
// does not fit the table's ten digits.
bool write_xref_and_trailer(output_file &f, int64_t size, const std::string &encryption) {
  buf &out = f.out;
  const int64_t xref_at = static_cast<int64_t>(out.len);
  if (!put_xref_table(out, f.offsets, size)) return false;
  buf_str(out, "trailer\n<< /Size ");
  put_i64(out, size);
  buf_str(out, " /Root 1 0 R");
  buf_str(out, encryption.c_str());
  buf_str(out, " >>\nstartxref ");
  put_i64(out, xref_at);
  buf_str(out, "\n%%EOF\n");
  return true;
}

// Collects what the kept pages reach, writes the catalog, the page tree, each kept page and
// the copies, and replaces the output with the finished file once it reads back.
bool emit(const pdf_doc &doc, const int32_t *blank_idx, int32_t n_blank, int32_t n_kept,
          const char *output_path, const lsf_copy_sink *sink) {
  if (!output_path && !sink) return fail("NULL output path");
  const int32_t count = doc.pages.count();
  if (count < 1) return fail("document has no pages");
  const std::vector<int32_t> kept = kept_page_indexes(count, blank_idx, n_blank, n_kept);
  const int64_t pages = static_cast<int64_t>(kept.size());

  // The objects the pages name come first, then those of the optional-content configuration;
  // whatever those reach follows as it is met while the copies are written.
  carry_plan plan;
  carry_init(plan, doc, static_cast<int32_t>(4 * pages + 3));
  if (!collect_pages(plan, doc, kept)) return fail("failed to build output");
  const std::string oc = collect_optional_content(plan, doc);

  output_file f;
  f.seal.sec = &doc.security;
  f.offsets.assign(static_cast<size_t>(4 * pages + 3), -1);
  buf_init(f.out);
  write_catalog_and_tree(f, plan, doc, oc, pages);
  buf content;
  for (int64_t k = 0; k < pages && buf_ok(f.out); ++k)
    if (!write_page(f, plan, doc, k, kept[static_cast<size_t>(k)], content)) return false;
  buf_free(content);

  // The copy is encrypted as the original was: its /Encrypt dictionary (written in the clear,
  // after the copies it may name) and the first half of its /ID, which the file key depends on.
  const doc_security &sec = doc.security;
  const std::string encrypt = sec.active ? carried_text(plan, doc, sec.dict_text) : "";
  carry_write_copies(plan, doc, f.out, f.offsets, &f.seal);
  if (f.out.len > copy_size_limit(doc)) return fail("failed to build output");
  int64_t size = static_cast<int64_t>(plan.base) + static_cast<int64_t>(plan.copies.size());
  std::string encryption;
  if (sec.active) {
    f.offsets.resize(static_cast<size_t>(size) + 1, -1);
    f.offsets[static_cast<size_t>(size)] = static_cast<int64_t>(f.out.len);
    put_i64(f.out, size);
    buf_str(f.out, " 0 obj\n");
    buf_str(f.out, encrypt.c_str());
    buf_str(f.out, "\nendobj\n");
    encryption = " /Encrypt " + std::to_string(size) + " 0 R";
    if (!sec.id_first.empty()) encryption += " /ID [" + sec.id_first + " " + sec.id_first + "]";
    ++size;
  }
  if (!write_xref_and_trailer(f, size, encryption)) return fail("failed to build output");

  buf &out = f.out;
  if (!buf_ok(out) || out.len == 0) return fail("failed to build output");
  if (!lsf_copy_reads_back(out.data, out.len, pages, sec.active ? &sec : nullptr))
    return fail("failed to build output");
  if (!lsf_deliver_copy(output_path, sink, out.data, out.len)) return false;
  pdfcore_set_error("%s", "");
  return true;
}

}  // namespace

int lsf_emit_blank_removal(const pdf_doc &doc, const int32_t *blank_idx, int32_t n_blank,
                           int32_t n_kept, const char *output_path,
                           const lsf_copy_sink *sink) {
  return copy_guarded([&] { return emit(doc, blank_idx, n_blank, n_kept, output_path, sink); });
}

bool lsf_copy_reads_back(const uint8_t *bytes, uint64_t n, int64_t n_pages,
                         const doc_security *original) {
  if (!bytes || n == 0 || n > static_cast<uint64_t>(INT32_MAX)) return false;
  try {
    c_ptr<uint8_t> copy_bytes(static_cast<uint8_t *>(std::malloc(n)));
    if (!copy_bytes) return false;
    std::memcpy(copy_bytes.get(), bytes, n);
    pdf_doc copy;
    if (doc_load_bytes(std::move(copy_bytes), static_cast<int32_t>(n), "", copy, nullptr, original) != 0)
      return false;
    // The pages must come through the copy's own tree (object 2), not from the reader's
    // search for page objects when a catalog names no readable tree.
    const pdf_obj *catalog = obj_find(copy.objs, 1);
    if (copy.root != 1 || !catalog || parse_pages_ref(copy.data.get(), copy.len, *catalog) != 2 ||
        copy.pages.count() != n_pages)
      return false;
    for (int64_t k = 0; k < n_pages; ++k)
      if (copy.pages.items[static_cast<size_t>(k)].num != 4 * k + 6) return false;
    return true;
  } catch (const std::bad_alloc &) {
    return false;
  }
}
