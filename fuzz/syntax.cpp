// The syntax reader and the content-stream tokenizer on arbitrary bytes: the tokenizer run to
// the end, value extents, string and name ends, numbers, dictionary lookups and entries, array
// items and the value views, each from many positions of the input. The bound handed to every
// call is the input's exact size, so a read past it is a sanitizer fault; the answers are
// checked against what the header promises (positions inside [pos, end], progress on every
// step, lookups that agree with each other), and a broken promise aborts.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "pdfcore/syntax.h"
#include "render/content/tokenizer.h"

namespace {

// Inputs longer than this reach nothing a shorter one does not, and the checks below are
// quadratic in the number of positions they start from.
constexpr size_t k_max_input = 1 << 16;
// Positions each family of checks starts from, at most: enough to reach every kind of value
// in an input, few enough that an input of 4 KiB runs in well under a millisecond.
constexpr size_t k_max_starts = 64;
constexpr size_t k_max_dicts = 8;
// Arrays whose items are all checked one by one, at most this long.
constexpr int k_max_checked_items = 64;

// Keys a reader asks for, and names spelled with escapes: "ImA" is what /Im#41 says, "A B"
// can only be written with #20, and the empty name is "/" alone.
const char *const k_keys[] = {"Length", "Filter", "Matrix", "Resources", "Type",
                              "ImA",    "A B",    "DecodeParms", ""};

void check(bool ok) {
  if (!ok) std::abort();
}

// Every byte handed out by the tokenizer is read, so that a token pointing outside its
// storage is a sanitizer fault.
uint32_t touch(const uint8_t *p, int32_t n) {
  uint32_t h = 0;
  for (int32_t i = 0; i < n; i++) h = h * 31 + p[i];
  return h;
}

void check_token(const token &t, int32_t pos, int32_t next, int32_t end) {
  check(next > pos && next <= end);
  switch (t.type) {
    case TOK_NONE:
    case TOK_ARRAY:
    case TOK_DICT:
    case TOK_NUMBER:
      break;
    case TOK_NAME:
      check(t.name != nullptr && t.len >= 0 && t.len < next - pos);
      check(t.name[t.len] == 0);
      touch(reinterpret_cast<const uint8_t *>(t.name), t.len);
      break;
    case TOK_OPERATOR: {
      check(t.name != nullptr && t.len > 0 && t.len <= next - pos);
      const int32_t kept = t.len < k_token_inline ? t.len : k_token_inline - 1;
      check(t.name[kept] == 0);
      touch(reinterpret_cast<const uint8_t *>(t.name), kept);
      break;
    }
    case TOK_STRING:
      check(t.len >= 0 && t.len <= next - pos);
      check(t.len == 0 || t.bytes != nullptr);
      touch(t.bytes, t.len);
      break;
    default:
      check(false);
  }
}

// The tokenizer over the whole input; returns the start of every token it made, and moves
// some tokens to check that a moved token keeps its text.
std::vector<int32_t> run_tokenizer(const uint8_t *d, int32_t end) {
  std::vector<int32_t> starts;
  token t;
  int32_t pos = 0;
  while (pos < end) {
    const int32_t next = token_next(d, end, pos, &t);
    check_token(t, pos, next, end);
    if (t.type != TOK_NONE && starts.size() < k_max_starts) starts.push_back(pos);
    if ((t.type == TOK_NAME || t.type == TOK_STRING) && (starts.size() & 3) == 0) {
      const int32_t n = t.len;
      const uint32_t h = t.type == TOK_NAME
                             ? touch(reinterpret_cast<const uint8_t *>(t.name), n)
                             : touch(t.bytes, n);
      token moved(std::move(t));
      check(t.type == TOK_NONE && moved.len == n);
      const uint32_t g = moved.type == TOK_NAME
                             ? touch(reinterpret_cast<const uint8_t *>(moved.name), n)
                             : touch(moved.bytes, n);
      check(g == h);
      t = std::move(moved);
    }
    pos = next;
  }
  // Positions at or past the end, and before the start, make no token.
  check(token_next(d, end, end, &t) == end && t.type == TOK_NONE);
  if (end > 0) check(token_next(d, end, -3, &t) > 0);
  return starts;
}

// The extents and atoms that start at p.
void check_atoms(const uint8_t *d, int32_t p, int32_t end) {
  const int32_t b = skip_blank(d, p, end);
  check(b >= p && b <= end);
  const int32_t v = value_end(d, p, end);
  check(v > p && v <= end);
  if (b >= end) return;
  check(v > b);
  const uint8_t c = d[b];
  if (c == '(') {
    const int32_t e = literal_string_end(d, b, end);
    check(e == -1 || (e > b + 1 && e <= end && d[e - 1] == ')'));
    int32_t n = 0;
    const int32_t after = decode_literal_string(d, b, end, [&](uint8_t) { return ++n > 0; });
    check(after > b && after <= end && n <= after - b);
  } else if (c == '<' && !(b + 1 < end && d[b + 1] == '<')) {
    const int32_t e = hex_string_end(d, b, end);
    check(e == -1 || (e >= b + 2 && e <= end && d[e - 1] == '>'));
    int32_t n = 0;
    const int32_t after = decode_hex_string(d, b, end, [&](uint8_t) { return ++n > 0; });
    check(after > b && after <= end && n <= (after - b) / 2 + 1);
  } else if (c == '/') {
    const int32_t e = name_end(d, b, end);
    check(e > b && e <= end);
    std::string name;
    const int32_t after = decode_name(d, b, end, [&](uint8_t ch) {
      name.push_back(static_cast<char>(ch));
      return true;
    });
    check(after == e && static_cast<int32_t>(name.size()) <= e - b - 1);
    // A name says what it decodes to, and nothing one byte longer or shorter.
    if (name.find('\0') == std::string::npos) {
      check(is_name_at(d, b, end, name.c_str()));
      check(!is_name_at(d, b, end, (name + "x").c_str()));
      if (!name.empty())
        check(!is_name_at(d, b, end, name.substr(0, name.size() - 1).c_str()));
      const res_span span{d, p, end};
      check(value_is_name(span, name.c_str()));
      check(value_names(span, name.c_str()));
    }
  }
  double num = 0;
  int32_t after = -7;
  if (read_real_at(d, b, end, &num, &after)) {
    check(after > b && after <= end);
  } else {
    check(after == b);
  }
  const res_span span{d, p, end};
  double vn = 0;
  check(value_number(span, &vn) == read_real_at(d, b, end, &num, &after));
  const int32_t ref = value_ref(span);
  check(ref >= 0);
  if (ref > 0) check(is_digit(c));
}

// A dictionary opening at p: its entries in order, inside the range, and the lookup of each
// key agreeing with the first entry of that key.
void check_dict(const uint8_t *d, int32_t p, int32_t end) {
  const int32_t close = value_end(d, p, end);
  check(close >= p + 2 && close <= end);
  int32_t last = p + 1;
  int entries = 0;
  dict_entries(d, p + 2, end, [&](int32_t key, int32_t value) {
    check(key > last && key < value && value < end && d[key] == '/');
    check(value >= name_end(d, key, end));
    last = value;
    return ++entries < 4096;
  });
  for (const char *key : k_keys) {
    const int32_t v = dict_value(d, p, end, key);
    check(v == -1 || (v > p + 2 && v < end));
    check(v == entries_value(d, p + 2, end, key));
    int32_t first = -1;
    dict_entries(d, p + 2, end, [&](int32_t k, int32_t value) {
      if (!is_name_at(d, k, end, key)) return true;
      first = value;
      return false;
    });
    check(v == first);
  }
  if (p == 0) check(dict_key(d, end, "Length") == dict_value(d, 0, end, "Length"));
}

// An array opening at p: its items in order and inside the range, the count agreeing with
// the items.
void check_array(const uint8_t *d, int32_t p, int32_t end) {
  const int n = array_count(d, p, end);
  check(n >= 0 && n <= end - p);
  if (n > k_max_checked_items) {
    check(array_item(d, p, end, n - 1) > p);
    check(array_item(d, p, end, n) == -1);
    return;
  }
  int32_t prev = p;
  for (int i = 0; i < n; i++) {
    const int32_t q = array_item(d, p, end, i);
    check(q > prev && q < end);
    prev = q;
  }
  check(array_item(d, p, end, n) == -1);
  check(array_item(d, p, end, -1) == -1);
  const res_span span{d, p, end};
  for (const char *key : k_keys) value_names(span, key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > k_max_input) return 0;
  const int32_t end = static_cast<int32_t>(size);
  std::vector<int32_t> starts = run_tokenizer(data, end);

  // Starts of values as a byte scan sees them too, nested ones included, and every few
  // positions whatever they hold.
  std::vector<int32_t> dicts, arrays;
  const int32_t stride = end / 64 + 1;
  for (int32_t p = 0; p < end; p++) {
    const uint8_t c = data[p];
    if (c == '<' && p + 1 < end && data[p + 1] == '<' && dicts.size() < k_max_dicts)
      dicts.push_back(p);
    if (c == '[' && arrays.size() < k_max_dicts) arrays.push_back(p);
    if ((c == '(' || c == '<' || c == '/' || p % stride == 0) && starts.size() < 2 * k_max_starts)
      starts.push_back(p);
  }
  for (int32_t p : starts) check_atoms(data, p, end);
  for (int32_t p : dicts) check_dict(data, p, end);
  for (int32_t p : arrays) check_array(data, p, end);

  // The whole input as an object's dictionary text, and as the entries of an inline image.
  for (const char *key : k_keys) {
    const int32_t v = dict_key(data, end, key);
    check(v == -1 || (v > 0 && v < end));
    const int32_t w = entries_value(data, 0, end, key);
    check(w == -1 || (w >= 0 && w < end));
  }
  return 0;
}
