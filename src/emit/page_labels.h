// Page labels of a document copy: the label ranges that make each kept page show the label it
// showed in the original, whatever pages were taken out before or between them.
#pragma once

#include <string>

#include "emit/doc_edits.h"
#include "pdfcore/document.h"

// The text of the copy's /PageLabels value, "<< /Nums [0 << ... >> ...] >>", keyed by positions
// in the copy; "" when the catalog holds no label range that can be read, or nothing is kept.
// Prefixes are copied as the input writes them.
std::string copy_page_labels(const pdf_doc &doc, const kept_pages_map &map);
