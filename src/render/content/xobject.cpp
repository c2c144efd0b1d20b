// Do and BI: image XObjects and inline images are decoded and drawn over the unit square of
// user space; a Form XObject's content runs in a nested state of its own, clipped to its box,
// and whatever the form leaves in the shared raster's clip and line width is put back when it
// ends.

#include "render/content/xobject.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "pdfcore/buf.h"
#include "pdfcore/syntax.h"
#include "pdfcore/page_content.h"
#include "pdfcore/streams.h"
#include "render/content/image.h"
#include "render/raster/clip.h"
#include "render/raster/image_draw.h"
#include "render/content/interp.h"
#include "render/content/tokenizer.h"

namespace {

matrix &current_ctm(interp_state *st) { return st->ctm_stack[st->ctm_depth - 1]; }

// The six numbers of a /Matrix array, or false (the identity stands) when there are not six.
bool read_matrix(const uint8_t *t, int32_t len, matrix *m) {
  int32_t p = dict_key(t, len, "Matrix");
  if (p < 0 || t[p] != '[') return false;
  double v[6];
  for (int i = 0; i < 6; i++) {
    const int32_t q = array_item(t, p, len, i);
    if (q < 0 || !value_number(res_span{t, q, len}, &v[i])) return false;
  }
  *m = matrix{v[0], v[1], v[2], v[3], v[4], v[5]};
  return true;
}

// An inline image drawn without a document (content run on its own) still decodes: it needs
// no object but itself.
const pdf_doc &doc_or_empty(const interp_state *st) {
  static const pdf_doc empty;
  return st->doc ? *st->doc : empty;
}

// Whether an image's filters end in the JPEG decoder, whose samples cost the most to make.
bool jpeg_image(const interp_state *st, const stream_view &img) {
  res_span filters;
  if (!res_deref(&doc_or_empty(st),
                 res_span{img.dict.data, stream_view_key(img, "Filter"), img.dict.end}, &filters))
    return false;
  return value_names(filters, "DCTDecode") || value_names(filters, "DCT");
}

void draw_decoded(interp_state *st, const stream_view &img, const image_options &opt) {
  if (!raster_spend(st->raster, k_work_draw)) return;
  int w = 0, h = 0;
  bool stencil = false, unreadable = false;
  c_ptr<uint8_t> alpha;
  // Knowing where the image lands, the decoder converts only the pixels the raster takes.
  image_box box;
  image_options o = opt;
  if (!st->raster->full_images && image_axis_aligned(current_ctm(st)) &&
      image_box_of(st->raster, current_ctm(st), 1.0, 1.0, &box))
    o.sample_only = &box;
  uint64_t source_pixels = 0;
  o.source_pixels = &source_pixels;
  bool one_bit = false;
  o.one_bit = &one_bit;
  bool sampled = false;
  c_ptr<uint8_t> px =
      decode_image(doc_or_empty(st), img, &w, &h, &alpha, &stencil, &unreadable, o, &sampled);
  if (unreadable || !px) st->raster->unreadable = 1;
  if (!px) return;
  const int64_t samples = static_cast<int64_t>(std::max<uint64_t>(
      source_pixels, static_cast<uint64_t>(w) * static_cast<uint64_t>(h)));
  work_call *call = st->raster->call;
  bool first = false;
  if (call && img.num > 0 && static_cast<size_t>(img.num) < call->images_seen.size()) {
    first = !call->images_seen[static_cast<size_t>(img.num)];
    call->images_seen[static_cast<size_t>(img.num)] = 1;
  }
  if (!raster_spend(st->raster, samples * (jpeg_image(st, img) ? k_work_jpeg_sample : k_work_sample),
                    first))
    return;
  if (sampled && !raster_spend(st->raster, static_cast<int64_t>(box.xb - box.xa) *
                                               static_cast<int64_t>(box.yb - box.ya) * k_work_pixel))
    return;
  // A page already kept needs no pixels of an image that could not be read.
  if (unreadable && st->raster->stop_when_kept) return;
  if (stencil) {
    // A stencil mask paints its marking samples in the fill colour.
    double r = 0, g = 0, b = 0;
    color_get(&st->fill_color, &r, &g, &b);
    const uint8_t c[3] = {static_cast<uint8_t>(r * 255 + 0.5), static_cast<uint8_t>(g * 255 + 0.5),
                          static_cast<uint8_t>(b * 255 + 0.5)};
    uint8_t *p = px.get();
    for (uint64_t i = 0, n = static_cast<uint64_t>(w) * static_cast<uint64_t>(h); i < n;
         i++, p += 4)
      std::memcpy(p, c, 3);
  }
  if (sampled)
    draw_sampled(st->raster, box, px.get(), alpha.get(), st->raster->fill_opacity);
  else
    draw_pixels(st->raster, current_ctm(st), 1.0, 1.0, w, h, px.get(), alpha.get(),
                st->raster->fill_opacity, one_bit);
}

void draw_image(interp_state *st, const pdf_obj &obj, const uint8_t *t, int32_t len) {
  matrix saved = current_ctm(st);
  matrix m;
  if (read_matrix(t, len, &m)) mat_mult(&current_ctm(st), &current_ctm(st), &m);
  stream_view img;
  if (stream_view_of(*st->doc, obj, &img))
    draw_decoded(st, img, image_options{});
  else
    st->raster->unreadable = 1;
  current_ctm(st) = saved;
}

// The form's /BBox as a rectangle path, or false when it has not four numbers.
bool read_bbox(const uint8_t *t, int32_t len, path *box) {
  int32_t p = dict_key(t, len, "BBox");
  if (p < 0 || t[p] != '[') return false;
  double v[4];
  for (int i = 0; i < 4; i++) {
    const int32_t q = array_item(t, p, len, i);
    if (q < 0 || !value_number(res_span{t, q, len}, &v[i])) return false;
  }
  path_rect(box, v[0], v[1], v[2] - v[0], v[3] - v[1]);
  return true;
}

// A form paints nothing outside its box. The clip being a device rectangle, a turned or
// sheared box clips to its device bounding rectangle, loosely: the form's dark paint may then
// reach a little beyond its box, but its light paint never erases the page around it. The
// form's own Q operators cannot lift it.
void clip_to_bbox(raster *r, const uint8_t *t, int32_t len, const matrix &ctm) {
  path box;
  if (!read_bbox(t, len, &box)) return;
  clip_to_path(r, &box, &ctm);
}

bool form_running(const interp_state *st, int32_t num) {
  for (const interp_state *s = st; s; s = s->caller)
    if (s->form_num == num) return true;
  return false;
}

void run_form(interp_state *st, const pdf_obj &obj, const uint8_t *t, int32_t len) {
  raster *r = st->raster;
  // A form inside itself, or nested deeper than any real document needs, is not run; the
  // page is then not judged on a render that lacks it.
  if (st->form_depth >= k_max_form_depth || form_running(st, obj.num)) {
    r->unreadable = 1;
    return;
  }
  if (!raster_spend(r, k_work_draw + static_cast<int64_t>(std::max(0, obj.stream_end - obj.stream_start)) * k_work_byte))
    return;
  matrix f = k_identity;
  read_matrix(t, len, &f);
  buf content;
  int unreadable = 0;
  if (!page_content_decoded(*st->doc, obj, content, &unreadable) || content.failed) {
    r->unreadable = 1;
    return;
  }
  if (unreadable) r->unreadable = 1;
  c_ptr<uint8_t> res = pdfcore_obj_resources(*st->doc, obj.num);
  std::unique_ptr<interp_state> fs(new (std::nothrow) interp_state);
  if (!fs) {
    r->unreadable = 1;
    return;
  }
  matrix ctm;
  mat_mult(&ctm, &current_ctm(st), &f);
  if (res) {
    int32_t rl = static_cast<int32_t>(std::strlen(reinterpret_cast<const char *>(res.get())));
    interp_state_setup(*fs, st->doc, r, res.get(), rl, ctm);
  } else {
    interp_state_setup(*fs, st->doc, r, st->resources, st->resources_len, ctm);
  }
  fs->fill_color = st->fill_color;
  fs->stroke_color = st->stroke_color;
  fs->fill_space = st->fill_space;
  fs->stroke_space = st->stroke_space;
  fs->text_matrix = st->text_matrix;
  fs->line_matrix = matrix{0, 0, 0, 0, 0, 0};
  fs->font = st->font;
  fs->font_size = st->font_size;
  fs->leading = st->leading;
  fs->word_spacing = st->word_spacing;
  fs->char_spacing = st->char_spacing;
  fs->line_cap = st->line_cap;
  fs->text_render = st->text_render;
  fs->caller = st;
  fs->form_num = obj.num;
  fs->form_depth = st->form_depth + 1;

  // The format brackets a form in q and Q: its clip and line width end with it.
  // The form's state starts at its own first level, so its unmatched Q operators cannot
  // lift the box's clip.
  clip_box clip = r->clip;
  int empty = r->clip_empty;
  double lw = r->line_width;
  clip_to_bbox(r, t, len, ctm);
  int32_t n = content.len > INT32_MAX ? INT32_MAX : static_cast<int32_t>(content.len);
  interp_execute(fs.get(), content.data, n);
  r->clip = clip;
  r->clip_empty = empty;
  r->line_width = lw;
}

// Without a /Subtype, a damaged dictionary still says what it is by naming /Image or /Form
// as one of its own values (a name inside a nested dictionary says nothing of this one).
bool names_itself(const uint8_t *t, int32_t len, const char *name) {
  const int32_t open = skip_blank(t, 0, len);
  if (open + 1 >= len || t[open] != '<' || t[open + 1] != '<') return false;
  bool found = false;
  dict_entries(t, open + 2, len, [&](int32_t, int32_t v) {
    found = value_is_name(res_span{t, v, len}, name);
    return !found;
  });
  return found;
}

}  // namespace

void xobject_do(interp_state *st, const char *name) {
  if (!st || !st->raster || !st->doc || !name || !st->resources) return;
  res_kind kind = res_kind::ref;
  int32_t pos = res_value(st->resources, st->resources_len, "XObject", &kind);
  if (pos < 0 || kind == res_kind::array) return;
  res_span dict;
  if (!res_deref(st->doc, res_span{st->resources, pos, st->resources_len}, &dict)) return;
  int32_t v = dict_value(dict.data, dict.pos, dict.end, name);
  if (v < 0) return;
  // Only indirect references are followed: an XObject must be a stream.
  const pdf_obj *obj = obj_find(st->doc->objs, value_ref(res_span{dict.data, v, dict.end}));
  if (!obj) return;
  const uint8_t *t = nullptr;
  int32_t len = 0;
  if (!obj_dict_text(st->doc->data.get(), st->doc->len, *obj, &t, &len)) return;
  int32_t sv = dict_key(t, len, "Subtype");
  bool image = sv >= 0 ? value_is_name(res_span{t, sv, len}, "Image") : names_itself(t, len, "Image");
  bool form = sv >= 0 ? value_is_name(res_span{t, sv, len}, "Form") : names_itself(t, len, "Form");
  if (image)
    draw_image(st, *obj, t, len);
  else if (form)
    run_form(st, *obj, t, len);
}

void inline_image_draw(interp_state *st, const uint8_t *content, int32_t params, int32_t id,
                       int32_t data_start, int32_t data_end) {
  if (!st || !st->raster || !content || id < params || data_end < data_start) return;
  if (data_end == data_start) {
    st->raster->unreadable = 1;
    return;
  }
  // The image's own entries and data, read where they stand in the content.
  stream_view img;
  img.dict = res_span{content, params, id};
  img.data = content + data_start;
  img.len = data_end - data_start;
  img.inline_image = true;
  image_options opt;
  opt.resources = st->resources;
  opt.resources_len = st->resources_len;
  draw_decoded(st, img, opt);
}
