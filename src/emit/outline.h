// The outline of a document copy made safe to follow: its items are carried as written, and
// where a /First or /Next leads back to an item already met (a loop, or one item hung in two
// places) the link is cut, so that a reader walking the tree ends.
#pragma once

#include "emit/doc_edits.h"
#include "pdfcore/document.h"

// Walks the catalog's /Outlines and puts into edits.replaced every item that needs mending:
// a /First or /Next to an item already met, or past the depth and item bounds, left out; a
// parent's /First and /Last set to the ends of its chain as walked; /Count recomputed, its
// sign kept, where descendants changed; /Prev set to the walked predecessor in a chain that
// was cut. An outline with nothing to cut gets no edits.
void mend_outline(const pdf_doc &doc, copy_edits &edits);
