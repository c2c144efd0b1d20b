// Encoders for the filters a stream may name, small enough to build fixtures in code: each
// writes what the matching decoder reads, without trying to make the data any shorter.
#pragma once

#include <cstdint>
#include <string>

#include "support/pdf_builder.h"

namespace stream_encodings {

// Two hexadecimal digits a byte, with the closing '>'.
inline std::string ascii_hex(const std::string &in) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : in) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out + ">";
}

// Base-85 groups of four bytes, a final partial group of k bytes as k + 1 digits, then "~>".
inline std::string ascii85(const std::string &in) {
  std::string out;
  for (size_t i = 0; i < in.size(); i += 4) {
    const size_t take = in.size() - i < 4 ? in.size() - i : 4;
    uint32_t v = 0;
    for (size_t k = 0; k < 4; k++) v = v << 8 | (k < take ? static_cast<uint8_t>(in[i + k]) : 0);
    char g[5];
    for (int k = 4; k >= 0; k--, v /= 85) g[k] = static_cast<char>('!' + v % 85);
    out.append(g, take + 1);
  }
  return out + "~>";
}

// LZW as a clear code, one 9-bit code per byte (the table grows, but never to the width
// change for fewer than 250 bytes) and the end code, packed from the high bit.
inline std::string lzw(const std::string &in) {
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  auto put = [&](uint32_t code) {
    acc = acc << 9 | code;
    bits += 9;
    while (bits >= 8) {
      out += static_cast<char>(acc >> (bits - 8) & 0xFF);
      bits -= 8;
    }
  };
  put(256);
  for (unsigned char c : in) put(c);
  put(257);
  if (bits > 0) out += static_cast<char>(acc << (8 - bits) & 0xFF);
  return out;
}

// A literal run of one byte for every byte, then the end-of-data byte 128: no two bytes of
// the input stand side by side in the data, so an operator shows only once decoded.
inline std::string runlength(const std::string &in) {
  std::string out;
  for (char c : in) {
    out += '\0';
    out += c;
  }
  return out + static_cast<char>(128);
}

// One row of the PNG Sub predictor (one byte per pixel) over the whole input: each byte is
// written as its difference from the byte before, so nothing reads as text until undone.
inline std::string png_sub_row(const std::string &in) {
  std::string out(1, '\x01');
  uint8_t left = 0;
  for (unsigned char c : in) {
    out += static_cast<char>(static_cast<uint8_t>(c - left));
    left = c;
  }
  return out;
}

struct encoding {
  const char *name;
  std::string filter;  // the stream dictionary's /Filter and /DecodeParms entries
  std::string (*encode)(const std::string &);
};

// Every filter the text test and the renderer both read content through, and two chains.
inline const encoding k_content_encodings[] = {
    {"none", "", [](const std::string &s) { return s; }},
    {"hex", "/Filter /ASCIIHexDecode", ascii_hex},
    {"base85", "/Filter /ASCII85Decode", ascii85},
    {"lzw", "/Filter /LZWDecode", lzw},
    {"runlength", "/Filter /RunLengthDecode", runlength},
    {"flate", "/Filter /FlateDecode", [](const std::string &s) { return zlib_compress(s); }},
    {"flate-predictor", "/Filter /FlateDecode /DecodeParms << /Predictor 15 /Columns 27 >>",
     [](const std::string &s) { return zlib_compress(png_sub_row(s)); }},
    {"hex-flate", "/Filter [/ASCIIHexDecode /FlateDecode]",
     [](const std::string &s) { return ascii_hex(zlib_compress(s)); }},
    {"base85-lzw", "/Filter [/ASCII85Decode /LZWDecode]",
     [](const std::string &s) { return ascii85(lzw(s)); }},
};

// The content the encodings above are shown with: 27 bytes, one predictor row.
inline const std::string k_text_content = "BT /F1 12 Tf (Hello) Tj ET ";
static_assert(sizeof("BT /F1 12 Tf (Hello) Tj ET ") - 1 == 27);

}  // namespace stream_encodings
