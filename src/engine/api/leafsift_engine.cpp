// The engine interface over the reader, the renderer, the classifier and the writer. The
// layers below report failures through the process-wide error text; here each failure becomes
// an error value carrying that text, and every exception stops at this boundary.
#include "engine/api/leafsift_engine.h"

#include <new>

#include "emit/doc_copy.h"
#include "emit/writer.h"
#include "engine/classify.h"
#include "engine/options.h"
#include "engine/results.h"
#include "pdfcore/document.h"
#include "pdfcore/error.h"
#include "render/render.h"

namespace leafsift::engine {

struct budget::state {
  work_call call;
};

struct document::state {
  pdf_doc doc;
  std::string path;
};

namespace {

// Every error value holds the error text as the C interface reports it, cut to the same
// length.
error failed() { return error{pdfcore_last_error()}; }
error failed(const std::string &why) {
  pdfcore_set_error("%s", why.c_str());
  return failed();
}
error out_of_memory() { return failed("out of memory"); }
error internal(const char *while_doing, const char *path) {
  pdfcore_set_error("internal error while %s %s", while_doing, path);
  return error{pdfcore_last_error(), true};
}

detect_options engine_options(const options &o) {
  detect_options d;
  d.rule = o.rule == rule::scan ? blank_rule::scan : blank_rule::light;
  d.threshold = o.threshold;
  d.scan = o.scan;
  d.pages = o.pages;
  return d;
}

// The figure of the rule that judged the page, when it was drawn.
page_result page_of(const page_verdict &v, int32_t index) {
  page_result r;
  r.page = index + 1;
  r.text = v.text;
  r.unread = v.unread;
  r.marked = v.marked;
  r.blank = v.blank;
  r.reason = v.reason;
  if (v.rendered && !v.scan) r.light = v.light;
  if (v.rendered && v.scan) r.ink_mm2 = v.ink_mm2;
  return r;
}

}  // namespace

result<options> parse_options(const char *text) {
  try {
    detect_options d;
    std::string why;
    if (!parse_detect_options(text, &d, &why)) return failed(why);
    options o;
    o.rule = d.rule == blank_rule::scan ? rule::scan : rule::light;
    o.threshold = d.threshold;
    o.scan = d.scan;
    o.pages = d.pages;
    o.copy = d.copy;
    o.password = d.password;
    return o;
  } catch (const std::bad_alloc &) {
    return out_of_memory();
  } catch (...) {
    return internal("reading", "the options");
  }
}

options light_rule(int threshold) {
  options o;
  o.threshold = clamp_threshold(threshold);
  o.copy = copy_layout::pages;
  return o;
}

budget::budget(std::unique_ptr<state> s) : s_(std::move(s)) {}
budget::budget(budget &&) noexcept = default;
budget &budget::operator=(budget &&) noexcept = default;
budget::~budget() = default;

document::document(std::unique_ptr<state> s) : s_(std::move(s)) {}
document::document(document &&) noexcept = default;
document &document::operator=(document &&) noexcept = default;
document::~document() = default;

result<document> document::load(const char *path, const std::string *password) {
  try {
    auto s = std::make_unique<state>();
    g_err[0] = 0;
    if (!pdfcore_load(path, s->doc, password)) {
      // The loader names its reason; a failure it left unnamed is one of opening the file.
      if (g_err[0] == 0) pdfcore_set_error("cannot open %s", path);
      return failed();
    }
    s->path = path;
    return document(std::move(s));
  } catch (const std::bad_alloc &) {
    return out_of_memory();
  } catch (...) {
    return internal("reading", path ? path : "(null)");
  }
}

int32_t document::page_count() const { return s_->doc.pages.count(); }

bool document::permits_removal() const {
  const doc_security &sec = s_->doc.security;
  return !sec.active || sec.may_assemble();
}

engine::error document::removal_refusal() const {
  return engine::error{"the document's permissions do not allow removing pages: " + s_->path};
}

result<std::vector<page_result>> document::classify(const options &o, drawing how,
                                                    const page_progress &progress) const {
  try {
    const detect_options d = engine_options(o);
    const std::vector<page_range> runs = selected_pages(o.pages, page_count());
    size_t n = 0;
    for (const page_range &r : runs) n += static_cast<size_t>(r.last - r.first) + 1;
    std::vector<page_result> pages;
    pages.reserve(n);
    work_call call;
    lsf_call_work(s_->doc, call);
    const int32_t total = static_cast<int32_t>(n);
    for (const page_range &r : runs)
      for (int32_t i = r.first - 1; i < r.last; ++i) {
        pages.push_back(
            page_of(classify_page_with(s_->doc, i, d, how == drawing::whole, &call), i));
        if (progress) progress(static_cast<int32_t>(pages.size()), total);
      }
    return pages;
  } catch (const std::bad_alloc &) {
    return out_of_memory();
  } catch (...) {
    return internal("reading", s_->path.c_str());
  }
}

budget document::call_budget() const {
  auto s = std::make_unique<budget::state>();
  lsf_call_work(s_->doc, s->call);
  return budget(std::move(s));
}

result<raster> document::render(int32_t page, int dpi, budget *shared) const {
  try {
    raster r;
    work_call *call = shared ? &shared->s_->call : nullptr;
    c_ptr<uint8_t> rgba = lsf_render_page(s_->doc, page - 1, dpi, &r.width, &r.height, nullptr,
                                          false, false, call);
    if (!rgba) return failed();
    r.rgba.reset(rgba.release());
    return r;
  } catch (const std::bad_alloc &) {
    return out_of_memory();
  } catch (...) {
    return internal("reading", s_->path.c_str());
  }
}

namespace {

// Writes the copy to output_path, or hands it to sink when one is given.
result<removal> write_copy(const pdf_doc &doc, const document &self,
                           const std::vector<page_result> &pages, const char *output_path,
                           const copy_sink *sink, copy_layout layout) {
  try {
    if (pages.size() != static_cast<size_t>(self.page_count()))
      return failed("the page results are not those of this document");
    if (!self.permits_removal()) return failed(self.removal_refusal().message);
    removal r;
    std::vector<int32_t> blank_idx;
    blank_idx.reserve(pages.empty() ? 1 : pages.size());
    for (size_t i = 0; i < pages.size(); ++i)
      if (pages[i].blank) {
        blank_idx.push_back(static_cast<int32_t>(i));
        r.removed.push_back(static_cast<int32_t>(i) + 1);
      }
    const int32_t n_blank = static_cast<int32_t>(blank_idx.size());
    r.before = self.page_count();
    r.after = r.before - n_blank;
    const int written =
        layout == copy_layout::document
            ? lsf_emit_document_copy(doc, blank_idx.data(), n_blank, r.after, output_path, sink)
            : lsf_emit_blank_removal(doc, blank_idx.data(), n_blank, r.after, output_path, sink);
    if (!written) return failed();
    return r;
  } catch (const std::bad_alloc &) {
    return out_of_memory();
  } catch (...) {
    return internal("writing", output_path ? output_path : "a copy");
  }
}

}  // namespace

result<removal> document::write_without_blank(const std::vector<page_result> &pages,
                                              const char *output_path,
                                              copy_layout layout) const {
  return write_copy(s_->doc, *this, pages, output_path, nullptr, layout);
}

result<removal> document::write_without_blank(const std::vector<page_result> &pages,
                                              const copy_sink &sink,
                                              copy_layout layout) const {
  return write_copy(s_->doc, *this, pages, nullptr, &sink, layout);
}

}  // namespace leafsift::engine
