// Tokens of content streams, read one at a time from raw bytes: numbers, names, strings, the
// mark of an opening '[', skipped dictionaries and operators. Strings, names and numbers are read
// with the reader's syntax primitives, so a content stream and a dictionary spell them alike.
#pragma once

#include <cstdint>

#include "pdfcore/mem.h"
#include "pdfcore/syntax.h"

enum token_type {
  TOK_NONE = -1,  // the bytes read made no token (white space, a comment, a stray byte)
  TOK_NUMBER = 0,
  TOK_NAME = 1,
  TOK_STRING = 2,
  TOK_OPERATOR = 3,
  TOK_ARRAY = 4,  // an opening '['; the closing ']' makes no token
  TOK_DICT = 6,   // a whole "<<" ... ">>", its contents skipped
};

// Short names, operators and strings are kept in the token itself, so most tokens cost no
// allocation; longer ones go to a heap block.
inline constexpr int k_token_inline = 48;

struct token {
  int type = TOK_NONE;
  double num = 0;                  // a number's value; 0 for every other type
  const char *name = nullptr;      // NUL-terminated text of a name (without '/') or operator
  const uint8_t *bytes = nullptr;  // a string's bytes, not NUL-terminated
  int32_t len = 0;                 // length of the name, operator or string
  c_ptr<uint8_t> owned;            // the heap block behind name or bytes, when not inline
  uint8_t small[k_token_inline];   // inline storage behind name or bytes

  token() = default;
  token(const token &) = delete;
  token &operator=(const token &) = delete;
  // Moving keeps name and bytes pointing at the new record's own storage.
  token(token &&other) noexcept;
  token &operator=(token &&other) noexcept;
};

// Returns the token to the fresh state: no type, zero value, storage released.
void token_release(token *t);

// Reads what starts at data[pos] into *out (released first) and returns the position after
// it. out->type is TOK_NONE when the bytes read make no token. A position at or past len
// returns len. An operator longer than the inline storage keeps its length and only its first
// bytes as text: no operator of the format is that long, so it can only be passed over.
int32_t token_next(const uint8_t *data, int32_t len, int32_t pos, token *out);
