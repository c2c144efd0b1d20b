// Writing the document copy: the input document itself with the blank pages taken out. Kept
// pages are their own page objects; the catalog keeps the outline, destinations, labels, form,
// tags and metadata; stream data are copied as they are, never decoded.
#pragma once

#include <cstdint>

#include "emit/replace_file.h"
#include "pdfcore/document.h"

// Writes output_path as the document without the pages listed in blank_idx (0-based,
// ascending), keeping at most n_kept pages (at least one: the first page when every page is
// blank). 1 when the file was written (error text ""), 0 with the error text set; output_path
// is then untouched.
int lsf_emit_document_copy(const pdf_doc &doc, const int32_t *blank_idx, int32_t n_blank,
                           int32_t n_kept, const char *output_path,
                           const lsf_copy_sink *sink = nullptr);
