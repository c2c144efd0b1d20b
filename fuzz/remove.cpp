// A whole file through both ways of writing a copy: the pages layout of leafsift_remove and
// the document copy of leafsift_remove_ex. A copy the library reports as written must load
// again with the library's own reader and hold the number of pages the counts give (one when
// every page was blank, since the writer then keeps the first): a copy it cannot read back is
// a fault, so the target aborts there. With LEAFSIFT_FUZZ_QPDF set in the environment, a
// document copy must also pass qpdf --check wherever its input does (slow: one run each).

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "leafsift.h"
#include "pdfcore/document.h"
#include "fuzz_support.h"

namespace {
std::string g_in;
std::string g_out;
bool g_qpdf = false;

// The M of {"before":N,"after":M,...}, or -1.
long after_count(const char *stats) {
  const char *p = stats ? std::strstr(stats, "\"after\":") : nullptr;
  if (!p) return -1;
  return std::strtol(p + 8, nullptr, 10);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  leafsift_init();
  g_in = fuzz::scratch_path("remove-in");
  g_out = fuzz::scratch_path("remove-out");
  g_qpdf = std::getenv("LEAFSIFT_FUZZ_QPDF") != nullptr;
  return 0;
}

namespace {

bool qpdf_clean(const std::string &path) {
  return std::system(("qpdf --check '" + path + "' >/dev/null 2>&1").c_str()) == 0;
}

// One copy: aborts on a fault, returns quietly on a failure the library reported.
void check_copy(bool document) {
  std::remove(g_out.c_str());
  const int ok = document ? leafsift_remove_ex(g_in.c_str(), g_out.c_str(), nullptr)
                          : leafsift_remove(g_in.c_str(), g_out.c_str(), 99);
  if (!ok) {
    if (leafsift_last_error()[0] == 0) std::abort();
    return;
  }
  long after = after_count(leafsift_stats());
  if (after < 0) std::abort();
  pdf_doc copy;
  if (!pdfcore_load(g_out.c_str(), copy)) std::abort();
  if (copy.pages.count() != (after > 0 ? after : 1)) std::abort();
  if (document && g_qpdf && qpdf_clean(g_in) && !qpdf_clean(g_out)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > fuzz::k_max_document_bytes) return 0;
  if (!fuzz::write_whole(g_in, data, size)) return 0;
  check_copy(false);
  check_copy(true);
  return 0;
}
