// jbig2_pbm: one embedded JBIG2 stream (and its globals) through jbig2_decode, written as a
// binary PBM, so that the corpus check and the benchmark can set the decoder beside other
// decoders' output file for file. Exit 0 complete, 1 cut short, 2 failed or unusable input.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codec/jbig2.h"

namespace {

bool read_all(const char *path, std::vector<uint8_t> *out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), {});
  return !in.bad();
}

const char *status_word(codec_status s) {
  switch (s) {
    case codec_status::complete: return "complete";
    case codec_status::cut_short: return "cut short";
    case codec_status::failed: return "failed";
  }
  return "?";
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: jbig2_pbm [GLOBALS] STREAM OUT.pbm\n");
    return 2;
  }
  std::vector<uint8_t> globals, data;
  const char *globals_path = argc == 4 ? argv[1] : nullptr;
  const char *data_path = argv[argc - 2];
  const char *out_path = argv[argc - 1];
  if ((globals_path && !read_all(globals_path, &globals)) || !read_all(data_path, &data)) {
    std::fprintf(stderr, "jbig2_pbm: cannot read %s\n", globals_path ? globals_path : data_path);
    return 2;
  }
  // The decoder takes 32-bit lengths, as PDF streams of interest never come near them.
  if (globals.size() > 0x7fffffff || data.size() > 0x7fffffff) {
    std::fprintf(stderr, "jbig2_pbm: input over 2 GiB\n");
    return 2;
  }
  jbig2_page page = jbig2_decode(globals.data(), int32_t(globals.size()), data.data(),
                                 int32_t(data.size()));
  const codec_status status = page.bits.status;
  if (status != codec_status::complete)
    std::fprintf(stderr, "jbig2_pbm: %s: %s\n", status_word(status), page.bits.message);
  if (status == codec_status::failed) return 2;
  const uint64_t stride = (uint64_t(page.width) + 7) / 8;
  if (page.width <= 0 || page.height <= 0 || page.bits.len != stride * uint64_t(page.height)) {
    std::fprintf(stderr, "jbig2_pbm: %d x %d page with %llu bytes\n", page.width, page.height,
                 static_cast<unsigned long long>(page.bits.len));
    return 2;
  }
  std::FILE *f = std::fopen(out_path, "wb");
  if (!f) {
    std::fprintf(stderr, "jbig2_pbm: cannot write %s\n", out_path);
    return 2;
  }
  // PBM's 1 is black, as the decoder's is.
  std::fprintf(f, "P4\n%d %d\n", page.width, page.height);
  const bool written = std::fwrite(page.bits.data.get(), 1, page.bits.len, f) == page.bits.len;
  if (std::fclose(f) != 0 || !written) {
    std::fprintf(stderr, "jbig2_pbm: cannot write %s\n", out_path);
    return 2;
  }
  return status == codec_status::complete ? 0 : 1;
}
