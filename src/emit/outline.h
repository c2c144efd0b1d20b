#pragma once
#include "emit/doc_edits.h"
void mend_outline(const pdf_doc &doc, copy_edits &edits);
