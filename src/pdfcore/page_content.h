// A page's content, the one answer for the text test, the renderer and the writer: every
// stream its /Contents names, decoded through the one stream-decoding chain, joined with a
// line feed so that a split between streams at any token boundary still reads as two tokens.
#pragma once

#include <cstdint>

#include "pdfcore/buf.h"
#include "pdfcore/document.h"
#include "pdfcore/objects.h"

// Forms run inside forms this deep below the page, and no deeper: the renderer runs them and
// the text test gathers them down to the same level.
inline constexpr int k_max_form_depth = 32;

// Appends the content of `page` (a page object, or a form XObject, which is its own content)
// to out. *unreadable is set when a named stream exists but could not be fully decoded.
// Returns false when out failed to grow.
bool page_content_decoded(const pdf_doc &doc, const pdf_obj &page, buf &out, int *unreadable);
