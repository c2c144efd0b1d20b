// Stream decoding, the one chain every reader of stream data goes through (object streams,
// page and form content, fonts, images, colour tables): ASCII85, ASCIIHex, Flate, LZW,
// RunLength and CCITT fax, applied in the order the stream names them, with their decode
// parameters and predictors; at any other filter the data so far come back (JPEG data reach
// the image decoder that way).
#pragma once

#include <cstdint>

#include "pdfcore/document.h"
#include "pdfcore/mem.h"
#include "pdfcore/objects.h"

inline constexpr uint64_t k_max_decoded_stream = 1073741824;  // 1 GiB per stream

// How complete a decode was.
enum decode_status {
  DECODE_OK = 0,          // every filter named was applied (or there was none)
  DECODE_UNDECODED = 1,   // a filter this library does not decode was left in the data
  DECODE_FAILED = 2,      // no data: not a stream, empty, damaged beyond use, or no memory
};

// A new block of decoded bytes and their number, or null. *status (when given) tells how
// complete the result is; data that yield nothing but damage count as DECODE_FAILED, while
// data damaged partway keep what came before the damage.
c_ptr<uint8_t> stream_decode(const pdf_doc &doc, const pdf_obj &obj, int32_t *out_len,
                             int *status = nullptr);
// The same chain over stream data `src` (n bytes) whose dictionary text is dict[0, dict_len),
// yielding at most `most` bytes (never more than k_max_decoded_stream). References in /Filter
// and /DecodeParms are followed through doc; with no doc (a table still being built) a filter
// given by reference is left undecoded.
c_ptr<uint8_t> stream_decode_bytes(const pdf_doc *doc, const uint8_t *dict, int32_t dict_len,
                                   const uint8_t *src, int32_t n, uint64_t most,
                                   int32_t *out_len, int *status = nullptr);
