#pragma once
#include <string>
#include "emit/doc_edits.h"
std::string prune_form(const pdf_doc &doc, const kept_pages_map &map, copy_edits &edits);
