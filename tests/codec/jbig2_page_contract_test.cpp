// What jbig2_decode promises about the page it hands back, on inputs the fuzz target and the
// corpus check ran into; each case is a few hand-made segments of the embedded form.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "codec/jbig2.h"

namespace {

using bytes = std::vector<uint8_t>;

void put_be(bytes &b, uint32_t v, int n) {
  for (int i = n - 1; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
}

// A segment header (one-byte page association, nothing referred to) and its data.
bytes segment(uint32_t number, uint8_t type, const bytes &data) {
  bytes out;
  put_be(out, number, 4);
  out.push_back(type);
  out.push_back(0);
  out.push_back(1);
  put_be(out, uint32_t(data.size()), 4);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

bytes page_info(uint32_t width, uint32_t height) {
  bytes d;
  put_be(d, width, 4);
  put_be(d, height, 4);
  put_be(d, 0, 4);
  put_be(d, 0, 4);
  d.push_back(0);
  put_be(d, 0, 2);  // not striped
  return segment(0, 48, d);
}

jbig2_page decode(const bytes &data) {
  return jbig2_decode(nullptr, 0, data.data(), int32_t(data.size()));
}

TEST(Jbig2PageContract, KnownHeightPageComesBackWhole) {
  bytes data = page_info(9, 3);
  const bytes end = segment(1, 49, {});
  data.insert(data.end(), end.begin(), end.end());
  const jbig2_page page = decode(data);
  ASSERT_TRUE(page.bits.complete()) << page.bits.message;
  EXPECT_EQ(page.width, 9);
  EXPECT_EQ(page.height, 3);
  ASSERT_EQ(page.bits.len, 6u);
  for (uint64_t i = 0; i < page.bits.len; ++i) EXPECT_EQ(page.bits.data.get()[i], 0) << i;
}

// A page of no pixels is no page, and an image where no page could be made fails: a page of
// unknown height (0xFFFFFFFF) that is not striped and that no end of stripe sizes, alone,
// with an end of page, or with a region after it whose data stop after its placement; a page
// information segment of width 0 (found by the fuzz target).
TEST(Jbig2PageContract, PageOfNoPixelsFails) {
  bytes only_page = page_info(8, 0xFFFFFFFF);
  const bytes end = segment(2, 49, {});
  bytes with_end = only_page;
  with_end.insert(with_end.end(), end.begin(), end.end());
  bytes region;  // an immediate generic region of 8 x 4 whose data stop after its placement
  put_be(region, 8, 4);
  put_be(region, 4, 4);
  put_be(region, 0, 4);
  put_be(region, 0, 4);
  region.push_back(0);
  bytes with_region = only_page;
  const bytes r = segment(1, 38, region);
  with_region.insert(with_region.end(), r.begin(), r.end());
  bytes no_width = page_info(0, 16);
  no_width.insert(no_width.end(), end.begin(), end.end());
  for (const bytes *data : {&only_page, &with_end, &with_region, &no_width}) {
    const jbig2_page page = decode(*data);
    EXPECT_FALSE(page.bits.ok()) << page.width << " x " << page.height << ", status "
                                 << int(page.bits.status);
  }
}

// A symbol dictionary of one new symbol and two data bytes: the symbol comes out 680621272 x 1,
// and its one row would be decoded from the fill to its end (found by the fuzz target, whose
// input with a wider row took 54 s). The decoder looks for the fill within rows too, so the
// dictionary fails at once, as it does under a small work bound.
TEST(Jbig2PageContract, SymbolPastItsDataEndsAtOnce) {
  bytes data = page_info(8, 8);
  bytes dict = {0x00, 0x00, 3, 0xFF, 0xFD, 0xFF, 2, 0xFE, 0xFE, 0xFE};  // template 0, AT pixels
  put_be(dict, 1, 4);  // exported
  put_be(dict, 1, 4);  // new
  dict.push_back(0x8C);
  dict.push_back(0x09);
  const bytes s = segment(1, 0, dict);
  data.insert(data.end(), s.begin(), s.end());
  jbig2_limits small;
  small.max_work = uint64_t(1) << 20;
  const jbig2_page bounded = jbig2_decode(nullptr, 0, data.data(), int32_t(data.size()), small);
  const jbig2_page page = decode(data);
  EXPECT_EQ(page.bits.status, bounded.bits.status);
  EXPECT_STREQ(page.bits.message, bounded.bits.message);
}

}  // namespace
