// The clip is a rectangle whatever the clipping path's shape, and nonzero and even-odd clips
// alike take the path's device box. A clip only ever narrows here; q and Q widen it again.

#include "render/raster/clip.h"

#include <algorithm>


void clip_to_path(raster *r, const path *p, const matrix *m) {
  if (!r || !p || !m || p->count <= 0) return;
  pix_box box;
  path_bbox_dev(r, p, m, &box);
  clip_narrow(r, box);
}

void clip_narrow(raster *r, const pix_box &box) {
  if (!r) return;
  r->clip.x0 = std::max(r->clip.x0, box.x0);
  r->clip.y0 = std::max(r->clip.y0, box.y0);
  r->clip.x1 = std::min(r->clip.x1, box.x1);
  r->clip.y1 = std::min(r->clip.y1, box.y1);
  if (r->clip.x0 >= r->clip.x1 || r->clip.y0 >= r->clip.y1) r->clip_empty = 1;
}
