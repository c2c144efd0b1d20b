// Sampled images turned into plain RGBA pixels: the image dictionary read (full keys, or the
// abbreviations of inline images), the samples unpacked at any depth through /Decode, the
// colour space and its palette, stencil masks, and a soft or explicit mask sampled onto the
// image.
#pragma once

#include <cstdint>

#include "pdfcore/document.h"
#include "pdfcore/mem.h"
#include "pdfcore/objects.h"
#include "render/raster/image_draw.h"
#include "pdfcore/stream_decode.h"

inline constexpr int k_image_max_side = 20000;
inline constexpr uint64_t k_image_max_full_pixels = uint64_t(1) << 26;

// What the caller knows beyond the image object.
struct image_options {
  const uint8_t *resources = nullptr;  // for colour spaces named by an inline image
  int32_t resources_len = 0;
  bool no_smask = false;       // a soft mask's own /SMask is not followed
  // When given, only the image pixels this box reads need converting: a 300 dpi scan drawn
  // at 48 dpi uses one pixel in forty.
  const image_box *sample_only = nullptr;
  // When given, receives the image's own width x height once the dictionary is read: what
  // decoding it cost, whatever size the pixels came back at.
  uint64_t *source_pixels = nullptr;
  // When given, receives whether the image has one bit a sample (fax and JBIG2 scans, stencil
  // masks): such an image is drawn keeping its thin strokes where it is magnified.
  bool *one_bit = nullptr;
};

// Width x height RGBA pixels (row 0 the first row of the data), or null when the image
// cannot be had at all. *out_alpha receives the alpha plane (width x height) of the image's
// soft mask, else of its explicit /Mask (a stencil image, or a colour key), or null.
// *out_stencil is true for a stencil mask: then every pixel is black and its alpha byte says
// whether it marks (255) or not (0). *unreadable is set when what comes back is not
// what the file holds: unknown filter or colour space, short data, a JPEG not decoded.
// With opt.sample_only, *out_sampled (when given) tells whether the pixels came back as the
// box's grid: (xb - xa) x (yb - ya) pixels, pixel (i, j) being the image pixel that device
// pixel (xa + i, ya + j) takes, and the alpha plane likewise; for a box turned a quarter, the
// grid's rows are the device's columns, pixel (i, j) being what device pixel (xa + i, ya + j)
// takes at index i * (yb - ya) + j. Their values are exactly those of the full image's
// pixels. An inline image is decoded from its view as an image XObject is
// (its abbreviations read, the names of its colour space looked up in opt.resources).
c_ptr<uint8_t> decode_image(const pdf_doc &doc, const stream_view &img, int *out_width,
                            int *out_height, c_ptr<uint8_t> *out_alpha, bool *out_stencil,
                            bool *unreadable, const image_options &opt = image_options{},
                            bool *out_sampled = nullptr);
// The same for an image XObject, through the view of its stream.
c_ptr<uint8_t> decode_image(const pdf_doc &doc, const pdf_obj &img, int *out_width, int *out_height,
                            c_ptr<uint8_t> *out_alpha, bool *out_stencil, bool *unreadable,
                            const image_options &opt = image_options{},
                            bool *out_sampled = nullptr);
