// What every decoder hands back: the decoded block, its length, how decoding ended and, when
// it did not end well, a short line saying why. The block is the caller's.
#pragma once

#include <cstdint>

#include "owned.h"

// complete: the data ended where the format says they end (or ran out on a boundary).
// cut_short: damage ended decoding; the block holds what came before the damage.
// failed: no block; the message says why (the bound on the output, memory, the input).
enum class codec_status : uint8_t { complete, cut_short, failed };

struct codec_result {
  c_ptr<uint8_t> data;
  uint64_t len = 0;
  codec_status status = codec_status::failed;
  const char *message = "";  // static text: "" when complete, else why it is not

  bool ok() const { return status != codec_status::failed; }
  bool complete() const { return status == codec_status::complete; }
};

inline codec_result codec_failure(const char *why) {
  codec_result r;
  r.message = why;
  return r;
}
