#pragma once
#include <string>
#include "emit/doc_edits.h"
std::string copy_page_labels(const pdf_doc &doc, const kept_pages_map &map);
