// The clip is a rectangle whatever the clipping path's shape, and nonzero and even-odd clips
// alike take the path's device box; a clip that is wider than its path is marked loose, and
// paint inside it then only darkens. A clip only ever narrows here; q and Q widen it again.

#include "render/raster/clip.h"

#include <algorithm>
#include <cmath>


namespace {

// Device points closer than this on one axis count as on a line along the other.
constexpr double k_axis_tolerance = 1e-3;

bool on_device_axis(const path_pt &a, const path_pt &b) {
  return std::fabs(a.x - b.x) <= k_axis_tolerance || std::fabs(a.y - b.y) <= k_axis_tolerance;
}

path_pt to_device(const matrix &m, const path_pt &p) {
  return {m.a * p.x + m.c * p.y + m.e, m.b * p.x + m.d * p.y + m.f};
}

}  // namespace

bool path_is_device_rect(const path *p, const matrix *m) {
  if (!p || !m || p->count <= 0) return false;
  const path_seg *s = p->segs.get();
  int sides = 0;
  for (int i = 0; i < p->count; i++) {
    if (s[i].kind != seg_kind::line || (i > 0 && s[i].starts_subpath)) return false;
    const path_pt a = to_device(*m, s[i].p0), b = to_device(*m, s[i].p3);
    if (!on_device_axis(a, b)) return false;
    if (std::fabs(a.x - b.x) > k_axis_tolerance || std::fabs(a.y - b.y) > k_axis_tolerance)
      sides++;
  }
  // The side that closes the subpath, drawn or not.
  if (!on_device_axis(to_device(*m, s[p->count - 1].p3), to_device(*m, s[0].p0))) return false;
  return sides <= 4;
}

void clip_to_path(raster *r, const path *p, const matrix *m) {
  if (!r || !p || !m || p->count <= 0) return;
  pix_box box;
  path_bbox_dev(r, p, m, &box);
  clip_narrow(r, box);
  if (!path_is_device_rect(p, m)) r->clip.loose = true;
}

void clip_narrow(raster *r, const pix_box &box) {
  if (!r) return;
  r->clip.x0 = std::max(r->clip.x0, box.x0);
  r->clip.y0 = std::max(r->clip.y0, box.y0);
  r->clip.x1 = std::min(r->clip.x1, box.x1);
  r->clip.y1 = std::min(r->clip.y1, box.y1);
  if (r->clip.x0 >= r->clip.x1 || r->clip.y0 >= r->clip.y1) r->clip_empty = 1;
}
