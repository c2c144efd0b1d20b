// Image decoding: the dictionary read, samples unpacked at 1, 2, 4, 8 and 16 bits with their
// /Decode ranges, converted to RGBA through the colour space the colour module reads: gray,
// RGB, CMYK, a palette, or tints and L*a*b* as a fill in the same space paints them. Every size is
// computed in 64 bits and checked before anything is allocated.

#include "render/content/image.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pdfcore/lex.h"
#include "pdfcore/stream_decode.h"
#include "render/content/colour.h"
#include "render/content/interp.h"
#include "codec/jpeg.h"
#include "render/content/tokenizer.h"

namespace {

struct dict_text {
  const uint8_t *t = nullptr;
  int32_t len = 0;
  int32_t open = 0;  // the "<<" of the dictionary
};

// Position of the value of a key (its inline abbreviation tried as well), or -1.
int32_t key_value(const dict_text &d, const char *key, const char *abbrev, bool abbreviations) {
  int32_t v = dict_value(d.t, d.open, d.len, key);
  if (v < 0 && abbreviations && abbrev) v = dict_value(d.t, d.open, d.len, abbrev);
  if (v < 0) return -1;
  v = skip_blank(d.t, v, d.len);
  return v < d.len ? v : -1;
}

// A pixel of gray, RGB or CMYK components. Each component is held to 0..1 before the
// conversion, so a /Decode range past the unit interval saturates component by component.
void device_rgb(colour_kind kind, const double *v, double *rgb) {
  auto u = [](double x) { return std::clamp(x, 0.0, 1.0); };
  if (kind == colour_kind::rgb) {
    for (int i = 0; i < 3; i++) rgb[i] = u(v[i]);
  } else if (kind == colour_kind::cmyk) {
    double k = u(v[3]);
    for (int i = 0; i < 3; i++) rgb[i] = (1 - u(v[i])) * (1 - k);
  } else {
    rgb[0] = rgb[1] = rgb[2] = u(v[0]);
  }
}

// The colour space an image names, read as any colour space is; the names of an inline
// image's space are looked up in the resources it is drawn with. False when the image cannot
// be drawn in it: an Indexed space whose table cannot be had.
bool image_space(const pdf_doc &doc, const dict_text &d, int32_t p, const image_options &opt,
                 colour_space *cs, int *unreadable) {
  const bool inline_names = opt.abbreviations && opt.resources;
  *cs = colour_space_read(&doc, res_span{d.t, p, d.len}, inline_names ? opt.resources : nullptr,
                          inline_names ? opt.resources_len : 0);
  if (cs->kind != colour_kind::indexed) return true;
  if (!cs->palette || cs->lookup == lookup_state::missing) return false;
  if (cs->lookup == lookup_state::damaged) *unreadable = 1;
  return true;
}

bool flag_true(const dict_text &d, const char *key, const char *abbrev, bool abbreviations) {
  int32_t p = key_value(d, key, abbrev, abbreviations);
  return p >= 0 && kw_at(d.t, p, d.len, "true");
}

c_ptr<uint8_t> alloc_bytes(uint64_t n) {
  if (n == 0 || n > static_cast<uint64_t>(SIZE_MAX / 2)) return nullptr;
  return c_ptr<uint8_t>(static_cast<uint8_t *>(std::malloc(static_cast<size_t>(n))));
}

// The sample of component k of pixel c in a row, at b bits.
inline uint32_t sample_at(const uint8_t *row, uint64_t index, int b) {
  switch (b) {
    case 8:
      return row[index];
    case 16:
      return (static_cast<uint32_t>(row[index * 2]) << 8) | row[index * 2 + 1];
    default: {
      uint64_t bit = index * static_cast<uint64_t>(b);
      uint32_t byte = row[bit >> 3];
      int shift = 8 - b - static_cast<int>(bit & 7);
      return (byte >> shift) & ((1u << b) - 1);
    }
  }
}

}  // namespace

bool read_real(const uint8_t *data, int32_t end, int32_t *pos, double *out) {
  int32_t p = skip_blank(data, *pos, end);
  bool neg = false;
  if (p < end && (data[p] == '-' || data[p] == '+')) neg = data[p++] == '-';
  double v = 0, scale = 1;
  bool digits = false, frac = false;
  for (; p < end; p++) {
    uint8_t c = data[p];
    if (c == '.' && !frac) {
      frac = true;
    } else if (is_digit(c)) {
      digits = true;
      if (frac) {
        scale /= 10;
        v += (c - '0') * scale;
      } else {
        v = v * 10 + (c - '0');
      }
    } else {
      break;
    }
  }
  if (!digits || !std::isfinite(v)) return false;
  *out = neg ? -v : v;
  *pos = p;
  return true;
}

c_ptr<uint8_t> decode_image(const pdf_doc &doc, const pdf_obj &img, int *out_width, int *out_height,
                            c_ptr<uint8_t> *out_alpha, int *out_stencil, int *unreadable,
                            const image_options &opt, bool *out_sampled) {
  int dummy = 0;
  if (!unreadable) unreadable = &dummy;
  if (out_sampled) *out_sampled = false;
  if (out_alpha) out_alpha->reset();
  if (out_stencil) *out_stencil = 0;
  dict_text d;
  if (!obj_dict_text(doc.data.get(), doc.len, img, &d.t, &d.len) || !d.t || d.len < 2)
    return nullptr;
  while (d.open + 1 < d.len && !(d.t[d.open] == '<' && d.t[d.open + 1] == '<')) d.open++;
  if (d.open + 1 >= d.len) return nullptr;
  const bool ab = opt.abbreviations;

  auto int_key = [&](const char *key, const char *abbrev, int missing) {
    int32_t p = key_value(d, key, abbrev, ab);
    if (p < 0) return missing;
    double v = 0;
    if (!read_real(d.t, d.len, &p, &v)) return -1;
    return v < -1e9 || v > 1e9 ? -1 : static_cast<int>(v);
  };
  const int W = int_key("Width", "W", 0), H = int_key("Height", "H", 0);
  if (W < 1 || W > k_image_max_side || H < 1 || H > k_image_max_side) return nullptr;
  const bool stencil = flag_true(d, "ImageMask", "IM", ab);
  int b = int_key("BitsPerComponent", "BPC", stencil ? 1 : 8);
  if (stencil) b = 1;
  if (b != 1 && b != 2 && b != 4 && b != 8 && b != 16) {
    *unreadable = 1;
    return nullptr;
  }

  colour_space cs;
  bool has_space = false;
  if (!stencil) {
    int32_t p = key_value(d, "ColorSpace", "CS", ab);
    if (p >= 0) {
      has_space = true;
      if (!image_space(doc, d, p, opt, &cs, unreadable)) {
        *unreadable = 1;
        return nullptr;
      }
    }
  }

  int32_t L = 0;
  int status = DECODE_FAILED;
  c_ptr<uint8_t> data = stream_decode(doc, img, &L, &status);
  if (!data) {
    *unreadable = 1;
    return nullptr;
  }
  const uint64_t npix = static_cast<uint64_t>(W) * static_cast<uint64_t>(H);
  if (opt.source_pixels) *opt.source_pixels = npix;
  // The image rows and columns the drawing reads, when they are fewer than the image's pixels;
  // otherwise every pixel is converted.
  std::vector<uint32_t> rows, cols;
  if (opt.sample_only && out_sampled) {
    const image_box &bx = *opt.sample_only;
    const uint64_t nr = bx.yb > bx.ya ? static_cast<uint64_t>(bx.yb - bx.ya) : 0;
    const uint64_t ncl = bx.xb > bx.xa ? static_cast<uint64_t>(bx.xb - bx.xa) : 0;
    if (nr > 0 && ncl > 0 && nr * ncl < npix) {
      rows.resize(nr);
      cols.resize(ncl);
      for (uint64_t i = 0; i < nr; i++)
        rows[i] = static_cast<uint32_t>(source_index(bx.ya + static_cast<long>(i), bx.ylo, bx.yhi, H));
      for (uint64_t j = 0; j < ncl; j++)
        cols[j] = static_cast<uint32_t>(source_index(bx.xa + static_cast<long>(j), bx.xlo, bx.xhi, W));
    }
  }
  const bool sampled = !rows.empty();
  // Converted whole, an image takes four bytes a pixel: beyond this many pixels (a soft mask
  // the size of a wall, say) it is not had, and the page is not judged without it.
  if (!sampled && npix > k_image_max_full_pixels) {
    *unreadable = 1;
    return nullptr;
  }
  const int OW = sampled ? static_cast<int>(cols.size()) : W;
  const int OH = sampled ? static_cast<int>(rows.size()) : H;
  const uint64_t nout = static_cast<uint64_t>(OW) * static_cast<uint64_t>(OH);
  // Image pixel of output pixel (i, j): itself, or the grid's.
  auto src_row = [&](int i) -> uint64_t { return sampled ? rows[static_cast<size_t>(i)] : static_cast<uint64_t>(i); };
  auto src_col = [&](int j) -> uint64_t { return sampled ? cols[static_cast<size_t>(j)] : static_cast<uint64_t>(j); };
  c_ptr<uint8_t> out = alloc_bytes(nout * 4);
  if (!out) {
    *unreadable = 1;
    return nullptr;
  }

  // The soft mask is attached, and the size reported, once the pixels are there.
  auto finish = [&](c_ptr<uint8_t> pixels) -> c_ptr<uint8_t> {
    // The soft mask is an image of its own: decoded as its dictionary says, then sampled at
    // each pixel of this one. A mask that cannot be had leaves the image opaque, and the
    // page unreadable.
    int32_t sp = opt.no_smask || stencil ? -1 : key_value(d, "SMask", nullptr, false);
    if (sp >= 0 && is_digit(d.t[sp]) && out_alpha) {
      int32_t q = sp;
      const pdf_obj *mo = obj_find(doc.objs, parse_int_at(d.t, d.len, &q));
      if (mo && mo->num != img.num) {
        image_options mopt;
        mopt.no_smask = true;
        int mw = 0, mh = 0, mst = 0, mun = 0;
        c_ptr<uint8_t> mask_alpha;
        c_ptr<uint8_t> mask = decode_image(doc, *mo, &mw, &mh, &mask_alpha, &mst, &mun, mopt);
        // Drawn opaque, an image would cover what its mask lets through: a page drawn so is
        // not judged blank.
        if (!mask || mun) *unreadable = 1;
        c_ptr<uint8_t> plane = mask ? alloc_bytes(nout) : nullptr;
        if (plane) {
          for (int i = 0; i < OH; i++) {
            uint64_t mr = src_row(i) * static_cast<uint64_t>(mh) / static_cast<uint64_t>(H);
            for (int j = 0; j < OW; j++) {
              uint64_t mc = src_col(j) * static_cast<uint64_t>(mw) / static_cast<uint64_t>(W);
              plane.get()[static_cast<uint64_t>(i) * OW + j] =
                  mask.get()[(mr * static_cast<uint64_t>(mw) + mc) * 4];
            }
          }
          *out_alpha = std::move(plane);
        }
      }
    }
    *out_width = OW;
    *out_height = OH;
    if (out_sampled) *out_sampled = sampled;
    return pixels;
  };

  // JPEG data are recognised by their start, whatever the /Filter says, and resampled to the
  // dictionary's size when the frame differs. Data the decoder refuses are read as plain
  // samples below, and the page is not judged on them.
  if (L >= 4 && data.get()[0] == 0xFF && data.get()[1] == 0xD8) {
    jpeg_result decoded = jpeg_decode(data.get(), static_cast<uint64_t>(L));
    const int32_t jw = decoded.width, jh = decoded.height;
    c_ptr<uint8_t> jpx = std::move(decoded.data);
    if (jpx && jw > 0 && jh > 0) {
      uint8_t *o = out.get();
      for (int i = 0; i < OH; i++) {
        uint64_t jr = std::min<uint64_t>(
            src_row(i) * static_cast<uint64_t>(jh) / static_cast<uint64_t>(H),
            static_cast<uint64_t>(jh - 1));
        for (int j = 0; j < OW; j++, o += 4) {
          uint64_t jc = std::min<uint64_t>(
              src_col(j) * static_cast<uint64_t>(jw) / static_cast<uint64_t>(W),
              static_cast<uint64_t>(jw - 1));
          std::memcpy(o, jpx.get() + (jr * static_cast<uint64_t>(jw) + jc) * 4, 4);
        }
      }
      return finish(std::move(out));
    }
    *unreadable = 1;
  } else if (status != DECODE_OK) {
    *unreadable = 1;
  }

  if (!has_space && !stencil) {
    // No colour space: a data length that matches RGB or gray samples at 8 bits decides.
    if (b == 8 && static_cast<uint64_t>(L) == npix * 3) {
      cs = colour_space_device(colour_kind::rgb);
    } else if (b == 8 && static_cast<uint64_t>(L) == npix) {
      cs = colour_space_device(colour_kind::gray);
    } else if (b == 8) {
      cs = colour_space_device(colour_kind::unknown);
    } else {
      cs = colour_space_device(colour_kind::gray);
    }
  }
  if (cs.kind == colour_kind::unknown || cs.kind == colour_kind::pattern) {
    *unreadable = 1;
    std::memset(out.get(), 255, static_cast<size_t>(nout * 4));
    *out_width = OW;
    *out_height = OH;
    if (out_sampled) *out_sampled = sampled;
    return out;
  }
  const int nc = cs.ncomp;

  const uint64_t stride =
      (static_cast<uint64_t>(W) * static_cast<uint64_t>(nc) * static_cast<uint64_t>(b) + 7) / 8;
  const uint64_t need = stride * static_cast<uint64_t>(H);
  // Rows past the data's end all read from one row of zeros: a short stream claiming a huge
  // image costs the rows it has, not the rows it claims.
  uint64_t zero_row = static_cast<uint64_t>(H);
  if (static_cast<uint64_t>(L) < need) {
    // Missing samples read as 0; the page is not judged on what was made up.
    *unreadable = 1;
    zero_row = static_cast<uint64_t>(L) / stride + 1;  // the partly filled row comes before
    const uint64_t kept = std::min(need, (zero_row + 1) * stride);
    c_ptr<uint8_t> padded = alloc_bytes(kept);
    if (!padded) return nullptr;
    std::memcpy(padded.get(), data.get(), static_cast<size_t>(L));
    std::memset(padded.get() + L, 0, static_cast<size_t>(kept - static_cast<uint64_t>(L)));
    data = std::move(padded);
  }
  auto row_at = [&](uint64_t r) { return data.get() + stride * std::min(r, zero_row); };

  // The /Decode ranges, one pair per component; an Indexed image's range is in index units,
  // an L*a*b* image's L in 0..100 (its a* and b* are not painted).
  const double maxv = static_cast<double>((1u << b) - 1);
  double dmin[k_colour_max_comp], dmax[k_colour_max_comp];
  for (int k = 0; k < nc; k++) {
    dmin[k] = 0;
    dmax[k] = cs.kind == colour_kind::indexed ? maxv : 1;
  }
  if (cs.kind == colour_kind::lab) dmax[0] = 100;
  int32_t dp = key_value(d, "Decode", "D", ab);
  if (dp >= 0 && d.t[dp] == '[') {
    int32_t q = dp + 1;
    double vals[2 * k_colour_max_comp];
    int got = 0;
    while (got < 2 * nc && read_real(d.t, d.len, &q, &vals[got])) got++;
    if (got == 2 * nc)
      for (int k = 0; k < nc; k++) {
        dmin[k] = vals[2 * k];
        dmax[k] = vals[2 * k + 1];
      }
  }

  // One pixel from its decoded components.
  auto convert = [&](const double *v, uint8_t *o) {
    if (stencil) {
      o[0] = o[1] = o[2] = 0;
      o[3] = v[0] < 0.5 ? 255 : 0;  // a sample that decodes to 0 marks
      return;
    }
    double rgb[3];
    switch (cs.kind) {
      case colour_kind::indexed: {
        long idx = std::clamp(std::lround(v[0]), 0L, static_cast<long>(cs.palette->hival));
        std::memcpy(o, cs.palette->pixel[idx], 3);
        o[3] = 255;
        return;
      }
      case colour_kind::gray:
      case colour_kind::rgb:
      case colour_kind::cmyk:
        device_rgb(cs.kind, v, rgb);
        break;
      default: {
        // Tints and L*a*b* are painted as a fill in the same space paints them.
        const color c = colour_of_components(cs.kind, nc, v);
        color_get(&c, &rgb[0], &rgb[1], &rgb[2]);
      }
    }
    for (int k = 0; k < 3; k++) o[k] = colour_byte(rgb[k]);
    o[3] = 255;
  };
  auto decoded = [&](int k, uint32_t s) { return dmin[k] + s * (dmax[k] - dmin[k]) / maxv; };

  uint8_t *o = out.get();
  if (sampled) {
    // Only the grid's pixels, each through the same steps as below.
    uint8_t lut[256][4];
    if (nc == 1 && b <= 8)
      for (uint32_t s = 0; s < (1u << b); s++) {
        double v[4] = {decoded(0, s), 0, 0, 0};
        convert(v, lut[s]);
      }
    for (int i = 0; i < OH; i++) {
      const uint8_t *row = row_at(src_row(i));
      for (int j = 0; j < OW; j++, o += 4) {
        const uint64_t c = src_col(j);
        if (nc == 1 && b <= 8) {
          std::memcpy(o, lut[sample_at(row, c, b)], 4);
          continue;
        }
        double v[k_colour_max_comp];
        for (int k = 0; k < nc; k++) v[k] = decoded(k, sample_at(row, c * nc + k, b));
        convert(v, o);
      }
    }
  } else if (nc == 1 && b <= 8) {
    // A one-component pixel depends on its sample alone: convert each of the at most 256
    // sample values once, through the same steps, and look pixels up.
    uint8_t lut[256][4];
    for (uint32_t s = 0; s < (1u << b); s++) {
      double v[4] = {decoded(0, s), 0, 0, 0};
      convert(v, lut[s]);
    }
    for (int r = 0; r < H; r++) {
      const uint8_t *row = row_at(static_cast<uint64_t>(r));
      if (b == 8) {
        for (int c = 0; c < W; c++, o += 4) std::memcpy(o, lut[row[c]], 4);
      } else if (b == 1) {
        // Black-and-white scans: eight pixels per byte, taken from the top bit down.
        int c = 0;
        for (; c + 8 <= W; c += 8) {
          const uint8_t byte = row[c >> 3];
          for (int k = 7; k >= 0; k--, o += 4) std::memcpy(o, lut[(byte >> k) & 1], 4);
        }
        for (; c < W; c++, o += 4)
          std::memcpy(o, lut[sample_at(row, static_cast<uint64_t>(c), b)], 4);
      } else {
        for (int c = 0; c < W; c++, o += 4)
          std::memcpy(o, lut[sample_at(row, static_cast<uint64_t>(c), b)], 4);
      }
    }
  } else {
    for (int r = 0; r < H; r++) {
      const uint8_t *row = row_at(static_cast<uint64_t>(r));
      for (int c = 0; c < W; c++, o += 4) {
        double v[k_colour_max_comp];
        for (int k = 0; k < nc; k++)
          v[k] = decoded(k, sample_at(row, static_cast<uint64_t>(c) * nc + k, b));
        convert(v, o);
      }
    }
  }
  if (out_stencil) *out_stencil = stencil ? 1 : 0;

  return finish(std::move(out));
}
