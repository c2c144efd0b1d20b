// The interactive form of a document copy: the fields that keep a widget on a kept page (or
// never had one), and the form dictionary listing only them. Values, appearances and the
// form's resources are carried as written; this only says what is pruned.
#pragma once

#include <string>

#include "emit/doc_edits.h"
#include "pdfcore/document.h"

// The text of the catalog's new /AcroForm value, a dictionary whose references are input
// numbers: /Fields and the calculation order /CO list the kept fields, every other key stays
// as written. Widgets of removed pages and fields left with no widget go into edits.dropped; a
// kept field whose /Kids lost some goes into edits.replaced with the /Kids that remain.
// "" when the catalog has no form dictionary.
std::string prune_form(const pdf_doc &doc, const kept_pages_map &map, copy_edits &edits);
