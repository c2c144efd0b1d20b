// The content-stream tokenizer and the extents of values written in place. One pass over the
// bytes, no backtracking: strings and numbers are converted while they are scanned, and a
// string, dictionary or comment that runs to the end of the content ends there.

#include "render/content/tokenizer.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "codec/sink.h"
#include "pdfcore/syntax.h"

namespace {

bool is_letter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }





// The growing byte storage of a string token: the token's inline bytes first, then a heap
// block of 64 bytes that doubles, never past 2^30. A failed growth ends the string with what
// it has.
struct string_sink {
  token *t;
  uint8_t *data;
  int32_t cap;
  int32_t len = 0;

  explicit string_sink(token *tok) : t(tok), data(tok->small), cap(k_token_inline) {}

  bool put(uint8_t c) {
    if (len == cap && !grow()) return false;
    data[len++] = c;
    return true;
  }

  bool grow() {
    c_ptr<void> block(t->owned.release());
    const bool from_inline = !block;
    uint64_t heap_cap = from_inline ? 0 : static_cast<uint64_t>(cap);
    const bool grown = grow_block(block, 1, &heap_cap, static_cast<uint64_t>(len) + 1, 64,
                                  uint64_t(1) << 30);
    t->owned.reset(static_cast<uint8_t *>(block.release()));
    if (!grown) return false;
    if (from_inline) std::memcpy(t->owned.get(), data, static_cast<size_t>(len));
    data = t->owned.get();
    cap = static_cast<int32_t>(heap_cap);
    return true;
  }

  void finish() {
    t->type = TOK_STRING;
    t->bytes = data;
    t->len = len;
  }
};

int32_t read_hex_string(const uint8_t *d, int32_t len, int32_t p, token *t) {
  string_sink s(t);
  p = decode_hex_string(d, p, len, [&](uint8_t c) { return s.put(c); });
  s.finish();
  return p;
}

int32_t read_literal_string(const uint8_t *d, int32_t len, int32_t p, token *t) {
  string_sink s(t);
  p = decode_literal_string(d, p, len, [&](uint8_t c) { return s.put(c); });
  s.finish();
  return p;
}

int32_t read_number(const uint8_t *d, int32_t len, int32_t p, token *t) {
  int32_t after = p;
  if (read_real_at(d, p, len, &t->num, &after)) {
    t->type = TOK_NUMBER;
    return after;
  }
  t->num = 0;
  // No number: a sign before a word leaves the word to be read as an operator; any other
  // stray byte is passed over with the sign.
  if (d[p] == '+') {
    p++;
    if (p < len && d[p] == '-') p++;
  } else if (d[p] == '-') {
    p++;
  }
  if (p >= len) return p;
  if (!is_digit(d[p]) && d[p] != '.') return is_letter(d[p]) ? p : p + 1;
  return p + 1;
}

// The text of a name or operator: inline when it fits, else in its own block. False when the
// block cannot be had.
bool set_text(token *t, const uint8_t *src, int32_t n, bool may_truncate) {
  uint8_t *dst = t->small;
  int32_t keep = n;
  if (n >= k_token_inline) {
    if (may_truncate) {
      keep = k_token_inline - 1;
    } else {
      dst = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(n) + 1));
      if (!dst) return false;
      t->owned.reset(dst);
    }
  }
  std::memcpy(dst, src, static_cast<size_t>(keep));
  dst[keep] = 0;
  t->name = reinterpret_cast<const char *>(dst);
  t->len = n;
  return true;
}

}  // namespace

token::token(token &&other) noexcept { *this = std::move(other); }

token &token::operator=(token &&other) noexcept {
  if (this == &other) return *this;
  type = other.type;
  num = other.num;
  len = other.len;
  owned = std::move(other.owned);
  const uint8_t *inl = other.small;
  bool name_inline = reinterpret_cast<const uint8_t *>(other.name) == inl;
  bool bytes_inline = other.bytes == inl;
  if (name_inline || bytes_inline) {
    int32_t n = len + (name_inline ? 1 : 0);
    std::memcpy(small, other.small, static_cast<size_t>(n < k_token_inline ? n : k_token_inline));
  }
  name = name_inline ? reinterpret_cast<const char *>(small) : other.name;
  bytes = bytes_inline ? small : other.bytes;
  token_release(&other);
  return *this;
}

void token_release(token *t) {
  t->type = TOK_NONE;
  t->num = 0;
  t->name = nullptr;
  t->bytes = nullptr;
  t->len = 0;
  t->owned.reset();
}

int32_t token_next(const uint8_t *d, int32_t len, int32_t pos, token *t) {
  token_release(t);
  if (pos < 0) pos = 0;
  if (pos >= len) return len;
  int32_t p = pos;
  uint8_t c = d[p];

  if (c == '%') {
    while (p < len && d[p] != '\r' && d[p] != '\n') p++;
    return p;
  }
  if (c < 33) {
    while (p < len && d[p] < 33) p++;
    return p;
  }
  switch (c) {
    case ')':
    case '>':
    case ']':
    case '}':
      return p + 1;
    case '/': {
      p = name_end(d, pos, len);
      const uint8_t *raw = d + pos + 1;
      const int32_t n = p - pos - 1;
      bool stored;
      if (!std::memchr(raw, '#', static_cast<size_t>(n))) {
        stored = set_text(t, raw, n, false);
      } else {
        // Names are compared by what they say: /Im#41 names the resource ImA.
        std::string name;
        decode_name(d, pos, len, [&](uint8_t c) {
          name.push_back(static_cast<char>(c));
          return true;
        });
        stored = set_text(t, reinterpret_cast<const uint8_t *>(name.data()),
                          static_cast<int32_t>(name.size()), false);
      }
      if (!stored) return pos + 1;
      t->type = TOK_NAME;
      return p;
    }
    case '[':
      t->type = TOK_ARRAY;
      return p + 1;
    case '<':
      if (p + 1 < len && d[p + 1] == '<') {
        int depth = 1;
        p += 2;
        while (len - p >= 2) {
          if (d[p] == '<' && d[p + 1] == '<') {
            depth++;
            p += 2;
          } else if (d[p] == '>' && d[p + 1] == '>') {
            p += 2;
            if (--depth == 0) break;
          } else {
            p++;
          }
        }
        if (depth > 0) p = len;
        t->type = TOK_DICT;
        return p;
      }
      return read_hex_string(d, len, p, t);
    case '(':
      return read_literal_string(d, len, p, t);
    case '\'':
    case '"':
      set_text(t, d + p, 1, true);
      t->type = TOK_OPERATOR;
      return p + 1;
    default:
      break;
  }
  if (c == '+' || c == '-' || c == '.' || is_digit(c)) return read_number(d, len, p, t);
  if (is_letter(c)) {
    while (p < len && is_letter(d[p])) p++;
    if (p < len && d[p] == '*') p++;
    set_text(t, d + pos, p - pos, true);
    t->type = TOK_OPERATOR;
    return p;
  }
  return p + 1;
}
