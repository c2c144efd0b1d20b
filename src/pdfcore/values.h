// Values written in PDF syntax, as byte ranges of the text they stand in: the value an object
// holds, and a value with its references followed. Stream decoding reads filter names and
// parameters through them, the renderer its resources.
#pragma once

#include <cstdint>

#include "pdfcore/document.h"
#include "pdfcore/objects.h"
#include "pdfcore/syntax.h"

// The value an object holds: its own bytes for an object from an object stream, else the
// file bytes after its "obj" keyword. False when the object has no readable value.
bool obj_value(const pdf_doc &doc, const pdf_obj &obj, res_span *out);
// v itself, or, when v is a reference "num gen R", the value of the object it names, followed
// through a few levels of references. *obj (when given) receives the last object reached, or
// null when v was no reference. False when a reference names no object (always, with no doc).
bool res_deref(const pdf_doc *doc, res_span v, res_span *out, const pdf_obj **obj = nullptr);
