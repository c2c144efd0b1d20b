// Annotations as a viewer shows them over a page: appearance forms fitted onto their
// rectangles, and the shapes and text markup drawn from their own keys when they have no
// appearance. Which annotations show is the annotation reader's decision (pdfcore/annots.h).
#pragma once

#include "pdfcore/annots.h"
#include "pdfcore/document.h"
#include "pdfcore/objects.h"
#include "render/raster/geometry.h"
#include "render/raster/raster.h"

// An annotation's appearance form as it is placed on the page: the form's bounding box, carried
// through its own matrix, is fitted onto the annotation's rectangle. The form applies its own
// matrix when drawn, so only the fitting is returned. False when the form has no usable box or
// the rectangle is empty.
bool appearance_placement(const pdf_doc &doc, const annot_appearance &a, matrix *fit);

// Draws the page's visible annotations into r, over whatever the page's content drew, with
// to_device carrying the page's user space onto the raster. Annotations that only mark the
// page are not drawn.
void draw_annotations(const pdf_doc &doc, const pdf_obj &page, raster &r,
                      const matrix &to_device);
