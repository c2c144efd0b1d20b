// Stream decoding for every reader of stream data: the filters a stream names are
// applied in their written order, each with its own decode parameters (predictors after Flate
// and LZW). At the first filter not decoded here (DCT, JPX, unknown names) the data so far are
// handed back with a status saying so; that is how JPEG data reach the image decoder.
// The chains that decode in order (none, Flate, fax) can also be handed on as they are made.

#include "pdfcore/stream_decode.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "codec/ascii85.h"
#include "codec/asciihex.h"
#include "codec/inflate.h"
#include "pdfcore/syntax.h"
#include "pdfcore/values.h"
#include "codec/ccitt.h"
#include "codec/jbig2.h"
#include "codec/lzw.h"
#include "codec/predictor.h"
#include "codec/runlength.h"

namespace {

// What a chain of filters may yield for every byte of the stream: more than LZW's largest
// ratio (a 12-bit code can stand for 4096 bytes) and Flate's (2064), plus a fixed allowance.
constexpr uint64_t k_chain_max_ratio = 4096;
constexpr uint64_t k_chain_extra = uint64_t(1) << 20;
// What Flate alone can yield: one bit of input never makes more than one 258-byte match.
constexpr uint64_t k_deflate_max_ratio = 258 * 8;
constexpr uint64_t k_deflate_extra = 4096;

enum class filter_kind { none, a85, ahx, flate, lzw, rl, ccitt, jbig2, other };

// More filters than this in one stream are not a real file's; the rest is left undecoded.
constexpr int k_max_filters = 8;

struct filter_step {
  filter_kind kind = filter_kind::other;
  res_span parms;  // its parameter dictionary; pos -1 when it has none
};

struct filter_chain {
  filter_step steps[k_max_filters + 1];
  int count = 0;
};

// A filter name from its beginning, once its #xx escapes are decoded: a longer name that
// starts with one of these counts as it, as it always has for base-85 and Flate here. The
// abbreviations of inline images must match whole; other readers take them in any stream's
// /Filter too, and so does this one.
filter_kind kind_of_name(const uint8_t *t, int32_t end, int32_t p) {
  static const struct {
    const char *name;
    filter_kind kind;
  } names[] = {{"ASCII85Decode", filter_kind::a85},     {"ASCIIHexDecode", filter_kind::ahx}, {"FlateDecode", filter_kind::flate},
               {"LZWDecode", filter_kind::lzw},         {"RunLengthDecode", filter_kind::rl},
               {"CCITTFaxDecode", filter_kind::ccitt}, {"JBIG2Decode", filter_kind::jbig2}};
  static const struct {
    const char *name;
    filter_kind kind;
  } abbrevs[] = {{"A85", filter_kind::a85}, {"AHx", filter_kind::ahx}, {"Fl", filter_kind::flate},
                 {"LZW", filter_kind::lzw}, {"RL", filter_kind::rl},   {"CCF", filter_kind::ccitt},
                 // A crypt filter's work is done when an encrypted document is read, and in a
                 // document that is not encrypted only Identity can stand there.
                 {"Crypt", filter_kind::none}};
  if (p >= end || t[p] != '/') return filter_kind::other;
  // The longest name above fits; what a longer name says further on decides nothing.
  char name[24];
  size_t n = 0;
  decode_name(t, p, end, [&](uint8_t c) {
    name[n++] = static_cast<char>(c);
    return n < sizeof name;
  });
  for (const auto &a : abbrevs)
    if (std::strlen(a.name) == n && std::memcmp(name, a.name, n) == 0) return a.kind;
  for (const auto &f : names) {
    const size_t k = std::strlen(f.name);
    if (k <= n && std::memcmp(name, f.name, k) == 0) return f.kind;
  }
  return filter_kind::other;
}

bool is_null(const res_span &v) { return kw_at(v.data, v.pos, v.end, "null"); }
bool is_dict(const res_span &v) {
  return v.pos + 1 < v.end && v.data[v.pos] == '<' && v.data[v.pos + 1] == '<';
}

// The value of a top-level key of the stream dictionary, references followed.
bool key_value(const pdf_doc *doc, const stream_view &v, const char *key, res_span *out) {
  int32_t p = stream_view_key(v, key);
  return p >= 0 && res_deref(doc, res_span{v.dict.data, p, v.dict.end}, out);
}

// /Filter as one name or an array of names, each with the /DecodeParms entry beside it: a
// dictionary, or an array whose entries (null for a filter without parameters) follow the
// filters. A lone dictionary beside an array of filters is given to each of them. Anything
// that cannot be read as a filter name ends the chain with an undecoded step.
filter_chain read_filters(const pdf_doc *doc, const stream_view &v) {
  filter_chain c;
  res_span f;
  int32_t p = stream_view_key(v, "Filter");
  if (p < 0) return c;
  auto add = [&](filter_kind kind) {
    if (c.count < k_max_filters + 1) c.steps[c.count++].kind = kind;
  };
  if (!res_deref(doc, res_span{v.dict.data, p, v.dict.end}, &f)) {
    add(filter_kind::other);
    return c;
  }
  if (is_null(f)) return c;
  if (f.data[f.pos] == '/') {
    add(kind_of_name(f.data, f.end, f.pos));
  } else if (f.data[f.pos] == '[') {
    int count = array_count(f.data, f.pos, f.end);
    for (int i = 0; i < count; i++) {
      if (c.count == k_max_filters) {
        add(filter_kind::other);
        break;
      }
      res_span item;
      int32_t q = array_item(f.data, f.pos, f.end, i);
      if (q < 0 || !res_deref(doc, res_span{f.data, q, f.end}, &item)) {
        add(filter_kind::other);
        break;
      }
      // A null in the array decodes nothing but keeps its place against /DecodeParms.
      if (is_null(item)) {
        add(filter_kind::none);
        continue;
      }
      filter_kind kind = kind_of_name(item.data, item.end, item.pos);
      add(kind);
      if (kind == filter_kind::other) break;
    }
  } else {
    add(filter_kind::other);
  }

  res_span d;
  if (!key_value(doc, v, "DecodeParms", &d)) return c;
  if (is_dict(d)) {
    for (int i = 0; i < c.count; i++) c.steps[i].parms = d;
  } else if (d.data[d.pos] == '[') {
    int count = array_count(d.data, d.pos, d.end);
    for (int i = 0; i < c.count && i < count; i++) {
      res_span item;
      int32_t q = array_item(d.data, d.pos, d.end, i);
      if (q >= 0 && res_deref(doc, res_span{d.data, q, d.end}, &item) && is_dict(item))
        c.steps[i].parms = item;
    }
  }
  return c;
}

// An integer parameter, references followed; `missing` when it is absent or no number.
// Values far outside any sane range are pulled in so that later size checks see them.
int parm_int(const pdf_doc *doc, const res_span &d, const char *key, int missing) {
  if (d.pos < 0) return missing;
  int32_t v = dict_value(d.data, d.pos, d.end, key);
  res_span s;
  double x = 0;
  if (v < 0 || !res_deref(doc, res_span{d.data, v, d.end}, &s)) return missing;
  if (!value_number(s, &x) || !std::isfinite(x)) return missing;
  if (x > 1e9) x = 1e9;
  if (x < -1e9) x = -1e9;
  return static_cast<int>(x);
}

bool parm_bool(const pdf_doc *doc, const res_span &d, const char *key, bool missing) {
  if (d.pos < 0) return missing;
  int32_t v = dict_value(d.data, d.pos, d.end, key);
  res_span s;
  if (v < 0 || !res_deref(doc, res_span{d.data, v, d.end}, &s)) return missing;
  if (kw_at(s.data, s.pos, s.end, "true")) return true;
  if (kw_at(s.data, s.pos, s.end, "false")) return false;
  return missing;
}

// A decoder's result as the chain holds it: the block, its length and whether it is whole.
c_ptr<uint8_t> take(codec_result r, int32_t *len, bool *complete) {
  if (complete) *complete = r.complete();
  if (r.data) *len = static_cast<int32_t>(r.len);
  return std::move(r.data);
}

// Most streams fit in 20 bytes per compressed byte plus 4 KiB. A stream that fills its buffer
// is retried with four times the room, up to `most` (never more than the inflater's own bound)
// and up to what Deflate can yield at all: one bit of input never makes more than one 258-byte
// match, so data that fail with that much room fail for another reason than room.
c_ptr<uint8_t> flate_decode(const uint8_t *src, int32_t n, uint64_t most, int32_t *out_len) {
  most = std::min({most, k_inflate_max_out,
                   static_cast<uint64_t>(n) * k_deflate_max_ratio + k_deflate_extra});
  uint64_t cap = std::min(20 * static_cast<uint64_t>(n) + 4096, most);
  for (;;) {
    c_ptr<uint8_t> out(static_cast<uint8_t *>(std::malloc(cap)));
    if (!out) return nullptr;
    uint64_t got = 0;
    int how = 0;
    if (inflate_decompress_ex(src, static_cast<uint64_t>(n), out.get(), cap, &got, &how) == 0) {
      // Compressed data that stand for nothing are damaged data; an intact empty stream is
      // an empty content.
      if (got == 0 && !how) return nullptr;
      if (got == 0) {
        *out_len = 0;
        return out;
      }
      if (got < cap) {
        void *shrunk = std::realloc(out.get(), got);
        if (shrunk) {
          out.release();
          out.reset(static_cast<uint8_t *>(shrunk));
        }
      }
      *out_len = static_cast<int32_t>(got);
      return out;
    }
    // Only a full buffer is worth a larger one; truncated or refused data fail at any size.
    if (how != k_inflate_output_full || cap >= most) return nullptr;
    cap = cap > most / 4 ? most : cap * 4;
  }
}

// Fax rows: /Rows when given, else the image's /Height, bounds how many are decoded, so a
// stream cannot make more rows than the image has or than any stream may hold. False when the
// parameters give no rows at all.
bool ccitt_setup(const pdf_doc *doc, const res_span &d, int height, uint64_t most,
                 ccitt_params *out, int32_t *out_max_rows) {
  ccitt_params &cp = *out;
  cp.k = parm_int(doc, d, "K", 0);
  cp.columns = parm_int(doc, d, "Columns", 1728);
  cp.rows = parm_int(doc, d, "Rows", 0);
  cp.black_is_1 = parm_bool(doc, d, "BlackIs1", false);
  cp.encoded_byte_align = parm_bool(doc, d, "EncodedByteAlign", false);
  cp.end_of_block = parm_bool(doc, d, "EndOfBlock", true);
  cp.end_of_line = parm_bool(doc, d, "EndOfLine", false);
  cp.damaged_rows_before_error = parm_int(doc, d, "DamagedRowsBeforeError", 0);
  if (cp.columns < 1) return false;
  const uint64_t row_bytes = (static_cast<uint64_t>(cp.columns) + 7) / 8;
  uint64_t max_rows = most / row_bytes;
  if (cp.rows > 0 && static_cast<uint64_t>(cp.rows) < max_rows)
    max_rows = static_cast<uint64_t>(cp.rows);
  else if (cp.rows <= 0 && height > 0 && static_cast<uint64_t>(height) < max_rows)
    max_rows = static_cast<uint64_t>(height);
  *out_max_rows = static_cast<int32_t>(max_rows);
  return true;
}

// The image's /Height as the fax step reads it: 0 when it is absent or out of range.
int fax_height(const pdf_doc *doc, const stream_view &v) {
  res_span h;
  double x = 0;
  if (key_value(doc, v, "Height", &h) && value_number(h, &x) && x >= 1 && x <= 1e9)
    return static_cast<int>(x);
  return 0;
}

c_ptr<uint8_t> ccitt_step(const pdf_doc *doc, const res_span &d, int height, uint64_t most,
                          const uint8_t *src, int32_t n, int32_t *out_len) {
  ccitt_params cp;
  int32_t max_rows = 0;
  if (!ccitt_setup(doc, d, height, most, &cp, &max_rows)) return nullptr;
  return take(ccitt_decode(src, n, cp, max_rows), out_len, nullptr);
}

// JBIG2 globals are a stream of their own, decoded through this same chain; a globals stream
// that names JBIG2 data again (itself, say) is not followed a second time.
thread_local int s_jbig2_depth = 0;

// The image's /Width as the JBIG2 step reads it: 0 when it is absent or out of range.
int image_width(const pdf_doc *doc, const stream_view &v) {
  res_span w;
  double x = 0;
  if (key_value(doc, v, "Width", &w) && value_number(w, &x) && x >= 1 && x <= 1e9)
    return static_cast<int>(x);
  return 0;
}

// A JBIG2 page as image samples: one bit a pixel with 0 for black (the format's 1 bits are
// black, and a PDF image's /Decode applies to that as to any one-bit image), in rows of the
// image's /Width when the page is another width, so that a mismatch crops or pads rows
// rather than shearing the picture. *complete is false when the page holds only what came
// before damage.
c_ptr<uint8_t> jbig2_step(const pdf_doc *doc, const res_span &d, int width, uint64_t most,
                          const uint8_t *src, int32_t n, int32_t *out_len, bool *complete) {
  c_ptr<uint8_t> globals;
  int32_t glen = 0;
  if (d.pos >= 0 && doc) {
    const int32_t g = dict_value(d.data, d.pos, d.end, "JBIG2Globals");
    res_span gv;
    const pdf_obj *gobj = nullptr;
    if (g >= 0 && res_deref(doc, res_span{d.data, g, d.end}, &gv, &gobj) && gobj) {
      if (s_jbig2_depth > 0) return nullptr;
      s_jbig2_depth++;
      int gstatus = DECODE_FAILED;
      globals = stream_decode(*doc, *gobj, &glen, &gstatus);
      s_jbig2_depth--;
      // Globals that cannot be read leave the symbols the page needs undefined.
      if (!globals || gstatus != DECODE_OK) return nullptr;
    }
  }
  jbig2_limits limits;
  limits.max_bytes = std::min<uint64_t>(limits.max_bytes, most);
  // Work in proportion to the data, with room for a large page coded in a few bytes; an
  // arithmetic decoder run off its data stops here rather than at the declared sizes.
  limits.max_work = std::min<uint64_t>(uint64_t(1) << 32,
                                       (uint64_t(1) << 28) +
                                           (static_cast<uint64_t>(n) + glen) * (uint64_t(1) << 18));
  jbig2_page page = jbig2_decode(globals.get(), glen, src, n, limits);
  if (!page.bits.ok() || page.width <= 0 || page.height <= 0) return nullptr;
  *complete = page.bits.complete();
  const uint64_t in_stride = (static_cast<uint64_t>(page.width) + 7) / 8;
  const uint64_t out_w = width > 0 ? static_cast<uint64_t>(width) : page.width;
  const uint64_t out_stride = (out_w + 7) / 8;
  const uint64_t total = out_stride * static_cast<uint64_t>(page.height);
  if (total > most || total > k_max_decoded_stream) return nullptr;
  uint8_t *bits = page.bits.data.get();
  if (out_stride == in_stride) {
    for (uint64_t i = 0; i < total; i++) bits[i] = static_cast<uint8_t>(~bits[i]);
    *out_len = static_cast<int32_t>(total);
    return std::move(page.bits.data);
  }
  c_ptr<uint8_t> out(static_cast<uint8_t *>(std::malloc(total ? total : 1)));
  if (!out) return nullptr;
  const uint64_t keep = std::min(in_stride, out_stride);
  for (int32_t y = 0; y < page.height; y++) {
    uint8_t *o = out.get() + out_stride * static_cast<uint64_t>(y);
    const uint8_t *r = bits + in_stride * static_cast<uint64_t>(y);
    for (uint64_t k = 0; k < keep; k++) o[k] = static_cast<uint8_t>(~r[k]);
    // Columns the page does not have are white, pad bits of the page's last byte included.
    if (out_w > static_cast<uint64_t>(page.width) && (page.width & 7))
      o[keep - 1] |= static_cast<uint8_t>(0xFFu >> (page.width & 7));
    for (uint64_t k = keep; k < out_stride; k++) o[k] = 0xFF;
  }
  *out_len = static_cast<int32_t>(total);
  return out;
}

// Fax rows passed on to a reader of decoded bytes.
class rows_to_bytes final : public ccitt_row_sink {
 public:
  explicit rows_to_bytes(decoded_bytes_sink &to) : to_(to) {}
  bool row(const uint8_t *bits, int32_t stride) override {
    return to_.take(bits, static_cast<uint64_t>(stride));
  }

 private:
  decoded_bytes_sink &to_;
};

// The chain over a view's data, yielding at most `most` bytes.
c_ptr<uint8_t> decode_view(const pdf_doc *doc, const stream_view &v, uint64_t most,
                           int32_t *out_len, int *status) {
  if (status) *status = DECODE_FAILED;
  const uint8_t *src = v.data;
  int32_t n = v.len;
  if (!src || n <= 0) return nullptr;
  most = std::min(most, k_max_decoded_stream);
  const filter_chain chain = read_filters(doc, v);

  c_ptr<uint8_t> data(static_cast<uint8_t *>(std::malloc(static_cast<size_t>(n))));
  if (!data) return nullptr;
  std::memcpy(data.get(), src, static_cast<size_t>(n));
  // Each decoder bounds its own output by what its input can yield, but filters can be
  // chained: two Flate stages would multiply the ratios, and a few kilobytes would become a
  // gigabyte. The whole chain may yield no more than one decoder could from the stream's
  // bytes. Fax data are bounded by their rows and columns instead.
  const uint64_t chain_cap =
      std::min<uint64_t>(most, static_cast<uint64_t>(n) * k_chain_max_ratio + k_chain_extra);


  int result = DECODE_OK;
  for (int i = 0; i < chain.count && result == DECODE_OK; i++) {
    const filter_step &s = chain.steps[i];
    int32_t m = 0;
    bool complete = true;
    c_ptr<uint8_t> next;
    switch (s.kind) {
      case filter_kind::none:
        continue;
      case filter_kind::a85:
        next = take(ascii85_decode(data.get(), n, k_max_decoded_stream), &m, &complete);
        break;
      case filter_kind::ahx:
        next = take(ascii_hex_decode(data.get(), n), &m, &complete);
        break;
      case filter_kind::flate:
        next = flate_decode(data.get(), n, chain_cap, &m);
        break;
      case filter_kind::lzw:
        next = take(lzw_decode(data.get(), n, parm_int(doc, s.parms, "EarlyChange", 1) != 0,
                               chain_cap),
                    &m, &complete);
        break;
      case filter_kind::rl:
        next = take(runlength_decode(data.get(), n, chain_cap), &m, &complete);
        break;
      case filter_kind::ccitt:
        next = ccitt_step(doc, s.parms, fax_height(doc, v), most, data.get(), n, &m);
        break;
      case filter_kind::jbig2:
        next = jbig2_step(doc, s.parms, image_width(doc, v), most, data.get(), n, &m, &complete);
        // A page cut short by damage is drawn as far as it goes, and said to be incomplete.
        if (next && !complete) result = DECODE_UNDECODED;
        break;
      default:
        result = DECODE_UNDECODED;
        continue;
    }
    // Damaged data keep what came before the damage, as Flate does; data that yield nothing
    // but damage are no data.
    if (!next || (m == 0 && !complete)) return nullptr;
    // Fax and JBIG2 data are bounded by their rows and columns instead.
    if (s.kind != filter_kind::ccitt && s.kind != filter_kind::jbig2 &&
        static_cast<uint64_t>(m) > chain_cap)
      return nullptr;
    data = std::move(next);
    n = m;

    if ((s.kind == filter_kind::flate || s.kind == filter_kind::lzw) && s.parms.pos >= 0) {
      predictor_params pp;
      pp.predictor = parm_int(doc, s.parms, "Predictor", 1);
      if (pp.predictor <= 1) continue;
      pp.colors = parm_int(doc, s.parms, "Colors", 1);
      pp.bits_per_component = parm_int(doc, s.parms, "BitsPerComponent", 8);
      pp.columns = parm_int(doc, s.parms, "Columns", 1);
      // Rows whose predictor cannot be undone are left as they are, and said to be so.
      if (!predictor_supported(pp)) {
        result = DECODE_UNDECODED;
        continue;
      }
      next = take(predictor_undo(data.get(), n, pp), &m, nullptr);
      if (!next) return nullptr;
      data = std::move(next);
      n = m;
    }
  }
  *out_len = n;
  if (status) *status = result;
  return data;
}

// A lone fax filter, its rows handed on as they come: the outcomes of decode_view's fax step
// (a failure where it gives no data; cut-short rows count as data, as they do there).
int decode_fax_to(const pdf_doc *doc, const stream_view &v, const res_span &parms,
                  decoded_bytes_sink &sink, int64_t *out_len) {
  ccitt_params cp;
  int32_t max_rows = 0;
  if (!ccitt_setup(doc, parms, fax_height(doc, v), k_max_decoded_stream, &cp, &max_rows))
    return DECODE_FAILED;
  rows_to_bytes rows(sink);
  const ccitt_outcome o = ccitt_decode_rows(v.data, v.len, cp, max_rows, rows);
  if (o.status == codec_status::failed) return DECODE_FAILED;
  *out_len = o.rows * ((static_cast<int64_t>(cp.columns) + 7) / 8);
  return DECODE_OK;
}

// Rows longer than this are not worth a streamed predictor's three row buffers: the whole
// decode undoes them in place.
constexpr uint64_t k_stream_max_row = uint64_t(1) << 22;

// The predictor a lone Flate filter's parameters name, as decode_view reads them: *undecoded
// when it names one that is not undone (the data then come back as Flate left them).
predictor_params flate_predictor(const pdf_doc *doc, const res_span &parms, bool *undecoded) {
  predictor_params pp;
  *undecoded = false;
  if (parms.pos < 0) return pp;
  pp.predictor = parm_int(doc, parms, "Predictor", 1);
  if (pp.predictor <= 1) {
    pp.predictor = 1;
    return pp;
  }
  pp.colors = parm_int(doc, parms, "Colors", 1);
  pp.bits_per_component = parm_int(doc, parms, "BitsPerComponent", 8);
  pp.columns = parm_int(doc, parms, "Columns", 1);
  if (!predictor_supported(pp)) {
    *undecoded = true;
    pp = predictor_params{};
  }
  return pp;
}

// A lone Flate filter, its output (with any predictor undone) handed on as it is made: the
// outcomes of decode_view's Flate step with flate_decode's bound on the output.
int decode_flate_to(const stream_view &v, const predictor_params &pp, bool undecoded,
                    decoded_bytes_sink &sink, int64_t *out_len) {
  const uint64_t n = static_cast<uint64_t>(v.len);
  const uint64_t most = std::min({k_max_decoded_stream, n * k_chain_max_ratio + k_chain_extra,
                                  k_inflate_max_out, n * k_deflate_max_ratio + k_deflate_extra});
  c_ptr<uint8_t> work(static_cast<uint8_t *>(std::malloc(k_inflate_stream_work)));
  if (!work) return DECODE_FAILED;
  predictor_stream rows(pp, sink);
  if (!rows.ready()) return DECODE_FAILED;
  uint64_t got = 0;
  int how = 0;
  if (inflate_stream(v.data, n, most, work.get(), k_inflate_stream_work, rows, &got, &how) != 0)
    return DECODE_FAILED;
  // Compressed data that stand for nothing are damaged data.
  if (got == 0 && !how) return DECODE_FAILED;
  if (rows.finish() == codec_status::failed) return DECODE_FAILED;
  *out_len = static_cast<int64_t>(rows.length());
  return undecoded ? DECODE_UNDECODED : DECODE_OK;
}

}  // namespace

bool stream_view_decode_to(const pdf_doc *doc, const stream_view &v, decoded_bytes_sink &sink,
                           int64_t *out_len, int *status) {
  const filter_chain chain = read_filters(doc, v);
  const bool raw = chain.count == 0;
  const bool fax = chain.count == 1 && chain.steps[0].kind == filter_kind::ccitt;
  const bool flate = chain.count == 1 && chain.steps[0].kind == filter_kind::flate;
  if (!raw && !fax && !flate) return false;
  bool undecoded = false;
  const predictor_params pp =
      flate ? flate_predictor(doc, chain.steps[0].parms, &undecoded) : predictor_params{};
  if (pp.predictor > 1 && predictor_row_bytes(pp) > k_stream_max_row) return false;
  *status = DECODE_FAILED;
  *out_len = 0;
  if (!v.data || v.len <= 0) return true;
  if (flate) {
    *status = decode_flate_to(v, pp, undecoded, sink, out_len);
    if (*status == DECODE_FAILED) *out_len = 0;
    return true;
  }
  if (raw) {
    if (!sink.take(v.data, static_cast<uint64_t>(v.len))) return true;
    *out_len = v.len;
    *status = DECODE_OK;
    return true;
  }
  *status = decode_fax_to(doc, v, chain.steps[0].parms, sink, out_len);
  if (*status != DECODE_OK) *out_len = 0;
  return true;
}

bool stream_view_of(const pdf_doc &doc, const pdf_obj &obj, stream_view *out) {
  *out = stream_view{};
  const uint8_t *t = nullptr;
  int32_t len = 0;
  if (!obj_dict_text(doc.data.get(), doc.len, obj, &t, &len) || !t || len <= 0) return false;
  out->dict = res_span{t, 0, len};
  out->num = obj.num;
  // Stream data lie in the file: an object from an object stream has none, and neither has
  // a stream that neither its length nor a keyword delimits: its bytes are not known.
  if (obj.is_stream && !obj.in_objstm && !obj.undelimited && doc.data && obj.stream_start >= 0 &&
      obj.stream_end <= doc.len && obj.stream_end > obj.stream_start) {
    out->data = doc.data.get() + obj.stream_start;
    out->len = obj.stream_end - obj.stream_start;
  }
  return true;
}

int32_t stream_view_key(const stream_view &v, const char *key) {
  if (!v.dict.data) return -1;
  if (!v.inline_image) return dict_value(v.dict.data, v.dict.pos, v.dict.end, key);
  static const char *const abbrevs[][2] = {
      {"BitsPerComponent", "BPC"}, {"ColorSpace", "CS"}, {"Decode", "D"},
      {"DecodeParms", "DP"},       {"Filter", "F"},      {"Height", "H"},
      {"ImageMask", "IM"},         {"Interpolate", "I"}, {"Width", "W"}};
  int32_t p = entries_value(v.dict.data, v.dict.pos, v.dict.end, key);
  if (p >= 0) return p;
  for (const auto &a : abbrevs)
    if (std::strcmp(key, a[0]) == 0) return entries_value(v.dict.data, v.dict.pos, v.dict.end, a[1]);
  return -1;
}

c_ptr<uint8_t> stream_decode(const pdf_doc &doc, const pdf_obj &obj, int32_t *out_len,
                             int *status) {
  if (status) *status = DECODE_FAILED;
  stream_view v;
  if (!obj.is_stream || !stream_view_of(doc, obj, &v)) return nullptr;
  return decode_view(&doc, v, k_max_decoded_stream, out_len, status);
}

c_ptr<uint8_t> stream_view_decode(const pdf_doc *doc, const stream_view &v, int32_t *out_len,
                                  int *status) {
  return decode_view(doc, v, k_max_decoded_stream, out_len, status);
}

c_ptr<uint8_t> stream_decode_bytes(const pdf_doc *doc, const uint8_t *dict, int32_t dict_len,
                                   const uint8_t *src, int32_t n, uint64_t most,
                                   int32_t *out_len, int *status) {
  stream_view v;
  v.dict = res_span{dict, 0, dict_len};
  v.data = src;
  v.len = n;
  return decode_view(doc, v, most, out_len, status);
}
