// The resource dictionaries other modules work on, found on the object itself or up its
// /Parent chain.
#pragma once

#include <cstdint>

#include "pdfcore/document.h"
#include "pdfcore/mem.h"
#include "pdfcore/objects.h"

c_ptr<uint8_t> page_resources_dict(const uint8_t *data, int32_t len, const objvec &objs,
                                   const uint8_t *text, int32_t text_len);
c_ptr<uint8_t> page_resources_dict_deep(const uint8_t *data, int32_t len, const objvec &objs,
                                        const uint8_t *text, int32_t text_len, int levels);
// The resources a page dictionary's text draws with: its own, else those of the nearest
// ancestor on its /Parent chain, `levels` steps at most; the same answer as
// page_resources_dict followed by page_resources_dict_deep, with each ancestor's answer
// kept in the document so that a node is read once however many pages ask it.
c_ptr<uint8_t> pdfcore_inherited_resources(const pdf_doc &doc, const uint8_t *text,
                                           int32_t text_len, int levels);
c_ptr<uint8_t> pdfcore_page_resources(const pdf_doc &doc, int32_t index);
c_ptr<uint8_t> pdfcore_obj_resources(const pdf_doc &doc, int32_t num);
