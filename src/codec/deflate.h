// Compressing bytes into a zlib stream (RFC 1950 around RFC 1951 Deflate): the object streams and
// cross-reference streams of document copies, and the PNG pictures the tool writes. Both must be
// small: LZ77 matches over a 32 KiB window, coded with Huffman tables made for each block.
// Throws std::bad_alloc when memory runs out, like the containers it fills.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

std::vector<uint8_t> zlib_deflate(const uint8_t *data, size_t n);
