// Stroking: a band of the line width along every straight piece of a path, painted as a filled
// quadrilateral with a disc at each end, so joins and line ends come out round. Dashes, mitred
// or bevelled joins and other caps are not drawn.
#pragma once

#include "render/raster/path.h"
#include "render/raster/raster.h"

void raster_stroke(raster *r, const path *p, const matrix *m, double red, double green,
                   double blue, double opacity);
// A disc in device pixels: pixels whose centre lies within radius of (cx, cy).
void fill_circle_dev(raster *r, double cx, double cy, double radius, double red, double green,
                     double blue, double opacity);
