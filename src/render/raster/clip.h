// Rectangular clipping: W and W* narrow the raster's clip rectangle to the device box of the
// clipping path. Saving and restoring the clip belongs to q and Q, with the rest of the
// graphics state.
#pragma once

#include "render/raster/path.h"
#include "render/raster/raster.h"

// Whether p under m bounds exactly its device box: one subpath of straight sides, each on a
// device axis (the rectangle of an upright re, however the page turns it).
bool path_is_device_rect(const path *p, const matrix *m);
// Intersects the clip with the box of p under m; a path without segments leaves it as it was.
// A path that is not a device rectangle makes the clip loose.
void clip_to_path(raster *r, const path *p, const matrix *m);
// Intersects the clip with a device box.
void clip_narrow(raster *r, const pix_box &box);
