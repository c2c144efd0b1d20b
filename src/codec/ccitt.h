// CCITT fax decoding (Group 3 one- and two-dimensional, Group 4), as black-and-white scans are
// stored: the coded rows become packed one-bit rows, first pixel in the high bit.
#pragma once

#include <cstdint>

#include "result.h"

// The decode parameters of the filter, with the format's defaults.
struct ccitt_params {
  int k = 0;           // < 0 Group 4; 0 Group 3 one-dimensional; > 0 Group 3 mixed,
                       // a tag bit before each row saying which coding it uses
  int columns = 1728;  // 1 .. 1000000
  int rows = 0;        // 0: as many rows as the data hold
  bool black_is_1 = false;  // false: black pixels come out as 0 bits
  // Rows begin on a byte boundary. In Group 4 data, and in Group 3 data without EOL codes
  // (none before the first row and end_of_line 0), the bits up to the next byte boundary are
  // skipped before each row. Group 3 data with EOLs puts its fill zeros before each EOL, which
  // then ends on a byte boundary (TIFF's fill bits) or starts on one; both are read as they are.
  bool encoded_byte_align = false;
  // Unused: an end-of-block code (EOFB in Group 4, RTC in Group 3) always ends the data.
  bool end_of_block = true;
  // EOL codes are always accepted and never required; true says they come before every row.
  bool end_of_line = false;
  // Unused: damaged rows are not skipped (see below).
  int damaged_rows_before_error = 0;
};

// The rows decoded from data[0..len-1]: ((columns + 7) / 8) bytes per row (the result's len
// is the row count times that), first pixel in the high bit, the pad bits of each row's last
// byte white; at most max_rows rows, and at most params.rows when that is given (fewer when the
// data end first: rows are never invented). A row whose runs reach past its end is cut there.
// A damaged row (a code that does not exist, the uncompressed-mode extension, which is not read,
// a change left of the one before, an EOL or the data's end before the row is full) ends
// decoding: the rows before it are returned, cut short. The result is complete when decoding
// stopped at the data's end (perhaps after zero padding), at an end-of-block code, or at the row
// bound. Failed when no row could be decoded, the parameters are out of range or memory runs
// out.
codec_result ccitt_decode(const uint8_t *data, int32_t len, const ccitt_params &params,
                          int32_t max_rows);

// Where decoded rows go one at a time, for a reader that keeps only some of them: row() gets
// each row's stride bytes, valid for the call only; false says its memory ran out, and
// decoding fails.
class ccitt_row_sink {
 public:
  virtual bool row(const uint8_t *bits, int32_t stride) = 0;

 protected:
  ~ccitt_row_sink() = default;
};

// How a row-by-row decode ended: the same outcomes as ccitt_decode's result, with the rows
// handed to the sink in place of a block.
struct ccitt_outcome {
  int64_t rows = 0;
  codec_status status = codec_status::failed;
  const char *message = "";
  // The bit of the data (0 = the first byte's high bit) where decoding stopped: just after the
  // last row read, at the start of an end-of-block code that ended the data, or inside a
  // damaged row (perhaps past the data's end when the data ran out in it). Formats that pack
  // more data after the coded rows (JBIG2's MMR bitplanes) find their next part from it.
  int64_t end_bit = 0;
};

// ccitt_decode's rows, handed to sink in order as each is decoded; nothing is kept beyond the
// current row and its reference row. Every outcome is ccitt_decode's: the same rows, status
// and message, a failure when sink.row() answers false.
ccitt_outcome ccitt_decode_rows(const uint8_t *data, int32_t len, const ccitt_params &params,
                                int32_t max_rows, ccitt_row_sink &sink);
