// Colour conversion and colour spaces. Every space of the format is reduced, when a colour is
// set in it, to gray, RGB or CMYK components; what cannot be read errs towards ink rather than
// paper, since a page is only judged blank by what it visibly paints. The one reader of colour
// space values lives here; images convert their samples through what it returns.

#include "render/content/colour.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

#include "pdfcore/syntax.h"
#include "pdfcore/stream_decode.h"
#include "render/content/interp.h"

namespace {

// A colour component in 0..1; NaN counts as 0.
double unit(double v) {
  if (!(v > 0)) return 0;
  return v > 1 ? 1 : v;
}

color make_color(colour_kind space, double c0, double c1 = 0, double c2 = 0, double c3 = 0) {
  color c;
  c.space = space;
  c.comp[0] = c0;
  c.comp[1] = c1;
  c.comp[2] = c2;
  c.comp[3] = c3;
  return c;
}

color black() { return make_color(colour_kind::gray, 0); }

bool name_is(const token &t, const char *s) {
  return t.type == TOK_NAME && std::strcmp(t.name, s) == 0;
}

// The space a family name stands for by itself. /Lab alone is no space: it needs its
// dictionary, so only [/Lab <<...>>] is one.
colour_kind device_kind(const token &t, bool in_array) {
  if (name_is(t, "DeviceGray") || name_is(t, "G") || name_is(t, "CalGray"))
    return colour_kind::gray;
  if (name_is(t, "DeviceRGB") || name_is(t, "RGB") || name_is(t, "CalRGB"))
    return colour_kind::rgb;
  if (name_is(t, "DeviceCMYK") || name_is(t, "CMYK")) return colour_kind::cmyk;
  if (name_is(t, "Lab") && in_array) return colour_kind::lab;
  if (name_is(t, "Pattern")) return colour_kind::pattern;
  return colour_kind::unknown;
}

colour_space unknown_space() { return colour_space_device(colour_kind::unknown); }

// The token standing at v (references followed).
bool token_at(const pdf_doc *doc, res_span v, token *t) {
  res_span r;
  if (!res_deref(doc, v, &r)) return false;
  token_next(r.data, r.end, r.pos, t);
  return t->type != TOK_NONE;
}

// Element i of the array at a, references followed.
bool item_at(const pdf_doc *doc, res_span a, int i, res_span *out,
             const pdf_obj **obj = nullptr) {
  int32_t p = array_item(a.data, a.pos, a.end, i);
  if (p < 0) return false;
  return res_deref(doc, res_span{a.data, p, a.end}, out, obj);
}

// Components of an ICC profile stream, from its /N.
int icc_components(const pdf_doc *doc, res_span stream_dict) {
  int32_t p = dict_value(stream_dict.data, stream_dict.pos, stream_dict.end, "N");
  if (p < 0) return 0;
  token n;
  if (!token_at(doc, res_span{stream_dict.data, p, stream_dict.end}, &n) ||
      n.type != TOK_NUMBER)
    return 0;
  return static_cast<int>(n.num);
}

// Names that are looked up in resources, and how deep a chain of them and of Indexed bases
// may go before it is taken for a loop.
struct space_reader {
  const pdf_doc *doc = nullptr;
  const uint8_t *names = nullptr;
  int32_t names_len = 0;
};
constexpr int k_space_depth = 4;

colour_space space_from_value(const space_reader &rd, res_span v, int depth, bool in_indexed);

// The bytes of an Indexed space's lookup table: a literal or hexadecimal string, or a stream,
// in place or by reference, and how much of it could be had.
struct lookup_bytes {
  const uint8_t *bytes = nullptr;
  int32_t len = 0;
  token str;
  c_ptr<uint8_t> decoded;
};

lookup_state read_lookup(const pdf_doc *doc, res_span a, lookup_bytes *lb) {
  res_span v;
  const pdf_obj *obj = nullptr;
  if (!item_at(doc, a, 3, &v, &obj)) return lookup_state::missing;
  if (obj && obj->is_stream && doc) {
    int status = DECODE_FAILED;
    lb->decoded = stream_decode(*doc, *obj, &lb->len, &status);
    lb->bytes = lb->decoded.get();
    if (!lb->bytes) {
      lb->len = 0;
      return lookup_state::missing;
    }
    return status == DECODE_OK ? lookup_state::whole : lookup_state::damaged;
  }
  token_next(v.data, v.end, v.pos, &lb->str);
  if (lb->str.type != TOK_STRING) return lookup_state::missing;
  lb->bytes = lb->str.bytes;
  lb->len = lb->str.len;
  return lookup_state::whole;
}

// Entry i of a palette from its m bytes in the base space.
void set_entry(colour_palette &pal, int i, const colour_space &base, const uint8_t *bytes) {
  double v[k_colour_max_comp];
  for (int j = 0; j < base.ncomp; j++) {
    v[j] = bytes[j] / 255.0;
    if (base.kind == colour_kind::lab && j == 0) v[j] *= 100.0;
  }
  color c = colour_of_components(base.kind, base.ncomp, v);
  double rgb[3];
  color_get(&c, &rgb[0], &rgb[1], &rgb[2]);
  for (int k = 0; k < 3; k++) {
    pal.rgb[i][k] = static_cast<float>(rgb[k]);
    pal.pixel[i][k] = colour_byte(rgb[k]);
  }
}

bool palette_base(colour_kind k) {
  return k == colour_kind::gray || k == colour_kind::rgb || k == colour_kind::cmyk ||
         k == colour_kind::lab || k == colour_kind::tint;
}

// [/Indexed base hival lookup]: the lookup table's bytes, hival + 1 entries of as many bytes
// as the base space has components, turned into RGB once.
colour_space indexed_space(const space_reader &rd, res_span a, int depth) {
  colour_space cs;
  cs.kind = colour_kind::indexed;
  cs.ncomp = 1;
  cs.lookup = lookup_state::missing;

  res_span base_v, hival_v;
  if (!item_at(rd.doc, a, 1, &base_v) || !item_at(rd.doc, a, 2, &hival_v)) return cs;
  colour_space base = space_from_value(rd, base_v, depth + 1, true);
  token hv;
  if (!token_at(rd.doc, hival_v, &hv) || hv.type != TOK_NUMBER) return cs;
  int hival = hv.num > 0 ? (hv.num < k_palette_size - 1 ? static_cast<int>(hv.num)
                                                        : k_palette_size - 1)
                         : 0;

  std::shared_ptr<colour_palette> pal;
  try {
    pal = std::make_shared<colour_palette>();
  } catch (const std::bad_alloc &) {
    return cs;
  }
  pal->hival = hival;
  cs.palette = pal;
  if (!palette_base(base.kind) || base.ncomp < 1 || base.ncomp > k_colour_max_comp) return cs;

  // A negative entry count is painted with entry 0, but an image is not drawn from it.
  lookup_state state = hv.num < 0 ? lookup_state::missing : lookup_state::whole;
  lookup_bytes lb;
  state = std::max(state, read_lookup(rd.doc, a, &lb));

  const int m = base.ncomp;
  if (static_cast<int64_t>(hival + 1) * m > lb.len) state = std::max(state, lookup_state::damaged);
  for (int i = 0; i <= hival; i++) {
    if (static_cast<int64_t>(i + 1) * m > lb.len) break;
    set_entry(*pal, i, base, lb.bytes + static_cast<ptrdiff_t>(i) * m);
  }
  cs.lookup = state;
  return cs;
}

colour_space space_from_array(const space_reader &rd, res_span a, int depth, bool in_indexed) {
  res_span first, second;
  token family;
  if (!item_at(rd.doc, a, 0, &first) || !token_at(rd.doc, first, &family) ||
      family.type != TOK_NAME)
    return unknown_space();

  colour_kind kind = device_kind(family, true);
  if (kind != colour_kind::unknown) return colour_space_device(kind);
  if (name_is(family, "ICCBased")) {
    if (!item_at(rd.doc, a, 1, &second)) return unknown_space();
    switch (icc_components(rd.doc, second)) {
      case 1: return colour_space_device(colour_kind::gray);
      case 3: return colour_space_device(colour_kind::rgb);
      case 4: return colour_space_device(colour_kind::cmyk);
      default: return unknown_space();
    }
  }
  if (name_is(family, "Separation")) return colour_space_device(colour_kind::tint);
  if (name_is(family, "DeviceN")) {
    if (!item_at(rd.doc, a, 1, &second)) return unknown_space();
    int n = array_count(second.data, second.pos, second.end);
    if (n < 1 || n > k_colour_max_comp) return unknown_space();
    colour_space cs = colour_space_device(colour_kind::tint);
    cs.ncomp = n;
    return cs;
  }
  // The base of an Indexed space is never Indexed itself.
  if ((name_is(family, "Indexed") || name_is(family, "I")) && !in_indexed)
    return indexed_space(rd, a, depth);
  return unknown_space();
}

colour_space space_from_value(const space_reader &rd, res_span v, int depth, bool in_indexed) {
  if (depth > k_space_depth) return unknown_space();
  res_span s;
  if (!res_deref(rd.doc, v, &s) || s.pos >= s.end) return unknown_space();
  if (s.data[s.pos] == '[') return space_from_array(rd, s, depth, in_indexed);
  if (s.data[s.pos] != '/') return unknown_space();
  token name;
  token_next(s.data, s.end, s.pos, &name);
  colour_kind kind = device_kind(name, false);
  res_span named;
  if (kind == colour_kind::unknown && rd.names && name.type == TOK_NAME &&
      res_named(rd.doc, rd.names, rd.names_len, "ColorSpace", name.name, &named))
    return space_from_value(rd, named, depth + 1, in_indexed);
  return colour_space_device(kind);
}

}  // namespace

void color_get(const color *col, double *r, double *g, double *b) {
  double rr = 0, gg = 0, bb = 0;
  const double *c = col->comp;
  switch (col->space) {
    case colour_kind::gray:
      rr = gg = bb = c[0];
      break;
    case colour_kind::rgb:
      rr = c[0];
      gg = c[1];
      bb = c[2];
      break;
    case colour_kind::cmyk:
      rr = (1 - c[0]) * (1 - c[3]);
      gg = (1 - c[1]) * (1 - c[3]);
      bb = (1 - c[2]) * (1 - c[3]);
      break;
    default:
      break;
  }
  *r = unit(rr);
  *g = unit(gg);
  *b = unit(bb);
}

colour_space colour_space_device(colour_kind kind) {
  colour_space cs;
  cs.kind = kind;
  switch (kind) {
    case colour_kind::gray: cs.ncomp = 1; break;
    case colour_kind::rgb: cs.ncomp = 3; break;
    case colour_kind::cmyk: cs.ncomp = 4; break;
    case colour_kind::lab: cs.ncomp = 3; break;
    case colour_kind::pattern: cs.ncomp = 1; break;
    case colour_kind::unknown: cs.ncomp = 0; break;
    default: cs.ncomp = 1; break;
  }
  return cs;
}

colour_space colour_space_named(const pdf_doc *doc, const uint8_t *res, int32_t res_len,
                                const char *name) {
  static const struct {
    const char *name;
    colour_kind kind;
  } s_device[] = {
      {"DeviceGray", colour_kind::gray}, {"G", colour_kind::gray},
      {"DeviceRGB", colour_kind::rgb},   {"RGB", colour_kind::rgb},
      {"DeviceCMYK", colour_kind::cmyk}, {"CMYK", colour_kind::cmyk},
      {"Pattern", colour_kind::pattern},
  };
  for (const auto &d : s_device)
    if (std::strcmp(name, d.name) == 0) return colour_space_device(d.kind);
  res_span v;
  if (!res_named(doc, res, res_len, "ColorSpace", name, &v)) return unknown_space();
  return colour_space_read(doc, v, nullptr, 0);
}

colour_space colour_space_read(const pdf_doc *doc, const res_span &v, const uint8_t *names,
                               int32_t names_len) {
  space_reader rd;
  rd.doc = doc;
  rd.names = names;
  rd.names_len = names_len;
  return space_from_value(rd, v, 0, false);
}

color colour_of_components(colour_kind kind, int ncomp, const double *v) {
  switch (kind) {
    case colour_kind::gray:
      return make_color(colour_kind::gray, v[0]);
    case colour_kind::rgb:
      return make_color(colour_kind::rgb, v[0], v[1], v[2]);
    case colour_kind::cmyk:
      return make_color(colour_kind::cmyk, v[0], v[1], v[2], v[3]);
    case colour_kind::lab:
      return make_color(colour_kind::gray, v[0] / 100.0);
    case colour_kind::tint: {
      double most = v[0];
      for (int i = 1; i < ncomp; i++)
        if (v[i] > most) most = v[i];
      return make_color(colour_kind::gray, 1.0 - most);
    }
    default:
      return black();
  }
}

color colour_initial(const colour_space &cs) {
  switch (cs.kind) {
    case colour_kind::rgb:
      return make_color(colour_kind::rgb, 0, 0, 0);
    case colour_kind::cmyk:
      return make_color(colour_kind::cmyk, 0, 0, 0, 1);
    case colour_kind::indexed:
      if (cs.palette) {
        const float *e = cs.palette->rgb[0];
        return make_color(colour_kind::rgb, e[0], e[1], e[2]);
      }
      return black();
    default:
      return black();
  }
}

bool colour_from_operands(const colour_space &cs, const token *ops, int n, color *out) {
  if (n < 1) return false;
  if (ops[n - 1].type == TOK_NAME || cs.kind == colour_kind::pattern) {
    *out = black();
    return true;
  }
  double v[k_colour_max_comp];
  switch (cs.kind) {
    case colour_kind::unknown: {
      int k = n >= 4 ? 4 : (n == 3 ? 3 : 1);
      for (int i = 0; i < k; i++) v[i] = ops[n - k + i].num;
      const colour_kind by_count =
          k == 4 ? colour_kind::cmyk : (k == 3 ? colour_kind::rgb : colour_kind::gray);
      *out = colour_of_components(by_count, k, v);
      return true;
    }
    case colour_kind::indexed: {
      double x = ops[n - 1].num;
      int hival = cs.palette ? cs.palette->hival : 0;
      int idx = x > 0 ? (x < hival ? static_cast<int>(x) : hival) : 0;
      if (!cs.palette) {
        *out = black();
      } else {
        const float *e = cs.palette->rgb[idx];
        *out = make_color(colour_kind::rgb, e[0], e[1], e[2]);
      }
      return true;
    }
    default: {
      int k = cs.ncomp;
      if (k < 1 || k > k_colour_max_comp || n < k) return false;
      for (int i = 0; i < k; i++) v[i] = ops[n - k + i].num;
      *out = colour_of_components(cs.kind, k, v);
      return true;
    }
  }
}
