// Pattern dictionaries and halftone regions of JBIG2: the collective bitmap cut into patterns,
// and the grey-scale image, decoded bitplane by bitplane, whose values pick the pattern drawn
// at each cell of the halftone grid. Composing the region onto the page is the caller's.
#include "jbig2_halftone.h"

#include <climits>
#include <new>

#include "jbig2_generic.h"

namespace jbig2 {

namespace {

// The big-endian fields of a segment's data header, every read checked against its end.
struct field_reader {
  const uint8_t *data;
  int32_t len;
  int32_t pos = 0;

  bool u8(uint32_t *v) { return un(1, v); }
  bool u16(uint32_t *v) { return un(2, v); }
  bool u32(uint32_t *v) { return un(4, v); }
  bool s32(int32_t *v) {
    uint32_t u = 0;
    if (!un(4, &u)) return false;
    *v = static_cast<int32_t>(u);
    return true;
  }
  const uint8_t *rest() const { return data + pos; }
  int32_t rest_len() const { return len - pos; }

 private:
  bool un(int n, uint32_t *v) {
    if (len - pos < n) return false;
    uint32_t x = 0;
    for (int i = 0; i < n; i++) x = (x << 8) | data[pos + i];
    pos += n;
    *v = x;
    return true;
  }
};

// The adaptive pixels a pattern dictionary's collective bitmap is coded with: the first one
// reaches back a whole pattern, to the same pixel of the pattern before.
void pattern_dict_at(int template_id, int16_t hdpw_back, generic_params *p) {
  p->at_x[0] = hdpw_back;
  p->at_y[0] = 0;
  if (template_id == 0) {
    const int8_t x[3] = {-3, 2, -2}, y[3] = {-1, -2, -2};
    for (int i = 0; i < 3; i++) {
      p->at_x[i + 1] = x[i];
      p->at_y[i + 1] = y[i];
    }
  }
}

// The adaptive pixels of grey-scale bitplanes: each template's nominal ones.
void gray_at(int template_id, generic_params *p) {
  const int8_t x[4] = {3, -3, 2, -2}, y[4] = {-1, -1, -2, -2};
  for (int i = 0; i < 4; i++) {
    p->at_x[i] = x[i];
    p->at_y[i] = y[i];
  }
  if (template_id >= 2) p->at_x[0] = 2;
}

struct halftone_header {
  bool mmr = false;
  int template_id = 0;
  bool enable_skip = false;
  combine op = combine::or_;
  int def_pixel = 0;
  uint32_t grid_w = 0, grid_h = 0;  // HGW, HGH
  int32_t grid_x = 0, grid_y = 0;   // HGX, HGY, in 1/256 pixel
  uint32_t step_x = 0, step_y = 0;  // HRX, HRY, in 1/256 pixel
};

bool read_halftone_header(field_reader &r, halftone_header *h) {
  uint32_t flags = 0;
  if (!r.u8(&flags) || !r.u32(&h->grid_w) || !r.u32(&h->grid_h) || !r.s32(&h->grid_x) ||
      !r.s32(&h->grid_y) || !r.u16(&h->step_x) || !r.u16(&h->step_y)) {
    return false;
  }
  h->mmr = flags & 1;
  h->template_id = static_cast<int>((flags >> 1) & 3);
  h->enable_skip = (flags >> 3) & 1;
  const uint32_t op = (flags >> 4) & 7;
  if (op > static_cast<uint32_t>(combine::replace)) return false;
  h->op = static_cast<combine>(op);
  h->def_pixel = static_cast<int>((flags >> 7) & 1);
  return true;
}

// The top left corner of cell (ng, mg) of the grid in the region, rounded down to the pixel:
// the grid's origin plus mg rows along (HRY, HRX) and ng columns along (HRX, -HRY).
void cell_corner(const halftone_header &h, uint32_t mg, uint32_t ng, int64_t *x, int64_t *y) {
  const int64_t sx = h.step_x, sy = h.step_y;
  const int64_t fx = h.grid_x + int64_t{mg} * sy + int64_t{ng} * sx;
  const int64_t fy = h.grid_y + int64_t{mg} * sx - int64_t{ng} * sy;
  *x = fx >> 8;  // arithmetic shift: floor, for corners left of or above the region too
  *y = fy >> 8;
}

bool outside(int64_t x, int64_t y, int32_t pw, int32_t ph, const bitmap &region) {
  return x + pw <= 0 || x >= region.width() || y + ph <= 0 || y >= region.height();
}

// HSKIP: the cells whose pattern would fall wholly outside the region are not coded.
bool make_skip(const halftone_header &h, const bitmap &pattern, const bitmap &region,
               bitmap *skip, budget *b) {
  const int32_t gw = static_cast<int32_t>(h.grid_w), gh = static_cast<int32_t>(h.grid_h);
  if (!skip->create(gw, gh, 0, b)) return false;
  for (int32_t mg = 0; mg < gh; mg++) {
    for (int32_t ng = 0; ng < gw; ng++) {
      int64_t x = 0, y = 0;
      cell_corner(h, static_cast<uint32_t>(mg), static_cast<uint32_t>(ng), &x, &y);
      if (outside(x, y, pattern.width(), pattern.height(), region)) skip->set(ng, mg, 1);
    }
  }
  return true;
}

// planes[j] ^= planes[j + 1]: the coded bitplanes are the Gray code of the values, so each
// plane becomes a binary digit once the one above it is.
void ungray(const bitmap &above, bitmap *plane) {
  const uint64_t n = plane->bytes();
  const uint8_t *a = above.data();
  uint8_t *p = plane->data();
  for (uint64_t i = 0; i < n; i++) p[i] ^= a[i];
}

// The grey-scale image as bpp bitplanes, planes[bpp - 1] the most significant, already turned
// from Gray code into binary digits. Arithmetic planes share one decoder and one set of
// contexts, which carry over from plane to plane; MMR planes follow each other byte aligned.
bool decode_gray_planes(const halftone_header &h, const uint8_t *data, int32_t len,
                        const bitmap *skip, int bpp, bitmap *planes, budget *b) {
  const int32_t gw = static_cast<int32_t>(h.grid_w), gh = static_cast<int32_t>(h.grid_h);
  generic_params gp;
  gp.template_id = h.template_id;
  gp.tpgdon = false;
  gray_at(h.template_id, &gp);
  gp.skip = skip;
  mq_decoder mq;
  mq_contexts cx;
  if (!h.mmr) {
    if (!cx.create(generic_context_count(h.template_id))) return false;
    mq.start(data, len);
  }
  int32_t at = 0;
  for (int j = bpp - 1; j >= 0; j--) {
    if (!planes[j].create(gw, gh, 0, b)) return false;
    if (h.mmr) {
      int32_t used = 0;
      if (!decode_mmr(data + at, len - at, &planes[j], &used, b)) return false;
      at += used;
    } else if (!decode_generic(gp, mq, cx, &planes[j], b)) {
      return false;
    }
    if (j + 1 < bpp) ungray(planes[j + 1], &planes[j]);
  }
  return true;
}

// Draws the pattern each grid cell's grey value picks.
bool draw_cells(const halftone_header &h, const bitmap *const *patterns, uint32_t count,
                const bitmap *planes, int bpp, bitmap *region, budget *b) {
  for (uint32_t mg = 0; mg < h.grid_h; mg++) {
    for (uint32_t ng = 0; ng < h.grid_w; ng++) {
      uint64_t value = 0;
      for (int j = bpp - 1; j >= 0; j--) {
        value = (value << 1) |
                static_cast<uint64_t>(planes[j].get(static_cast<int32_t>(ng),
                                                    static_cast<int32_t>(mg)));
      }
      // A value past the last pattern is an encoder's error; the nearest pattern, the darkest
      // or lightest there is, draws the cell rather than losing the region.
      if (value >= count) value = count - 1;
      const bitmap &pattern = *patterns[value];
      int64_t x = 0, y = 0;
      cell_corner(h, mg, ng, &x, &y);
      if (outside(x, y, pattern.width(), pattern.height(), *region)) continue;
      if (!region->compose(pattern, x, y, h.op, b)) return false;
    }
  }
  return true;
}

}  // namespace

bool decode_pattern_dict(const uint8_t *data, int32_t len, std::vector<bitmap> *out,
                         budget *b) {
  if (len < 0 || (len > 0 && !data)) return false;
  field_reader r{data, len};
  uint32_t flags = 0, hdpw = 0, hdph = 0, graymax = 0;
  if (!r.u8(&flags) || !r.u8(&hdpw) || !r.u8(&hdph) || !r.u32(&graymax)) return false;
  const bool mmr = flags & 1;
  const int template_id = static_cast<int>((flags >> 1) & 3);
  if (hdpw == 0 || hdph == 0) return false;
  const uint64_t count = uint64_t{graymax} + 1;
  const uint64_t width = count * hdpw;
  if (width > INT32_MAX) return false;
  // The patterns' records are counted with their bits, before anything is decoded, so that a
  // GRAYMAX of billions fails at once; the records' share stays taken while the image is
  // decoded, as the dictionary itself usually does.
  const uint64_t each = uint64_t{hdph} * ((hdpw + 7) / 8);
  if (count > b->bytes_left / (each + sizeof(bitmap))) return false;
  const uint64_t records = count * sizeof(bitmap);
  if (!b->take_bytes(records)) return false;
  bool ok = false;
  bitmap all;
  if (all.create(static_cast<int32_t>(width), static_cast<int32_t>(hdph), 0, b)) {
    if (mmr) {
      int32_t used = 0;
      ok = decode_mmr(r.rest(), r.rest_len(), &all, &used, b);
    } else {
      generic_params gp;
      gp.template_id = template_id;
      gp.tpgdon = false;
      pattern_dict_at(template_id, static_cast<int16_t>(-static_cast<int32_t>(hdpw)), &gp);
      mq_contexts cx;
      mq_decoder mq;
      mq.start(r.rest(), r.rest_len());
      ok = cx.create(generic_context_count(template_id)) &&
           decode_generic(gp, mq, cx, &all, b);
    }
  }
  if (ok) {
    try {
      out->reserve(out->size() + count);
    } catch (const std::bad_alloc &) {
      ok = false;
    }
  }
  for (uint64_t g = 0; ok && g < count; g++) {
    bitmap pattern;
    ok = all.crop(static_cast<int32_t>(g * hdpw), 0, static_cast<int32_t>(hdpw),
                  static_cast<int32_t>(hdph), &pattern, b);
    if (ok) out->push_back(static_cast<bitmap &&>(pattern));
  }
  if (!ok) b->give_bytes(records);
  return ok;
}

bool decode_halftone(const uint8_t *data, int32_t len, const bitmap *const *patterns,
                     uint32_t pattern_count, bitmap *region, budget *b) {
  if (len < 0 || (len > 0 && !data)) return false;
  field_reader r{data, len};
  halftone_header h;
  if (!read_halftone_header(r, &h)) return false;
  if (pattern_count == 0 || !patterns) return false;
  for (uint32_t i = 0; i < pattern_count; i++) {
    if (!patterns[i]) return false;
  }
  region->fill(h.def_pixel);
  if (h.grid_w == 0 || h.grid_h == 0) return true;
  if (h.grid_w > INT32_MAX || h.grid_h > INT32_MAX) return false;
  if (!b->take_work(uint64_t{h.grid_w} * h.grid_h)) return false;
  int bpp = 0;
  while ((uint64_t{1} << bpp) < pattern_count) bpp++;
  // MMR bitplanes code every cell: skipping goes with arithmetic coding only.
  bitmap skip;
  if (h.enable_skip && !h.mmr && !make_skip(h, *patterns[0], *region, &skip, b)) return false;
  bitmap planes[32];
  if (!decode_gray_planes(h, r.rest(), r.rest_len(), skip.empty() ? nullptr : &skip, bpp,
                          planes, b)) {
    return false;
  }
  return draw_cells(h, patterns, pattern_count, planes, bpp, region, b);
}

}  // namespace jbig2
