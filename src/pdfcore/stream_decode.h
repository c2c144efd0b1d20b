// Stream decoding, the one chain every reader of stream data goes through (object streams,
// page and form content, fonts, images, colour tables): ASCII85, ASCIIHex, Flate, LZW,
// RunLength, CCITT fax and JBIG2 (its globals first), named in full or abbreviated (/Fl, /AHx)
// in any stream, applied in the order named, with their decode parameters and predictors; at
// any other filter the data so far come back (JPEG data reach the image decoder that way).
#pragma once

#include <cstdint>

#include "pdfcore/document.h"
#include "pdfcore/mem.h"
#include "pdfcore/objects.h"
#include "pdfcore/syntax.h"
#include "codec/sink.h"

inline constexpr uint64_t k_max_decoded_stream = 1073741824;  // 1 GiB per stream

// How complete a decode was.
enum decode_status {
  DECODE_OK = 0,          // every filter named was applied (or there was none)
  DECODE_UNDECODED = 1,   // a filter this library does not decode was left in the data, or
                          // (JBIG2) the page holds only what came before damage
  DECODE_FAILED = 2,      // no data: not a stream, empty, damaged beyond use, or no memory
};

// A stream as its readers see it: its dictionary and its raw data, both byte ranges of the
// text they stand in. An inline image is one as well: its dictionary is the entries between BI
// and ID (no "<<" opens them), where keys and filter names may be abbreviated (/W, /F /Fl), and
// its data are the bytes between ID and EI.
struct stream_view {
  res_span dict;                  // from the "<<" (blanks before it skipped) or the first entry
  const uint8_t *data = nullptr;  // the raw stream data; null when there are none
  int32_t len = 0;
  int32_t num = 0;                // the object holding the stream; 0 for an inline image
  bool inline_image = false;
};

// The view of an object's stream: its dictionary (the object's own bytes for an object from an
// object stream) and, when it is a stream whose data lie inside the file, its data. False when
// the object has no dictionary to read.
bool stream_view_of(const pdf_doc &doc, const pdf_obj &obj, stream_view *out);
// Position of the value of the stream dictionary's own /key, or -1. An inline image's entry is
// found under the full key or its abbreviation (the full key first).
int32_t stream_view_key(const stream_view &v, const char *key);

// A new block of decoded bytes and their number, or null. *status (when given) tells how
// complete the result is; data that yield nothing but damage count as DECODE_FAILED, while
// data damaged partway keep what came before the damage.
c_ptr<uint8_t> stream_decode(const pdf_doc &doc, const pdf_obj &obj, int32_t *out_len,
                             int *status = nullptr);
// The same chain over the view's data, its filters read from its dictionary.
c_ptr<uint8_t> stream_view_decode(const pdf_doc *doc, const stream_view &v, int32_t *out_len,
                                  int *status = nullptr);
// The same chain over stream data `src` (n bytes) whose dictionary text is dict[0, dict_len),
// yielding at most `most` bytes (never more than k_max_decoded_stream). References in /Filter
// and /DecodeParms are followed through doc; with no doc (a table still being built) a filter
// given by reference is left undecoded.
c_ptr<uint8_t> stream_decode_bytes(const pdf_doc *doc, const uint8_t *dict, int32_t dict_len,
                                   const uint8_t *src, int32_t n, uint64_t most,
                                   int32_t *out_len, int *status = nullptr);

// Where a chain's output goes a piece at a time (the decoders' own streaming interface).
using decoded_bytes_sink = byte_consumer;

// The view's data decoded as stream_view_decode decodes them, handed to sink in order and never
// held whole, for the chains that decode in order with little state: no filter, or a lone
// CCITTFaxDecode, or a lone FlateDecode with or without a predictor. False, with nothing handed
// over, for any other chain. Otherwise true, with
// *status what stream_view_decode would say and *out_len the bytes it would return
// (DECODE_FAILED and 0 where it returns null; the sink may have had some bytes then).
bool stream_view_decode_to(const pdf_doc *doc, const stream_view &v, decoded_bytes_sink &sink,
                           int64_t *out_len, int *status);
