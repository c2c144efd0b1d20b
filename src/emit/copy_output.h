// What both ways of writing a copy share: how large a copy may grow, the classic
// cross-reference table, and the guard that turns failures into the error text at the
// library's boundary.
#pragma once

#include <cstdint>
#include <new>
#include <vector>

#include "pdfcore/buf.h"
#include "pdfcore/document.h"
#include "pdfcore/error.h"

// The largest copy of the document either writer builds: 128 MiB plus 64 times the input,
// never more than a copy the reader can take back. The pages layout carries decoded content,
// so pages that share one large stream make an output far larger than the input (a few
// kilobytes of packed objects can stand for gigabytes); past the bound the write fails, as it
// would for want of memory, before the memory is taken. Real files stay well inside.
uint64_t copy_size_limit(const pdf_doc &doc);

// "xref", the subsection header and one line per object 0 to size - 1, from the offsets by
// output number (-1: free). False when an offset does not fit the table's ten digits.
bool put_xref_table(buf &out, const std::vector<int64_t> &offsets, int64_t size);

// Runs a writer, turning a thrown failure into the error text: 1 when it wrote the file.
template <class Write>
int copy_guarded(Write &&write) {
  try {
    return write() ? 1 : 0;
  } catch (const std::bad_alloc &) {
    pdfcore_set_error("%s", "out of memory");
  } catch (...) {
    pdfcore_set_error("%s", "failed to build output");
  }
  return 0;
}
