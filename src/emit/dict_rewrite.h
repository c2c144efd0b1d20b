// A dictionary written again with some of its own keys given new values or left out: how the
// document copy says "this object as it was, but with its /Kids pruned", and how it writes its
// catalog and pages. Entries no change names are copied as written, so references in them stay
// input numbers like any carried text. Edits made by the walks over the outline and the form
// never touch the catalog or the page tree, which the copy writes itself.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct dict_change {
  const char *key;    // the key's name, without its "/"
  std::string value;  // the new value text; empty: the key is left out
};

// The dictionary opening with "<<" at the start of `dict` (blanks before it skipped), with the
// first entry of each changed key given its new value, later entries of that key left out, and
// changed keys it did not hold added at its end. "" when `dict` holds no dictionary.
std::string dict_rewrite(std::string_view dict, const std::vector<dict_change> &changes);

// Whether the dictionary says it is the catalog, a page tree node or a page: an object the
// copy writes itself, which a walk over the outline or the form must neither rewrite nor drop
// however a damaged file links it in.
bool dict_is_document_node(std::string_view dict);
