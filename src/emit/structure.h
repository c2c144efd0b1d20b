// The tagged structure of a document copy: the structure tree with what hangs on removed pages
// taken out, and its parent tree cut down to the keys the kept pages and annotations use.
#pragma once

#include <string>

#include "emit/doc_edits.h"
#include "pdfcore/document.h"

// "" when the catalog has no structure tree that can be read. Otherwise the text of the copy's
// /StructTreeRoot value: the catalog's reference as written, with the pruned root dictionary in
// edits.replaced, or the pruned dictionary itself when the catalog holds it inline.
// Elements whose kids all sat on removed pages go into edits.dropped (and so do the marked-
// content and object references held as objects of their own that are taken out); elements
// whose kids changed, or whose /Pg named a removed page, get a replacement text.
std::string prune_structure(const pdf_doc &doc, const kept_pages_map &map, copy_edits &edits);
