// The blank decision. It errs towards keeping: a page is blank only when it shows no text,
// everything on it could be read, and its render is light enough.
#include "engine/classify.h"


#include "emit/gather.h"
#include "engine/results.h"
#include "pdfcore/annots.h"
#include "render/render.h"

namespace {

// Bytes that may stand directly before an operator. ">" ends a hexadecimal string, which many
// producers write straight before Tj.
bool is_text_delimiter(uint8_t c) {
  switch (c) {
    case 0: case 9: case 10: case 12: case 13: case 32:
    case '%': case '(': case ')': case '/': case '<': case '>':
    case '[': case ']': case '{': case '}':
      return true;
    default:
      return false;
  }
}

}  // namespace

bool content_shows_text(const uint8_t *c, int32_t n) {
  if (!c || n <= 2) return false;
  for (int32_t p = 0; p + 2 < n; ++p) {
    uint8_t b = c[p + 1];
    // The operator's first byte is rarer than a delimiter: test it first.
    if (b != 'T' && b != '\'' && b != '"') continue;
    if (!is_text_delimiter(c[p])) continue;
    if (b == '\'' || b == '"') return true;
    if (c[p + 2] == 'J' || c[p + 2] == 'j') return true;
  }
  return false;
}

namespace {

// Pixels step bytes apart, their first three bytes red, green and blue.
template <int step>
double light_share_of(const uint8_t *px, int64_t count, int t) {
  if (count <= 0) return 100.0;
  const uint8_t limit = static_cast<uint8_t>(255 - t);
  int64_t light = 0;
  for (int64_t i = 0; i < count; ++i, px += step) {
    uint8_t m = px[0] < px[1] ? px[0] : px[1];
    if (px[2] < m) m = px[2];
    light += m >= limit;
  }
  return static_cast<double>(light) / static_cast<double>(count) * 100.0;
}

}  // namespace

double light_share(const uint8_t *rgba, int64_t count, int t) {
  return light_share_of<4>(rgba, count, t);
}

double light_share_rgb(const uint8_t *rgb, int64_t count, int t) {
  return light_share_of<3>(rgb, count, t);
}

namespace {

// The raster pages are drawn into and judged from, kept from page to page since pages are
// classified one at a time: a fresh one for every page costs more than drawing an empty page.
// One grown by a huge page is handed back once that page is judged.
raster s_page;
constexpr int64_t k_keep_pixels = int64_t{1} << 21;

struct page_trim {
  ~page_trim() {
    if (s_page.capacity > k_keep_pixels) s_page = raster{};
  }
};

// The steps both rules share: text keeps a page unrendered, then the render, then whatever
// could not be read or marks the page; only a page that passes them all is judged on its
// pixels, by the rule's own judgement.
template <class Judge>
page_verdict classify_with(const pdf_doc &doc, int32_t index, int dpi, bool full_render,
                           work_call *call, Judge judge) {
  using leafsift::engine::reason;
  page_verdict v;
  // Once the call's budget is spent, no page is read any further: each is kept.
  if (call && call->left < 0) {
    v.unread = true;
    return v;
  }
  const pdf_obj *page = obj_find(doc.objs, doc.pages.items[static_cast<size_t>(index)].num);
  int32_t n = 0;
  c_ptr<uint8_t> content = lsf_gather_content(doc, page, &n);
  if (call) call->left -= static_cast<int64_t>(n) * k_work_byte;
  if (content_shows_text(content.get(), n)) {
    v.text = true;
    v.reason = reason::text;
    return v;
  }
  content.reset();
  render_marks marks;
  page_trim trim_at_end;
  if (!lsf_render_raster(doc, index, dpi, s_page, &marks, !full_render, false, call)) {
    v.unread = true;
    return v;
  }
  v.rendered = true;
  const bool judged_blank = judge(s_page, v);
  if (marks.unreadable) {
    v.unread = true;
    return v;
  }
  if (marks.text_shown || marks.shading) {
    v.marked = true;
    v.reason = marks.text_shown ? reason::text : reason::shading;
    return v;
  }
  if (page && !page_visible_annotations(doc, *page).empty()) {
    v.marked = true;
    v.reason = reason::annotation;
    return v;
  }
  v.blank = judged_blank;
  v.reason = judged_blank ? reason::blank : v.paper_like ? reason::ink : reason::paper;
  return v;
}

}  // namespace

page_verdict classify_page(const pdf_doc &doc, int32_t index, int t, bool full_render,
                           work_call *call) {
  return classify_with(doc, index, k_classify_dpi, full_render, call,
                       [t](const raster &r, page_verdict &v) {
                         v.light = light_share_rgb(r.rgb.get(), int64_t{r.width} * r.height, t);
                         return v.light >= static_cast<double>(t);
                       });
}

page_verdict classify_page_with(const pdf_doc &doc, int32_t index, const detect_options &o,
                                bool full_render, work_call *call) {
  if (o.rule != blank_rule::scan)
    return classify_page(doc, index, clamp_threshold(o.threshold), full_render, call);
  page_verdict v = classify_with(doc, index, k_scan_dpi, full_render, call,
                                 [&o, call](const raster &r, page_verdict &pv) {
                                   const int w = r.width, h = r.height;
                                   if (call) call->left -= int64_t{w} * h * k_work_scan_pixel;
                                   scan_figures f = scan_judge_planes(r.rgb.get(), r.alpha.get(),
                                                                      w, h, k_scan_dpi, o.scan);
                                   pv.paper = f.paper;
                                   pv.ink_mm2 = f.ink_mm2;
                                   pv.paper_like = f.paper_like;
                                   return f.blank;
                                 });
  v.scan = true;
  return v;
}
