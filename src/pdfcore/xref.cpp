// The cross-reference chain, read for two facts only: the catalog's object number (/Root) and
// whether the document is encrypted. Table entries and cross-reference stream data are never
// used, since objects are located by scanning the file.

#include "pdfcore/xref.h"

#include <cstdint>
#include <cstring>

#include "pdfcore/syntax.h"

namespace {

// Bounds the walk along /Prev, which a damaged or hostile file may turn into a loop.
constexpr int s_max_sections = 32;

// Bytes that continue a name, so that /EncryptMetadata is not /Encrypt.
bool is_name_byte(uint8_t c) { return is_alnum(c) || c == '+' || c == '-' || c == '_'; }

// The integer after "/Root": the byte right after the name is passed over unseen (it is
// normally the space before the number).
int32_t root_value_at(const uint8_t *data, int32_t len, int32_t name_pos) {
  int32_t p = name_pos + 6;
  return parse_int_at(data, len, &p);
}

// The trailers of a classic table are read from the table to the end of the file, in order.
// Done one by one as parse_trailer_dict does, a file full of trailers without a startxref
// after them would be searched to its end once per trailer; instead each search remembers its
// next hit, which stays valid for every later trailer that starts before it, so the whole walk
// reads the file about once and gives the same results.
struct trailer_walk {
  const uint8_t *data;
  int32_t len;
  int32_t sx_from = -1, sx_hit = -1;    // startxref: searched from sx_from, first hit
  int32_t root_from = -1, root_hit = -1;  // first /Root with a non-negative value
  int32_t enc_from = -1, enc_hit = -1;    // first /Encrypt

  // First hit at or after p. A search from `from` found `hit` first (or nothing), so it is
  // also the first hit from any p in [from, hit] (from any p >= from when there was none).
  template <class F>
  int32_t next(int32_t p, int32_t &from, int32_t &hit, F search) {
    if (from < 0 || p < from || (hit >= 0 && p > hit)) {
      from = p;
      hit = search(p);
    }
    return hit;
  }

  void trailer(int32_t pos, xref_info &xi) {
    if (pos > len - 7) return;
    int32_t p = skip_ws(data, pos + 7, len);
    if (p >= len) return;
    int32_t sx = next(p, sx_from, sx_hit,
                      [&](int32_t q) { return find_kw(data, len, q, "startxref"); });
    int32_t range_end = sx >= 0 ? sx : len;
    if (data[p] != '<') return;
    // A name found with the whole file as its bound ends before range_end exactly when it
    // starts before it: a name ending in a letter cannot stand directly before a whole-word
    // startxref, so the bound never decides a match.
    int32_t r = next(p, root_from, root_hit, [&](int32_t q) {
      for (int32_t n = find_name(data, len, q, len, "Root"); n >= 0;
           n = find_name(data, len, n + 1, len, "Root"))
        if (root_value_at(data, len, n) >= 0) return n;
      return int32_t{-1};
    });
    if (r >= 0 && r < range_end) xi.root = root_value_at(data, len, r);
    int32_t e = next(p, enc_from, enc_hit,
                     [&](int32_t q) { return find_name(data, len, q, len, "Encrypt"); });
    if (e >= 0 && e < range_end) xi.encrypted = 1;
  }
};

// Reads the dictionary range of the cross-reference stream whose head starts at p (the first
// digit of its object number). Returns the /Prev offset, or -1 when the chain ends here.
int32_t xref_stream_section(const uint8_t *data, int32_t len, int32_t p, xref_info &xi) {
  while (p < len && is_digit(data[p])) p++;
  p = skip_ws(data, p, len);
  if (p < len && is_digit(data[p])) {
    while (p < len && is_digit(data[p])) p++;
    p = skip_ws(data, p, len);
  }
  if (!kw_at(data, p, len, "obj")) return -1;
  p = skip_ws(data, p + 3, len);
  int32_t end = len;
  if (p < len && data[p] == '<') {
    int32_t k = dict_stream_kw(data, len, p);
    if (k >= 0) end = k;
  }
  int32_t prev = -1;
  int32_t v = dict_value(data, p, end, "Prev");
  if (v >= 0) prev = parse_int_at(data, end, &v);
  v = dict_value(data, p, end, "Root");
  if (v >= 0 && xi.root == -1) {
    int32_t root = parse_int_at(data, end, &v);
    if (root >= 0) xi.root = root;
  }
  if (find_name(data, len, p, end, "Encrypt") >= 0) xi.encrypted = 1;
  return prev >= 0 && prev < len ? prev : -1;
}

// Scans the dictionary opening at p ("<<") to its closing ">>" for the name /name at any
// depth, stepping over literal and hexadecimal strings so that text such as (/Encrypt) does
// not count. A dictionary never closed runs to `end`. *stop receives where the scan ended.
bool dict_holds_name(const uint8_t *data, int32_t p, int32_t end, const char *name,
                     int32_t *stop) {
  const int32_t nl = static_cast<int32_t>(std::strlen(name));
  int32_t depth = 0;
  while (p < end) {
    uint8_t c = data[p];
    if (c == '<') {
      if (p + 1 < end && data[p + 1] == '<') {
        depth++;
        p += 2;
        continue;
      }
      p = hex_string_end(data, p, end);
      if (p < 0) break;
    } else if (c == '>') {
      if (p + 1 < end && data[p + 1] == '>') {
        if (depth > 0 && --depth == 0) {
          *stop = p;
          return false;
        }
        p += 2;
        continue;
      }
      p++;
    } else if (c == '(') {
      p = literal_string_end(data, p, end);
      if (p < 0) break;
    } else if (c == '/') {
      int64_t after = static_cast<int64_t>(p) + nl + 1;
      if (after <= end && std::memcmp(data + p + 1, name, static_cast<size_t>(nl)) == 0 &&
          (after == end || !is_name_byte(data[after]))) {
        *stop = p;
        return true;
      }
      p++;
    } else {
      p++;
    }
  }
  *stop = end;
  return false;
}

// The object whose "obj" keyword is at o, bounded by the next object's keyword: 1 when it is
// a cross-reference stream (top-level /Type /XRef, followed by stream) holding /Encrypt.
bool xref_stream_encrypted(const uint8_t *data, int32_t len, int32_t o, int32_t bound) {
  int32_t d = skip_ws(data, o + 3, bound);
  if (d + 1 >= bound || data[d] != '<' || data[d + 1] != '<') return false;
  int32_t stop = -1;
  if (!dict_holds_name(data, d, bound, "Encrypt", &stop)) return false;
  int32_t close = find_dict_close(data, d, bound);
  if (close < 0) return false;
  if (!value_is_name(res_span{data, dict_value(data, d, close + 2, "Type"), close + 2}, "XRef"))
    return false;
  int32_t s = skip_ws(data, close + 2, len);
  return kw_at(data, s, len, "stream") != 0;
}

}  // namespace

void parse_trailer_dict(const uint8_t *data, int32_t len, int32_t pos, xref_info &xi) {
  if (pos > len - 7) return;
  int32_t p = skip_ws(data, pos + 7, len);
  if (p >= len) return;
  int32_t sx = find_kw(data, len, p, "startxref");
  int32_t end = sx >= 0 ? sx : len;
  if (data[p] != '<') return;
  for (int32_t n = find_name(data, len, p, end, "Root"); n >= 0;
       n = find_name(data, len, n + 1, end, "Root")) {
    int32_t v = root_value_at(data, len, n);
    if (v >= 0) {
      xi.root = v;
      break;
    }
  }
  if (find_name(data, len, p, end, "Encrypt") >= 0) xi.encrypted = 1;
}

void parse_xref(const uint8_t *data, int32_t len, xref_info &xi) {
  xi.root = -1;
  xi.encrypted = 0;
  int32_t sx = -1;
  for (int32_t k = find_kw(data, len, 0, "startxref"); k >= 0;
       k = find_kw(data, len, k + 9, "startxref"))
    sx = k;
  if (sx < 0) return;
  int32_t q = sx + 9;
  int32_t off = parse_int_at(data, len, &q);
  if (off < 0 || off >= len) return;

  for (int sections = 0; sections < s_max_sections; sections++) {
    int32_t p = skip_ws(data, off, len);
    if (p >= len) return;
    if (kw_at(data, p, len, "xref")) {
      // A classic table ends the chain: its trailers, and those of every later update, are
      // all applied in file order, so the last usable /Root in the file decides.
      trailer_walk walk{data, len};
      for (int32_t t = find_kw(data, len, p + 4, "trailer"); t >= 0;
           t = find_kw(data, len, t + 7, "trailer"))
        walk.trailer(t, xi);
      return;
    }
    if (!is_digit(data[p])) return;
    off = xref_stream_section(data, len, p, xi);
    if (off < 0) return;
  }
}

// Only the startxref chain is visited by parse_xref; a file whose startxref is damaged would
// otherwise load with every stream still ciphertext. Both searches move forward only, and
// every dictionary is scanned at most once, so the cost stays linear in the file size.
int encrypt_anywhere(const uint8_t *data, int32_t len) {
  // Trailer dictionaries. A "trailer" inside a dictionary already scanned is no trailer
  // keyword (it stands in a string or value there), so it is passed over.
  int32_t scanned_to = -1;
  for (int32_t t = find_kw(data, len, 0, "trailer"); t >= 0;
       t = find_kw(data, len, t + 7, "trailer")) {
    if (t <= scanned_to) continue;
    int32_t p = skip_ws(data, t + 7, len);
    if (p + 1 >= len || data[p] != '<' || data[p + 1] != '<') continue;
    int32_t stop = -1;
    if (dict_holds_name(data, p, len, "Encrypt", &stop)) return 1;
    scanned_to = stop;
  }

  // Cross-reference stream dictionaries, found through their /XRef. The dictionary holding
  // one is that of the last object head before it; each such object is examined once,
  // bounded by the next object head.
  int32_t obj_prev = -1, obj_next = find_kw(data, len, 0, "obj"), checked = -1;
  for (int32_t x = find_name(data, len, 0, len, "XRef"); x >= 0;
       x = find_name(data, len, x + 1, len, "XRef")) {
    while (obj_next >= 0 && obj_next < x) {
      obj_prev = obj_next;
      obj_next = find_kw(data, len, obj_next + 3, "obj");
    }
    if (obj_prev < 0 || obj_prev == checked) continue;
    checked = obj_prev;
    if (xref_stream_encrypted(data, len, obj_prev, obj_next >= 0 ? obj_next : len)) return 1;
  }
  return 0;
}

bool trailer_value(const uint8_t *data, int32_t len, const objvec &objs, const char *key,
                   res_span *out) {
  int32_t best = -1;
  auto consider = [&](int32_t open, int32_t end) {
    const int32_t v = dict_value(data, open, end, key);
    if (v >= 0 && open > best) {
      best = open;
      *out = res_span{data, v, end};
    }
  };
  for (int32_t t = find_kw(data, len, 0, "trailer"); t >= 0;
       t = find_kw(data, len, t + 7, "trailer")) {
    const int32_t p = skip_ws(data, t + 7, len);
    if (p + 1 >= len || data[p] != '<' || data[p + 1] != '<') continue;
    const int32_t close = find_dict_close(data, p, len);
    consider(p, close >= 0 ? close + 2 : len);
  }
  for (const pdf_obj &o : objs.items) {
    if (!o.is_stream || o.in_objstm || o.dict < 0 || o.stream_kw <= o.dict || o.stream_kw > len)
      continue;
    const int32_t type = dict_value(data, o.dict, o.stream_kw, "Type");
    if (type >= 0 && value_is_name(res_span{data, type, o.stream_kw}, "XRef"))
      consider(o.dict, o.stream_kw);
  }
  return best >= 0;
}
