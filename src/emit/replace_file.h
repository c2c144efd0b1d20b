// Replacing the output file in one step: the bytes go to a temporary file beside it, which is
// renamed over the output path only once it is complete and closed, so a failed write never
// leaves a damaged or half-written file behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Takes a finished copy when the host writes the file itself; false, with *why, when it could not.
using lsf_copy_sink = std::function<bool(const uint8_t *bytes, size_t n, std::string *why)>;

// 1 when path now holds exactly the n bytes. 0 with the error text set ("cannot write %s",
// "short write to %s", "close error on %s"); path is then untouched and no temporary is left.
int lsf_replace_file(const char *path, const uint8_t *bytes, uint64_t n);

// Hands a finished copy to sink when one is given, else replaces path with it as above. 1 on
// success; 0 with the error text set (the sink's why, or lsf_replace_file's).
int lsf_deliver_copy(const char *path, const lsf_copy_sink *sink, const uint8_t *bytes, uint64_t n);
