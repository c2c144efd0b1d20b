// The document copy carries the input's own objects, so what it changes is said as edits to
// them: which pages stay and where they land, values written in place of an object's own, and
// objects left out. The parts of a document that hang on pages (labels, the interactive form,
// the tagged structure, the outline) each make their edits from this; the copy applies them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "pdfcore/document.h"

// The pages a copy keeps, as indices: those not listed blank, at most n_kept of them (at least
// one); the first page when every page is blank.
std::vector<int32_t> kept_page_indexes(int32_t count, const int32_t *blank_idx, int32_t n_blank,
                                       int32_t n_kept);

// The pages the copy keeps, and how objects of the input hang on pages.
struct kept_pages_map {
  std::vector<int32_t> kept;        // page indexes kept, in copy order
  std::vector<int32_t> new_index;   // per page index: its position in the copy, or -1
  std::unordered_map<int32_t, int32_t> page_index;  // page object number -> page index
  // Annotation object number -> index of the page whose /Annots lists it; an annotation that
  // kept and removed pages both list belongs to the first kept one.
  std::unordered_map<int32_t, int32_t> annot_page;

  int32_t page_count() const { return static_cast<int32_t>(new_index.size()); }
  bool page_kept(int32_t index) const {
    return index >= 0 && index < page_count() && new_index[static_cast<size_t>(index)] >= 0;
  }
  // Index of the page object `num`, or -1 when it is no page of the document.
  int32_t index_of_page(int32_t num) const;
  // The page a removed page's destinations move to: the next kept page, else the previous one.
  int32_t redirect(int32_t index) const;
  // Whether the annotation `num` sits on a page that is not kept.
  bool annot_removed(int32_t num) const;
};

// Builds the map from the kept page indexes (ascending) and the pages' /Annots.
kept_pages_map kept_map_build(const pdf_doc &doc, const std::vector<int32_t> &kept);

// Changes to the input's objects. References in replacement texts are input numbers; the copy
// renumbers them like any carried text, and one to a dropped object becomes null.
struct copy_edits {
  std::unordered_map<int32_t, std::string> replaced;  // object -> the value written instead
  std::unordered_set<int32_t> dropped;                // objects never carried
};

// The value text of an object (dictionary, array or other), as written in the input: a view
// into the document, empty when the object is missing or has none. A stream's value is its
// dictionary.
std::string_view object_value_text(const pdf_doc &doc, int32_t num);
