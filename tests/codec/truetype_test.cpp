// Tests of the TrueType reader: small fonts built in code show each rule of the directory, the
// character map, the advance widths and the outlines; the built-in Liberation fonts give real
// data; cut and scrambled copies of Liberation Sans must read without a fault.
#include "codec/truetype.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "render/content/builtin_fonts.h"

namespace {

using bytes = std::vector<uint8_t>;

// The put helpers append big-endian values, the byte order of TrueType tables; put8 keeps only the
// low byte and put32 is two put16 calls, high half first.
void put8(bytes &b, uint32_t v) { b.push_back(uint8_t(v)); }
void put16(bytes &b, uint32_t v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}
void put32(bytes &b, uint32_t v) {
  put16(b, v >> 16);
  put16(b, v);
}
void append(bytes &b, const bytes &more) { b.insert(b.end(), more.begin(), more.end()); }

// A font file: the directory, then each table on a four-byte boundary.
struct font_builder {
  // Tables in directory order. glyph_font adds them as head, maxp, hhea, hmtx, loca, glyf, and
  // tests replace or erase entries by these indices (2 is hhea, 4 is loca), so erasing one shifts
  // the indices of those after it.
  std::vector<std::pair<std::string, bytes>> tables;

  font_builder &add(const std::string &tag, const bytes &data) {
    tables.emplace_back(tag, data);
    return *this;
  }
  // The header is the sfnt version 0x00010000, the table count and three binary-search fields left
  // at zero. Then come 16-byte entries of tag, checksum, offset and unpadded length, then the
  // table bytes.
  bytes build() const {
    bytes out;
    put32(out, 0x00010000);
    put16(out, uint32_t(tables.size()));
    put16(out, 0);
    put16(out, 0);
    put16(out, 0);
    // Table data begins after the 12-byte header and every entry: with two tables the first offset
    // is 12 + 32 = 44.
    uint32_t at = uint32_t(12 + 16 * tables.size());
    for (const auto &[tag, data] : tables) {
      out.insert(out.end(), tag.begin(), tag.end());
      put32(out, 0);  // checksum, not read
      put32(out, at);
      put32(out, uint32_t(data.size()));
      // Offsets step by the length rounded up to four, matching the zero padding written below: a
      // 54-byte head at 44 puts the next table at 44 + 56 = 100.
      at += uint32_t((data.size() + 3) & ~size_t(3));
    }
    for (const auto &t : tables) {
      append(out, t.second);
      while (out.size() % 4) out.push_back(0);
    }
    return out;
  }
};

// A 54-byte head, zero except unitsPerEm at bytes 18-19 and the low byte of indexToLocFormat at
// 51; be16_in reads that format as the 16-bit value at 50.
bytes head_table(uint32_t units_per_em, uint32_t loc_format) {
  bytes b(54, 0);
  b[18] = uint8_t(units_per_em >> 8);
  b[19] = uint8_t(units_per_em);
  b[51] = uint8_t(loc_format);
  return b;
}
// Version 0x00005000 then numGlyphs: six bytes, with numGlyphs at offset 4 as be16_in reads it.
bytes maxp_table(uint32_t nglyphs) {
  bytes b;
  put32(b, 0x00005000);
  put16(b, nglyphs);
  return b;
}
// 34 zero bytes then numberOfHMetrics at offset 34, 36 bytes in all; the hmtx test's 35-byte hhea
// cuts this field in half.
bytes hhea_table(uint32_t nmetrics) {
  bytes b(34, 0);
  put16(b, nmetrics);
  return b;
}
// Each long metric is the advance followed by a zero left side bearing.
bytes hmtx_table(const std::vector<uint32_t> &advances) {
  bytes b;
  for (uint32_t a : advances) {
    put16(b, a);
    put16(b, 0);
  }
  return b;
}

// A point given in absolute coordinates; on is 1 for an on-curve point.
struct pt {
  int x, y, on;
};

// A simple glyph with every delta written in two bytes and no instructions.
bytes simple_glyph(const std::vector<std::vector<pt>> &contours) {
  // Layout: contour count, four zero bounding-box words, each contour's last point index, a zero
  // instruction length, one flag per point, then x deltas and y deltas. Flag 1 marks the point
  // on-curve and sets neither short bit, so every delta takes two bytes.
  bytes b;
  put16(b, uint32_t(contours.size()));
  for (int i = 0; i < 4; ++i) put16(b, 0);
  // The index runs from -1, so a first contour of four points ends at 3 and a following
  // three-point contour at 6.
  int end = -1;
  std::vector<pt> all;
  for (const auto &c : contours) {
    end += int(c.size());
    put16(b, uint32_t(end));
    all.insert(all.end(), c.begin(), c.end());
  }
  put16(b, 0);
  for (const pt &p : all) put8(b, p.on ? 1 : 0);
  int last = 0;
  // Deltas are taken from the previous point's coordinate: the square's x values 0, 100, 100, 0
  // become 0, 100, 0, -100.
  for (const pt &p : all) put16(b, uint32_t(p.x - last)), last = p.x;
  last = 0;
  for (const pt &p : all) put16(b, uint32_t(p.y - last)), last = p.y;
  return b;
}

// One record of a composite glyph: the glyph it places, its two offset arguments, its flags, and
// the raw bytes written after the arguments.
struct component {
  uint32_t glyph;
  int dx, dy;
  uint32_t flags = 0;  // 0x0001 (16-bit arguments) and the transform flags; 0x0020 is added
  bytes transform = {};
};

// A contour count of 0xFFFF (-1) marks the glyph composite. Byte arguments keep only their low
// byte, so -20 is written as 0xEC; the component tests expect it back as -20, so the reader takes
// it as signed.
bytes composite_glyph(const std::vector<component> &parts) {
  bytes b;
  put16(b, 0xFFFF);
  for (int i = 0; i < 4; ++i) put16(b, 0);
  for (size_t i = 0; i < parts.size(); ++i) {
    const component &c = parts[i];
    // 0x0020 goes on every record but the last, so the reader knows when the list ends.
    put16(b, c.flags | (i + 1 < parts.size() ? 0x0020 : 0));
    put16(b, c.glyph);
    if (c.flags & 0x0001) {
      put16(b, uint32_t(c.dx));
      put16(b, uint32_t(c.dy));
    } else {
      put8(b, uint32_t(c.dx));
      put8(b, uint32_t(c.dy));
    }
    append(b, c.transform);
  }
  return b;
}

// head, maxp, hhea, hmtx, loca and glyf for these glyphs, each padded to an even length.
font_builder glyph_font(const std::vector<bytes> &glyphs, uint32_t loc_format = 1) {
  // Format 1 writes 32-bit loca offsets and format 0 writes offsets halved into 16 bits, which is
  // why each glyph is padded to an even length so that at / 2 loses nothing. The square is 34
  // bytes, so {square} gives loca 0, 34 or 0, 17. The extra last entry marks where the final glyph
  // ends.
  bytes loca, glyf;
  auto entry = [&](size_t at) {
    loc_format ? put32(loca, uint32_t(at)) : put16(loca, uint32_t(at / 2));
  };
  for (const bytes &g : glyphs) {
    entry(glyf.size());
    append(glyf, g);
    if (glyf.size() % 2) glyf.push_back(0);
  }
  entry(glyf.size());
  font_builder f;
  // unitsPerEm is 1000, each glyph has its own long metric (numberOfHMetrics equals the glyph
  // count) and every advance is 500.
  f.add("head", head_table(1000, loc_format))
      .add("maxp", maxp_table(uint32_t(glyphs.size())))
      .add("hhea", hhea_table(uint32_t(glyphs.size())))
      .add("hmtx", hmtx_table(std::vector<uint32_t>(glyphs.size(), 500)))
      .add("loca", loca)
      .add("glyf", glyf);
  return f;
}

// The font sits in a block of exactly its size so that a sanitizer sees any read past it.
struct exact_copy {
  // A length of zero still allocates one byte, so an empty font passes a non-null pointer with len
  // 0.
  uint8_t *p = nullptr;
  int len = 0;
  explicit exact_copy(const bytes &b) : exact_copy(b.data(), b.size()) {}
  exact_copy(const uint8_t *d, size_t n)
      : p(static_cast<uint8_t *>(std::malloc(n ? n : 1))), len(int(n)) {
    if (n) std::memcpy(p, d, n);
  }
  ~exact_copy() { std::free(p); }
  // Copies are deleted so the block is freed exactly once.
  exact_copy(const exact_copy &) = delete;
  exact_copy &operator=(const exact_copy &) = delete;
};

struct outline {
  int ok = 0;
  std::vector<tf_point> points;
  std::vector<uint16_t> ends;
  int composite = 0;
};

// Both pointers are set to a non-null dummy and both counts to -1 before the call, so the failure
// branch proves that tf_glyph_outline itself resets them to null and zero. On success the arrays
// are copied out, and in both cases they are released with std::free.
outline outline_of(const uint8_t *font, int len, uint32_t glyph) {
  outline o;
  tf_point *p = reinterpret_cast<tf_point *>(1);
  uint16_t *e = reinterpret_cast<uint16_t *>(1);
  int np = -1, ne = -1;
  o.ok = tf_glyph_outline(font, len, glyph, &p, &np, &e, &ne, &o.composite);
  if (o.ok) {
    o.points.assign(p, p + np);
    o.ends.assign(e, e + ne);
  } else {
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(e, nullptr);
    EXPECT_EQ(np, 0);
    EXPECT_EQ(ne, 0);
    EXPECT_EQ(o.composite, 0);
  }
  std::free(p);
  std::free(e);
  return o;
}
outline outline_of(const bytes &font, uint32_t glyph) {
  exact_copy c(font);
  return outline_of(c.p, c.len, glyph);
}

std::vector<uint16_t> cmap_of(const bytes &font, int *ok) {
  exact_copy c(font);
  // Filled with 0xBEEF beforehand, so every entry reading 0 afterwards shows the call writes all
  // 65536 slots, unmapped codes included.
  std::vector<uint16_t> table(65536, 0xBEEF);
  tf_build_cmap(c.p, c.len, table.data(), ok);
  return table;
}

int advance_of(const bytes &font, uint32_t glyph) {
  exact_copy c(font);
  // Starts at -1, so a result of 0 shows tf_hmtx wrote it.
  int a = -1;
  tf_hmtx(c.p, c.len, glyph, &a);
  return a;
}

// xs, ys and ons split the points into columns so that each can be compared with a vector literal.
std::vector<int> xs(const outline &o) {
  std::vector<int> v;
  for (const tf_point &p : o.points) v.push_back(p.x);
  return v;
}
std::vector<int> ys(const outline &o) {
  std::vector<int> v;
  for (const tf_point &p : o.points) v.push_back(p.y);
  return v;
}
std::vector<int> ons(const outline &o) {
  std::vector<int> v;
  for (const tf_point &p : o.points) v.push_back(p.on_curve);
  return v;
}

// One contour of four on-curve corners 100 units apart; the triangle's middle point is off-curve,
// which the composite test checks through ons.
const bytes square = simple_glyph({{{0, 0, 1}, {100, 0, 1}, {100, 100, 1}, {0, 100, 1}}});
const bytes triangle = simple_glyph({{{0, 0, 1}, {50, 0, 0}, {0, 50, 1}}});

// ---------------------------------------------------------------- directory

TEST(TrueTypeDirectory, WhatCountsAsAFont) {
  // Each row has no tables, so even where the tag opens as a font, every lookup reports nothing:
  // no units, an all-zero cmap, advance 0 and no outline.
  struct row {
    const char *name;
    bytes data;
    int font;
  };
  // The four tag bytes, then zeros up to the total, so numTables reads 0.
  auto tagged = [&](const char *tag, size_t total) {
    bytes b(tag, tag + 4);
    b.resize(total, 0);
    return b;
  };
  const row rows[] = {
      {"empty", {}, 0},
      {"eleven bytes", tagged("\x00\x01\x00\x00", 11), 0},
      {"version 1.0", tagged("\x00\x01\x00\x00", 12), 1},
      {"true", tagged("true", 12), 1},
      {"ttcf read as one font", tagged("ttcf", 12), 1},
      {"OpenType CFF", tagged("OTTO", 12), 0},
      {"version 1.1", tagged("\x00\x01\x00\x01", 12), 0},
      {"text", tagged("%PDF", 64), 0},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    exact_copy c(r.data);
    tf_dir dir;
    // Preset to 7 so that count 0 afterwards shows tf_font_open resets it on failure too.
    dir.count = 7;
    EXPECT_EQ(tf_font_open(c.p, c.len, &dir), r.font);
    EXPECT_EQ(dir.count, 0);
    EXPECT_EQ(tf_units_per_em(c.p, c.len), 0);
    int ok = -1;
    std::vector<uint16_t> table = cmap_of(r.data, &ok);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(table, std::vector<uint16_t>(65536, 0));
    EXPECT_EQ(advance_of(r.data, 0), 0);
    EXPECT_FALSE(outline_of(r.data, 0).ok);
  }
}

// Entry 0 (head) sits at bytes 12-27 of the directory and entry 1 (cmap) at 28-43; within each
// entry the offset is at +8 and the length at +12.
TEST(TrueTypeDirectory, TablesOutsideTheDataAreMissing) {
  bytes font = font_builder().add("head", head_table(2048, 0)).add("cmap", bytes(8, 0)).build();
  auto set32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) font[at + i] = uint8_t(v >> (24 - 8 * i));
  };
  exact_copy ok(font);
  tf_dir dir;
  ASSERT_EQ(tf_font_open(ok.p, ok.len, &dir), 1);
  ASSERT_EQ(dir.count, 2);
  // tf_find_table returns a pointer into dir.entries itself, not a copy.
  EXPECT_EQ(tf_find_table(dir, "cmap"), &dir.entries[1]);
  EXPECT_EQ(tf_units_per_em(ok.p, ok.len), 2048);

  // head's length one byte past the end; cmap's offset so large that 32-bit sums wrap.
  set32(12 + 12, uint32_t(font.size()) - dir.entries[0].offset + 1);
  set32(28 + 8, 0xFFFFFFF8);
  set32(28 + 12, 0x10);
  exact_copy bad(font);
  // The font still opens, but neither entry is kept, so the lookups that rely on head report 0.
  ASSERT_EQ(tf_font_open(bad.p, bad.len, &dir), 1);
  EXPECT_EQ(dir.count, 0);
  EXPECT_EQ(tf_find_table(dir, "head"), nullptr);
  EXPECT_EQ(tf_find_table(dir, "cmap"), nullptr);
  EXPECT_EQ(tf_units_per_em(bad.p, bad.len), 0);
}

// The 12-byte header, one full entry for abcd (offset 0, length 4), then only eight bytes of the
// second entry, so efgh is never read.
TEST(TrueTypeDirectory, EntriesStopAtTheDataAndAtSixtyFour) {
  // 100 tables claimed, the data holds the directory header and one and a half entries.
  bytes font;
  put32(font, 0x00010000);
  put16(font, 100);
  font.resize(12, 0);
  append(font, {'a', 'b', 'c', 'd'});
  put32(font, 0);
  put32(font, 0);
  put32(font, 4);
  append(font, {'e', 'f', 'g', 'h', 0, 0, 0, 0});
  exact_copy c(font);
  tf_dir dir;
  ASSERT_EQ(tf_font_open(c.p, c.len, &dir), 1);
  ASSERT_EQ(dir.count, 1);
  EXPECT_NE(tf_find_table(dir, "abcd"), nullptr);
  EXPECT_EQ(tf_find_table(dir, "efgh"), nullptr);

  // 70 tables named t100 to t169, each tag four characters; only the first 64 (t100 to t163) are
  // kept.
  font_builder many;
  for (int i = 0; i < 70; ++i) many.add("t" + std::to_string(100 + i), bytes(2, 0));
  exact_copy m(many.build());
  ASSERT_EQ(tf_font_open(m.p, m.len, &dir), 1);
  EXPECT_EQ(dir.count, 64);
  EXPECT_NE(tf_find_table(dir, "t163"), nullptr);
  EXPECT_EQ(tf_find_table(dir, "t164"), nullptr);
}

// Two head entries: the first one's 1000 wins. A 19-byte head stops before the second byte of
// unitsPerEm at 18-19, and a font with no head at all also reads 0.
TEST(TrueTypeDirectory, FirstEntryWithTheTagAndShortHead) {
  font_builder twice;
  twice.add("head", head_table(1000, 0)).add("head", head_table(2048, 0));
  exact_copy two(twice.build());
  EXPECT_EQ(tf_units_per_em(two.p, two.len), 1000);
  exact_copy shorter(font_builder().add("head", bytes(19, 7)).build());
  EXPECT_EQ(tf_units_per_em(shorter.p, shorter.len), 0);
  exact_copy none(font_builder().add("maxp", maxp_table(1)).build());
  EXPECT_EQ(tf_units_per_em(none.p, none.len), 0);
}

// ---------------------------------------------------------------- cmap

struct record {
  uint32_t platform, encoding;
  bytes subtable;
  int64_t offset = -1;  // stored as given when not -1
};

// Version 0, the record count, 8-byte records, then the subtables back to back. Offsets are from
// the cmap's start, so with two records the first subtable is at 4 + 16 = 20.
bytes cmap_table(const std::vector<record> &records) {
  bytes b;
  put16(b, 0);
  put16(b, uint32_t(records.size()));
  uint32_t at = uint32_t(4 + 8 * records.size());
  bytes subs;
  for (const record &r : records) {
    put16(b, r.platform);
    put16(b, r.encoding);
    put32(b, r.offset >= 0 ? uint32_t(r.offset) : at + uint32_t(subs.size()));
    append(subs, r.subtable);
  }
  append(b, subs);
  return b;
}

bytes cmap_font(const std::vector<record> &records) {
  return font_builder().add("cmap", cmap_table(records)).build();
}

// Format 0 mapping code to glyph.
bytes format0(std::vector<std::pair<int, int>> map) {
  bytes b;
  put16(b, 0);
  put16(b, 262);
  put16(b, 0);
  bytes glyphs(256, 0);
  for (auto [c, g] : map) glyphs[c] = uint8_t(g);
  append(b, glyphs);
  return b;
}

// A format 4 segment: codes start to end and idDelta, with an optional glyph list or a raw
// idRangeOffset to override.
struct segment {
  uint32_t start, end, delta;
  std::vector<uint32_t> glyphs = {};  // through the glyph index array when not empty
  int64_t range = -1;                 // a raw idRangeOffset when not -1
};

// The subtable is written as format, length, language, segCountX2, three zero search fields, the
// end codes, a zero pad, the start codes, the deltas, the range offsets and the glyph index array.
bytes format4(const std::vector<segment> &segs) {
  const uint32_t n = uint32_t(segs.size());
  bytes ends, starts, deltas, ranges, array;
  for (uint32_t i = 0; i < n; ++i) {
    const segment &s = segs[i];
    put16(ends, s.end);
    put16(starts, s.start);
    put16(deltas, s.delta);
    if (s.range >= 0) {
      put16(ranges, uint32_t(s.range));
    } else if (s.glyphs.empty()) {
      put16(ranges, 0);
    } else {
      // idRangeOffset counts bytes from this segment's own entry: 2 * (n - i) reaches the end of
      // the range offsets, where the glyph array starts, and array.size() skips the lists of
      // earlier segments. With n = 10 and i = 1 and no earlier list, it is 18.
      put16(ranges, 2 * (n - i) + uint32_t(array.size()));
      for (uint32_t g : s.glyphs) put16(array, g);
    }
  }
  bytes b;
  put16(b, 4);
  put16(b, 0);  // length, not read
  put16(b, 0);
  put16(b, 2 * n);
  put16(b, 0);
  put16(b, 0);
  put16(b, 0);
  append(b, ends);
  put16(b, 0);
  append(b, starts);
  append(b, deltas);
  append(b, ranges);
  append(b, array);
  return b;
}

// Format 6: format, length, language, firstCode, entryCount, then one glyph per code from
// firstCode on.
bytes format6(uint32_t first, const std::vector<uint32_t> &glyphs) {
  bytes b;
  put16(b, 6);
  put16(b, 0);
  put16(b, 0);
  put16(b, first);
  put16(b, uint32_t(glyphs.size()));
  for (uint32_t g : glyphs) put16(b, g);
  return b;
}

// Format 12: format, a reserved word, 32-bit length and language, the group count, then groups of
// start code, end code and start glyph.
bytes format12(const std::vector<std::vector<uint32_t>> &groups) {
  bytes b;
  put16(b, 12);
  put16(b, 0);
  put32(b, 0);
  put32(b, 0);
  put32(b, uint32_t(groups.size()));
  for (const auto &g : groups)
    for (uint32_t v : g) put32(b, v);
  return b;
}

// The rows fix the order of preference: (3,1) over (0,4), (0,4) over (0,3), and (0,3) over (1,0).
// (3,10) and (0,3) rank equally, so the earlier record wins. A record whose offset lies outside
// the cmap, or whose subtable is format 2, is passed over in favour of the next.
TEST(TrueTypeCmap, SubtableChoice) {
  auto maps_a_to = [](int glyph) { return format0({{'A', glyph}}); };
  struct row {
    const char *name;
    std::vector<record> records;
    int glyph_of_a;
    int ok;
  };
  const std::vector<row> rows = {
      {"Mac Roman then Windows BMP", {{1, 0, maps_a_to(1)}, {3, 1, maps_a_to(2)}}, 2, 1},
      {"only Mac Roman", {{1, 0, maps_a_to(1)}}, 1, 1},
      {"Windows BMP before Unicode full", {{0, 4, maps_a_to(1)}, {3, 1, maps_a_to(2)}}, 2, 1},
      {"Unicode full before Unicode BMP", {{0, 3, maps_a_to(1)}, {0, 4, maps_a_to(2)}}, 2, 1},
      {"equal priorities: the first", {{3, 10, maps_a_to(1)}, {0, 3, maps_a_to(2)}}, 1, 1},
      {"Unicode BMP before Mac Roman", {{1, 0, maps_a_to(1)}, {0, 3, maps_a_to(2)}}, 2, 1},
      {"offset past the cmap", {{3, 1, maps_a_to(2), 100000}, {1, 0, maps_a_to(1)}}, 1, 1},
      {"format 2 is passed over", {{3, 1, {0, 2, 0, 0}}, {1, 0, maps_a_to(1)}}, 1, 1},
      {"no usable subtable", {{3, 1, {0, 2, 0, 0}}}, 0, 0},
      {"no records", {}, 0, 0},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    int ok = -1;
    std::vector<uint16_t> t = cmap_of(cmap_font(r.records), &ok);
    EXPECT_EQ(ok, r.ok);
    EXPECT_EQ(t['A'], r.glyph_of_a);
    EXPECT_EQ(t['B'], 0);
  }
  // A font with no cmap table reports ok 0.
  int ok = -1;
  cmap_of(glyph_font({square}).build(), &ok);
  EXPECT_EQ(ok, 0) << "no cmap table";
}

// The cmap is the font's last table and ends after the 6-byte header and 100 glyph bytes; code 200
// lies past it and stays 0, while codes below 100 map.
TEST(TrueTypeCmap, Format0StopsAtTheCmapEnd) {
  bytes sub = format0({{0, 3}, {65, 9}, {200, 4}});
  sub.resize(6 + 100);  // the table ends after code 99
  int ok = 0;
  std::vector<uint16_t> t = cmap_of(cmap_font({{1, 0, sub}}), &ok);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(t[0], 3);
  EXPECT_EQ(t[65], 9);
  EXPECT_EQ(t[200], 0);
}

// Traces: 'A' + 10 = 75; 'x' reads 1 from the array and adds 5, giving 6; 10 + 0xFFF8 = 2 modulo
// 65536; 0x3000 + 4096 + 1 = 0x4001; 0xFFFF + 1 wraps to 0; the segment ending at 0xFFFF ends the
// walk, so 'Q' is never mapped.
TEST(TrueTypeCmap, Format4Segments) {
  const std::vector<segment> segs = {
      {'A', 'C', 10},                           // delta: A..C -> 75..77
      {'a', 'c', 0, {40, 0, 42}},               // array; a zero entry maps nothing
      {'x', 'z', 5, {1, 2, 3}},                 // array values get the delta too
      {10, 12, 0xFFF8},                         // wraps: 10 -> 2
      {0x1000, 0x1000 + 4097, 1},               // 4098 codes: passed over
      {0x3000, 0x3000 + 4096, 1},               // 4097 codes: kept
      {0x5000, 0x5001, 0, {}, 60000},           // array entry outside the cmap
      {0x6000, 0x5FFF, 1},                      // start after end: passed over
      {0xFFF0, 0xFFFF, 1},                      // the last segment
      {'Q', 'Q', 1},                            // after the end: never read
  };
  int ok = 0;
  std::vector<uint16_t> t = cmap_of(cmap_font({{3, 1, format4(segs)}}), &ok);
  ASSERT_EQ(ok, 1);
  struct row {
    uint32_t code, glyph;
  };
  const row rows[] = {
      {'A', 75}, {'C', 77}, {'D', 0},      {'a', 40},      {'b', 0},      {'c', 42},
      {'x', 6},  {'z', 8},  {10, 2},       {12, 4},        {0x1000, 0},   {0x1000 + 4097, 0},
      {0x3000, 0x3001},     {0x3000 + 4096, 0x4001},       {0x5000, 0},   {0x5FFF, 0},
      {0xFFF0, 0xFFF1},     {0xFFFE, 0xFFFF}, {0xFFFF, 0}, {'Q', 0},
  };
  for (const row &r : rows) EXPECT_EQ(t[r.code], r.glyph) << "code " << r.code;
}

// Because the wide segment is passed over rather than taken as the last one, 'A' in the next
// segment maps to 'A' + 1 = 'B'.
TEST(TrueTypeCmap, Format4SkippedLastSegmentDoesNotEndTheWalk) {
  // A segment of more than 4097 codes that ends at 0xFFFF is passed over, so the walk goes on.
  const std::vector<segment> wide = {{0x1000, 0xFFFF, 1}, {'A', 'A', 1}, {0xFFFF, 0xFFFF, 1}};
  int ok = 0;
  std::vector<uint16_t> t = cmap_of(cmap_font({{3, 1, format4(wide)}}), &ok);
  EXPECT_EQ(t['A'], 'B');
  EXPECT_EQ(t[0x2000], 0);
}

// From firstCode 0x20, the glyphs 7, 8, 9 fill 0x20 to 0x22.
TEST(TrueTypeCmap, Format6) {
  int ok = 0;
  std::vector<uint16_t> t = cmap_of(cmap_font({{3, 1, format6(0x20, {7, 8, 9})}}), &ok);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(t[0x1F], 0);
  EXPECT_EQ(t[0x20], 7);
  EXPECT_EQ(t[0x22], 9);
  EXPECT_EQ(t[0x23], 0);
  // Codes above 0xFFFF are dropped; entries past the cmap are not read.
  t = cmap_of(cmap_font({{3, 1, format6(0xFFFE, {1, 2, 3, 4})}}), &ok);
  EXPECT_EQ(t[0xFFFE], 1);
  EXPECT_EQ(t[0xFFFF], 2);
  EXPECT_EQ(t[0], 0);
  bytes cut = format6(0x40, {1, 2, 3, 4});
  // entryCount still says 4, but the cmap now ends after three entries, so 0x43 stays 0.
  cut.resize(cut.size() - 2);  // the last entry is gone
  t = cmap_of(cmap_font({{3, 1, cut}}), &ok);
  EXPECT_EQ(t[0x42], 3);
  EXPECT_EQ(t[0x43], 0);
}

// Each group maps start..end to startGlyph onward, modulo 65536: 'A'..'C' give 10..12,
// 0xFFFE..0xFFFF give 7 and 8, and 0x1FFFF becomes 0xFFFF. Later groups overwrite earlier ones, so
// 0x50 ends as 0.
TEST(TrueTypeCmap, Format12) {
  const std::vector<std::vector<uint32_t>> groups = {
      {'A', 'C', 10},
      {0x50, 0x50, 9},
      {0x50, 0x50, 0x10000},   // glyph 0 (mod 65536) is stored over the earlier 9
      {0x10000, 0x10002, 5},   // above 0xFFFF: dropped
      {0xFFFE, 0x10001, 7},    // the part up to 0xFFFF is kept
      {0x2000, 0x2000 + 4097, 1},  // more than 4097 codes: passed over
      {0x60, 0x5F, 1},         // start after end
      {0x70, 0x70, 0x1FFFF},   // glyph ids wrap
  };
  int ok = 0;
  std::vector<uint16_t> t = cmap_of(cmap_font({{3, 10, format12(groups)}}), &ok);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(t['A'], 10);
  EXPECT_EQ(t['C'], 12);
  EXPECT_EQ(t[0x50], 0);
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[1], 0);
  EXPECT_EQ(t[0xFFFE], 7);
  EXPECT_EQ(t[0xFFFF], 8);
  EXPECT_EQ(t[0x2000], 0);
  EXPECT_EQ(t[0x5F], 0);
  EXPECT_EQ(t[0x70], 0xFFFF);
}

// ---------------------------------------------------------------- hmtx

TEST(TrueTypeHmtx, LongMetricsAndTheLastOne) {
  // hhea is replaced to claim two long metrics, and hmtx to hold just those. Glyphs 2 to 4 repeat
  // the last advance, 600; glyph 5 equals numGlyphs and reads 0.
  font_builder f = glyph_font({square, square, square, square, square});
  f.tables[2].second = hhea_table(2);
  f.tables[3].second = hmtx_table({500, 600});
  const bytes font = f.build();
  struct row {
    uint32_t glyph;
    int advance;
  };
  for (row r : {row{0, 500}, row{1, 600}, row{2, 600}, row{4, 600}, row{5, 0}, row{70000, 0}})
    EXPECT_EQ(advance_of(font, r.glyph), r.advance) << "glyph " << r.glyph;

  // Without hhea each glyph reads its own metric, when the hmtx holds it.
  font_builder own = glyph_font({square, square, square});
  // With hhea erased, hmtx moves to index 2: each glyph then needs its own entry, so glyph 1 reads
  // 400 and glyph 2, past the two entries, reads 0.
  own.tables.erase(own.tables.begin() + 2);
  own.tables[2].second = hmtx_table({300, 400});
  const bytes no_hhea = own.build();
  EXPECT_EQ(advance_of(no_hhea, 1), 400);
  EXPECT_EQ(advance_of(no_hhea, 2), 0);

  // numberOfHMetrics 0, an hhea of 35 bytes that cuts that field, and a font without loca all give
  // advance 0.
  font_builder zero = glyph_font({square});
  zero.tables[2].second = hhea_table(0);
  EXPECT_EQ(advance_of(zero.build(), 0), 0);
  font_builder short_hhea = glyph_font({square});
  short_hhea.tables[2].second = bytes(35, 0);
  EXPECT_EQ(advance_of(short_hhea.build(), 0), 0);
  font_builder no_loca = glyph_font({square});
  no_loca.tables.erase(no_loca.tables.begin() + 4);
  EXPECT_EQ(advance_of(no_loca.build(), 0), 0);
}

// Reads a big-endian 16-bit value at a byte offset within a named table, or 0 when the table is
// missing or too short. Used here for numberOfHMetrics (hhea 34), numGlyphs (maxp 4) and
// indexToLocFormat (head 50).
uint32_t be16_in(const uint8_t *font, int len, const char *tag, uint32_t at) {
  tf_dir dir;
  if (!tf_font_open(font, len, &dir)) return 0;
  const tf_table *t = tf_find_table(dir, tag);
  if (!t || at + 2 > t->length) return 0;
  return uint32_t(font[t->offset + at]) << 8 | font[t->offset + at + 1];
}

TEST(TrueTypeHmtx, LiberationMonoHasFourLongMetrics) {
  const uint8_t *mono = builtin_font_constant(2);
  const int len = builtin_font_constant_len(2);
  ASSERT_NE(mono, nullptr);
  ASSERT_EQ(be16_in(mono, len, "hhea", 34), 4u);
  const uint32_t nglyphs = be16_in(mono, len, "maxp", 4);
  ASSERT_GT(nglyphs, 100u);
  // With four long metrics, every glyph from 4 on takes the last one, 1229, and the glyph one past
  // numGlyphs reads 0.
  for (uint32_t g = 4; g < nglyphs; ++g) {
    int a = 0;
    tf_hmtx(mono, len, g, &a);
    ASSERT_EQ(a, 1229) << "glyph " << g;
  }
  int a = -1;
  tf_hmtx(mono, len, nglyphs, &a);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(tf_units_per_em(mono, len), 2048);
}

// ---------------------------------------------------------------- simple outlines

// Two contours, ends 2 and 4, one instruction byte; flags with a repeat, one-byte deltas of
// both signs, two-byte deltas and "same" coordinates.
bytes packed_glyph() {
  return {
      0x00, 0x02, 0, 0, 0, 0, 0, 0, 0, 0,  // two contours, box unused
      0x00, 0x02, 0x00, 0x04,              // ends
      0x00, 0x01, 0xB0,                    // one instruction byte
      0x01,                                // p0: on, two-byte x and y
      0x3B, 0x01,                          // p1, p2: on, x one byte positive, y same; repeated
      0x06,                                // p3: off, x and y one byte negative
      0x35,                                // p4: on, x same, y one byte positive
      0x00, 0x64, 0x0A, 0x14, 0x05,        // x: +100, +10, +20, -5, (same)
      0xFF, 0xCE, 0x07, 0x1E,              // y: -50, (same), (same), -7, +30
  };
}

// Run with both loca formats; glyph 1 sits after the square, so its start comes from a nonzero
// loca entry.
TEST(TrueTypeOutline, SimpleGlyphFlagsAndDeltas) {
  for (uint32_t format : {0u, 1u}) {
    SCOPED_TRACE(format);
    const outline o = outline_of(glyph_font({square, packed_glyph()}, format).build(), 1);
    ASSERT_TRUE(o.ok);
    // x: 100, +10 = 110, +20 = 130, -5 = 125, same 125; y: 0xFFCE = -50, same, same, -7 = -57, +30
    // = -27.
    EXPECT_EQ(xs(o), (std::vector<int>{100, 110, 130, 125, 125}));
    EXPECT_EQ(ys(o), (std::vector<int>{-50, -50, -50, -57, -27}));
    EXPECT_EQ(ons(o), (std::vector<int>{1, 1, 1, 0, 1}));
    EXPECT_EQ(o.ends, (std::vector<uint16_t>{2, 4}));
    EXPECT_EQ(o.composite, 0);
  }
}

// The second x delta, -32768 - 32767 = -65535, is written as 0x0001. The reader adds it as 32767 +
// 1 and wraps to -32768, so the sums stay 16-bit.
TEST(TrueTypeOutline, CoordinatesWrapAtSixteenBits) {
  const bytes extremes = simple_glyph({{{32767, -32768, 1}, {-32768, 32767, 1}}});
  const outline o = outline_of(glyph_font({extremes}).build(), 0);
  ASSERT_TRUE(o.ok);
  EXPECT_EQ(xs(o), (std::vector<int>{32767, -32768}));
  EXPECT_EQ(ys(o), (std::vector<int>{-32768, 32767}));
}

TEST(TrueTypeOutline, BrokenSimpleGlyphsHaveNoOutline) {
  struct row {
    const char *name;
    void (*change)(bytes &);
  };
  // The byte positions in the packed glyph: 1 is the contour count, 12-13 the second end, 14-15
  // the instruction length, 17-21 the flags with the repeat count at 19, and the coordinates from
  // 22. A length of 20 keeps the repeat count but loses the last two flags; 19 loses the count
  // too.
  const row rows[] = {
      {"no contours", [](bytes &g) { g[1] = 0; }},
      {"equal ends", [](bytes &g) { g[13] = 2; }},
      {"descending ends", [](bytes &g) { g[13] = 1; }},
      {"instructions of 0x8000 bytes", [](bytes &g) { g[14] = 0x80, g[15] = 0; }},
      {"instructions past the glyph", [](bytes &g) { g[15] = 40; }},
      {"flags run out", [](bytes &g) { g.resize(20); }},
      {"repeat count missing", [](bytes &g) { g.resize(19); }},
      {"coordinates short by one byte", [](bytes &g) { g.pop_back(); }},
      {"under 16 bytes", [](bytes &g) { g.resize(14); }},
      {"too many points for the flags", [](bytes &g) { g[13] = 9; }},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    bytes g = packed_glyph();
    r.change(g);
    // The next glyph's bytes follow, so a read past the glyph's own range would find data.
    EXPECT_FALSE(outline_of(glyph_font({g, square}).build(), 0).ok);
  }
  // A repeat that would fill more points than the glyph has stops at the count; the bytes
  // after it are then read as coordinates.
  bytes g = packed_glyph();
  // With count 200 the repeated flag fills p1 to p4 and stops at five points. Flags 0x06 and 0x35
  // then become coordinates: p0's two-byte x is 0x0635, then x deltas +0, +0x64, +0x0A, +0x14
  // follow. The bytes 0x05, 0xFF give p0's y, 0x05FF, which every later point keeps.
  g[19] = 200;
  const outline o = outline_of(glyph_font({g, square}).build(), 0);
  ASSERT_TRUE(o.ok);
  EXPECT_EQ(xs(o), (std::vector<int>{0x0635, 0x0635, 0x0635 + 0x64, 0x0635 + 0x6E, 0x0635 + 0x82}));
  EXPECT_EQ(ys(o), (std::vector<int>(5, 0x05FF)));
  EXPECT_EQ(ons(o), (std::vector<int>(5, 1)));
}

// Glyph 0 has equal loca entries and so no outline, while glyph 1 after it does. Asking for glyph
// 1 of a one-glyph font is refused by numGlyphs.
TEST(TrueTypeOutline, GlyphRangeChecks) {
  // Equal loca entries: the glyph is empty.
  EXPECT_FALSE(outline_of(glyph_font({bytes{}, square}).build(), 0).ok);
  EXPECT_TRUE(outline_of(glyph_font({bytes{}, square}).build(), 1).ok);
  EXPECT_FALSE(outline_of(glyph_font({square}).build(), 1).ok) << "beyond numGlyphs";
  // A loca whose last entry points past the glyf table.
  font_builder f = glyph_font({square});
  bytes &loca = f.tables[4].second;
  // Byte 7 is the low byte of the 32-bit end entry, so the square's end moves 2 bytes past the
  // 34-byte glyf.
  loca[7] = uint8_t(loca[7] + 2);
  EXPECT_FALSE(outline_of(f.build(), 0).ok);
  // A loca too short for the glyph's end entry.
  font_builder cut = glyph_font({square});
  // Six bytes hold the start entry but only half of the end entry at bytes 4-7.
  cut.tables[4].second.resize(6);
  EXPECT_FALSE(outline_of(cut.build(), 0).ok);
  // numGlyphs 0, and a head too short for indexToLocFormat.
  font_builder none = glyph_font({square});
  none.tables[1].second = maxp_table(0);
  EXPECT_FALSE(outline_of(none.build(), 0).ok);
  font_builder short_head = glyph_font({square});
  // 51 bytes cut indexToLocFormat at 50-51 in half.
  short_head.tables[0].second.resize(51);
  EXPECT_FALSE(outline_of(short_head.build(), 0).ok);
}

// ---------------------------------------------------------------- composite outlines

TEST(TrueTypeOutline, CompositeComponents) {
  const bytes font = glyph_font({
      bytes{},                                                          // 0: empty
      square,                                                           // 1
      triangle,                                                         // 2
      composite_glyph({{1, 10, -20}}),                                  // 3: byte arguments
      composite_glyph({{1, 1000, -2000, 0x0001}}),                      // 4: word arguments
      composite_glyph({{1, 0, 0}, {2, 5, 5}}),                          // 5: two contours
      composite_glyph({{0, 0, 0}, {99, 0, 0}}),                         // 6: all fail
      composite_glyph({{7, 1, 1}}),                                     // 7: names itself
      composite_glyph({{3, 1, 1}}),                                     // 8: nested
      // 9: a scale and a matrix, skipped
      composite_glyph({{1, 0, 0, 0x0008, {0x40, 0}}, {2, 0, 0, 0x0080, bytes(8, 0)}, {2, 1, 0}}),
      composite_glyph({{0, 0, 0}, {2, 0, 0}}),                          // 10: one of two fails
  }).build();

  const outline one = outline_of(font, 3);
  ASSERT_TRUE(one.ok);
  EXPECT_EQ(one.composite, 1);
  // The square moved by the byte arguments (10, -20).
  EXPECT_EQ(xs(one), (std::vector<int>{10, 110, 110, 10}));
  EXPECT_EQ(ys(one), (std::vector<int>{-20, -20, 80, 80}));
  EXPECT_EQ(one.ends, (std::vector<uint16_t>{3}));

  const outline word = outline_of(font, 4);
  ASSERT_TRUE(word.ok);
  EXPECT_EQ(xs(word), (std::vector<int>{1000, 1100, 1100, 1000}));
  EXPECT_EQ(ys(word), (std::vector<int>{-2000, -2000, -1900, -1900}));

  const outline two = outline_of(font, 5);
  ASSERT_TRUE(two.ok);
  // The square as placed, then the triangle moved by (5, 5); its ends continue from 3 to 6.
  EXPECT_EQ(xs(two), (std::vector<int>{0, 100, 100, 0, 5, 55, 5}));
  EXPECT_EQ(ys(two), (std::vector<int>{0, 0, 100, 100, 5, 5, 55}));
  EXPECT_EQ(ons(two), (std::vector<int>{1, 1, 1, 1, 1, 0, 1}));
  EXPECT_EQ(two.ends, (std::vector<uint16_t>{3, 6}));

  EXPECT_FALSE(outline_of(font, 6).ok);
  EXPECT_FALSE(outline_of(font, 7).ok);

  const outline nested = outline_of(font, 8);
  ASSERT_TRUE(nested.ok);
  EXPECT_EQ(nested.composite, 1);
  // Glyph 3's offset (10, -20) plus this level's (1, 1).
  EXPECT_EQ(xs(nested), (std::vector<int>{11, 111, 111, 11}));
  EXPECT_EQ(ys(nested), (std::vector<int>{-19, -19, 81, 81}));

  const outline transformed = outline_of(font, 9);
  ASSERT_TRUE(transformed.ok);
  EXPECT_EQ(transformed.ends, (std::vector<uint16_t>{3, 6, 9})) << "transforms skipped";
  // The scale and matrix bytes are stepped over and leave the points unmoved; the third component
  // still lands at x + 1, so the records after them are read in the right place.
  EXPECT_EQ(xs(transformed), (std::vector<int>{0, 100, 100, 0, 0, 50, 0, 1, 51, 1}));

  const outline partial = outline_of(font, 10);
  ASSERT_TRUE(partial.ok);
  EXPECT_EQ(partial.ends, (std::vector<uint16_t>{2}));
}

// Once the second record runs past the glyph, only the square placed before it is kept.
TEST(TrueTypeOutline, CompositeWalkEndsWhenARecordDoesNotFit) {
  bytes g = composite_glyph({{1, 0, 0}, {2, 0, 0, 0x0001}});
  g.resize(g.size() - 2);  // the second record loses a word argument
  const outline o = outline_of(glyph_font({bytes{}, square, triangle, g}).build(), 3);
  ASSERT_TRUE(o.ok);
  EXPECT_EQ(o.ends, (std::vector<uint16_t>{3}));
}

TEST(TrueTypeOutline, NestingDepth) {
  // Glyph 1 is a square; glyph k + 1 holds glyph k. The top glyph of n composites reaches the
  // square at depth n.
  for (int levels : {1, 8, 9, 12}) {
    SCOPED_TRACE(levels);
    std::vector<bytes> glyphs = {bytes{}, square};
    for (int k = 1; k <= levels; ++k) glyphs.push_back(composite_glyph({{uint32_t(k), 1, 0}}));
    const outline o = outline_of(glyph_font(glyphs).build(), uint32_t(levels + 1));
    EXPECT_EQ(o.ok, levels <= k_tf_max_composite_depth);
    if (o.ok) {
      EXPECT_EQ(o.points[0].x, levels);
    }
  }
}

TEST(TrueTypeOutline, PointLimitDropsTheComponentThatWouldPassIt) {
  // One contour of 40000 points, all flags the same, written as repeats.
  const int n = 40000;
  bytes big;
  put16(big, 1);
  for (int i = 0; i < 4; ++i) put16(big, 0);
  put16(big, n - 1);
  put16(big, 0);
  // Each pair is flag 0x3B and a repeat count of one less than the points it covers, at most 256
  // points per pair.
  for (int left = n; left > 0; left -= 256) {
    put8(big, 0x3B);  // on, x one byte positive, y same, repeated
    put8(big, uint32_t(std::min(left, 256) - 1));
  }
  // One x delta of 1 per point, so point k sits at x = k + 1 (point 100 at 101); y needs no bytes.
  big.insert(big.end(), n, 1);
  const bytes two_big_one_small = composite_glyph({{2, 0, 0}, {2, 0, 0}, {1, 0, 0}});
  const bytes font = glyph_font({bytes{}, square, big, two_big_one_small}).build();
  const outline alone = outline_of(font, 2);
  ASSERT_TRUE(alone.ok);
  EXPECT_EQ(alone.points.size(), size_t(n));
  EXPECT_EQ(alone.points[100].x, 101);
  // A second copy of the 40000-point glyph is dropped, while the square after it is kept: 40000 +
  // 4 points in two contours.
  const outline o = outline_of(font, 3);
  ASSERT_TRUE(o.ok);
  EXPECT_EQ(o.points.size(), size_t(n + 4));
  EXPECT_EQ(o.ends, (std::vector<uint16_t>{uint16_t(n - 1), uint16_t(n + 3)}));
}

// 2000 components all naming glyph 1 itself; the call has to end and report no outline.
TEST(TrueTypeOutline, ManySelfReferencesEnd) {
  // Each level names the glyph itself many times over; the work stays bounded.
  std::vector<component> parts(2000, component{1, 0, 0});
  const outline o = outline_of(glyph_font({bytes{}, composite_glyph(parts)}).build(), 1);
  EXPECT_FALSE(o.ok);
}

// ---------------------------------------------------------------- Liberation Sans

struct sans_font {
  const uint8_t *p = builtin_font_constant(0);
  int len = builtin_font_constant_len(0);
  std::vector<uint16_t> cmap = std::vector<uint16_t>(65536);
  int ok = 0;
  sans_font() { tf_build_cmap(p, len, cmap.data(), &ok); }
};

TEST(TrueTypeLiberation, SpaceAndAccentedLetter) {
  sans_font sans;
  ASSERT_NE(sans.p, nullptr);
  ASSERT_EQ(sans.ok, 1);
  EXPECT_EQ(tf_units_per_em(sans.p, sans.len), 2048);

  // Space maps to a glyph that has an advance of 569 but no outline.
  const uint16_t space = sans.cmap[0x20];
  ASSERT_NE(space, 0);
  EXPECT_FALSE(outline_of(sans.p, sans.len, space).ok);
  int advance = 0;
  tf_hmtx(sans.p, sans.len, space, &advance);
  EXPECT_EQ(advance, 569);

  const uint16_t e = sans.cmap[0x65], e_acute = sans.cmap[0xE9];
  ASSERT_NE(e, 0);
  ASSERT_NE(e_acute, 0);
  const outline plain = outline_of(sans.p, sans.len, e);
  const outline accented = outline_of(sans.p, sans.len, e_acute);
  ASSERT_TRUE(plain.ok);
  ASSERT_TRUE(accented.ok);
  EXPECT_EQ(plain.composite, 0);
  EXPECT_EQ(accented.composite, 1);
  // é is composite and has at least one contour more than e; its ends must rise strictly, and the
  // last one must be the final point index.
  EXPECT_GE(accented.ends.size(), plain.ends.size() + 1);
  EXPECT_GT(accented.points.size(), plain.points.size());
  for (size_t i = 1; i < accented.ends.size(); ++i)
    EXPECT_LT(accented.ends[i - 1], accented.ends[i]);
  EXPECT_EQ(accented.ends.back() + 1u, accented.points.size());
}

// ---------------------------------------------------------------- hostile input

void read_everything(const uint8_t *font, int len, const std::vector<uint32_t> &glyphs) {
  tf_dir dir;
  tf_font_open(font, len, &dir);
  ASSERT_LE(dir.count, k_tf_max_tables);
  for (int i = 0; i < dir.count; ++i)
    ASSERT_LE(uint64_t(dir.entries[i].offset) + dir.entries[i].length, uint64_t(len));
  tf_find_table(dir, "glyf");
  tf_units_per_em(font, len);
  static std::vector<uint16_t> table(65536);
  int ok = 0;
  tf_build_cmap(font, len, table.data(), &ok);
  for (uint32_t g : glyphs) {
    int advance = 0;
    tf_hmtx(font, len, g, &advance);
    tf_point *p = nullptr;
    uint16_t *e = nullptr;
    int np = 0, ne = 0, composite = 0;
    if (tf_glyph_outline(font, len, g, &p, &np, &e, &ne, &composite)) {
      EXPECT_GT(np, 0);
      EXPECT_GT(ne, 0);
      for (int i = 0; i < ne; ++i) {
        EXPECT_LT(e[i], np);
        if (i) {
          EXPECT_LT(e[i - 1], e[i]);
        }
      }
    }
    std::free(p);
    std::free(e);
  }
}

TEST(TrueTypeHostile, CutAndScrambledLiberationSans) {
  sans_font sans;
  ASSERT_EQ(sans.ok, 1);
  const bytes original(sans.p, sans.p + sans.len);
  tf_dir dir;
  ASSERT_EQ(tf_font_open(sans.p, sans.len, &dir), 1);
  // Glyph 60000 is also asked for, to probe ids beyond numGlyphs.
  const std::vector<uint32_t> some = {0, 1, sans.cmap['A'], sans.cmap['g'], sans.cmap[0xE9],
                                      sans.cmap[0xC5], sans.cmap[0x20], 60000};

  // Cut to many lengths, each table's start and end among them.
  std::vector<int> lengths = {0, 1, 11, 12, 13, 16, 27, 28, 12 + 16 * dir.count};
  for (int i = 0; i < dir.count; ++i)
    for (int d : {-1, 0, 1, 60}) {
      lengths.push_back(int(dir.entries[i].offset) + d);
      lengths.push_back(int(dir.entries[i].offset + dir.entries[i].length) + d);
    }
  // Besides the table edges, about 150 lengths spread evenly over the font.
  for (int n = 0; n < sans.len; n += sans.len / 150) lengths.push_back(n);
  for (int n : lengths) {
    if (n < 0 || n > sans.len) continue;
    exact_copy c(original.data(), size_t(n));
    read_everything(c.p, c.len, some);
  }

  // Random bytes changed in the directory, the cmap, the loca and the glyphs read.
  std::mt19937 rng(20261211);
  const tf_table *cmap = tf_find_table(dir, "cmap");
  const tf_table *loca = tf_find_table(dir, "loca");
  const tf_table *glyf = tf_find_table(dir, "glyf");
  ASSERT_TRUE(cmap && loca && glyf);
  const uint32_t nglyphs = be16_in(sans.p, sans.len, "maxp", 4);
  const bool long_loca = be16_in(sans.p, sans.len, "head", 50) != 0;
  // Reads loca from the unchanged font, so a glyph's range is the one it had before the bytes were
  // changed.
  auto loca_entry = [&](uint32_t g) {
    const uint8_t *e = sans.p + loca->offset + (long_loca ? 4 : 2) * g;
    return long_loca ? uint32_t(e[0]) << 24 | uint32_t(e[1]) << 16 | uint32_t(e[2]) << 8 | e[3]
                     : 2 * (uint32_t(e[0]) << 8 | e[1]);
  };
  ASSERT_GT(nglyphs, 500u);
  struct region {
    uint32_t at, len;
  };
  // The four regions changed in turn: the directory, the first 2 KB of the cmap, loca, and glyf.
  const region regions[] = {{0, uint32_t(12 + 16 * dir.count)},
                            {cmap->offset, std::min<uint32_t>(cmap->length, 2048)},
                            {loca->offset, loca->length},
                            {glyf->offset, glyf->length}};
  for (int run = 0; run < 2000; ++run) {
    bytes data = original;
    std::vector<uint32_t> glyphs = some;
    for (int k = 0; k < 4; ++k) glyphs.push_back(rng() % nglyphs);
    region r = regions[run % 4];
    if (run % 4 == 3) {
      // Within the bytes of a glyph that is then outlined; the accented letters are composite.
      const uint32_t g = glyphs[2 + rng() % (glyphs.size() - 2)] % nglyphs;
      const uint32_t start = loca_entry(g), end = loca_entry(g + 1);
      if (start < end && end <= glyf->length) r = region{glyf->offset + start, end - start};
    }
    const int changes = 1 + int(rng() % 6);
    for (int k = 0; k < changes; ++k) {
      const uint32_t at = r.at + rng() % r.len;
      // One to six bytes are changed, one in three set to 0xFF.
      data[at] = (rng() % 3 == 0) ? uint8_t(0xFF) : uint8_t(rng());
    }
    exact_copy c(data);
    read_everything(c.p, c.len, glyphs);
    // Stops at the first failing run.
    if (::testing::Test::HasFailure()) break;
  }
}

}  // namespace
