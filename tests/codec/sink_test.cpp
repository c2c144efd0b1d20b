// The decoders' growable output: how it grows, where its bound stops it, and the result it
// makes.
#include <gtest/gtest.h>

#include "codec/sink.h"

namespace {

// Each case gives a starting capacity, a need, a first size and a maximum, then the capacity and
// result expected. {0,5,4,100}: 4 doubles to 8. {0,3,0,100}: with first 0 the capacity is the need
// itself, 3. {8,9,4,12}: doubling to 16 is held at the maximum 12. {8,13,4,12}: the need passes
// the maximum, so it fails and the capacity stays 8. {16,10,...}: already large enough and left
// alone.
TEST(Sink, GrowsByDoublingFromFirstWithinMax) {
  struct {
    uint64_t cap, need, first, max, want_cap;
    bool ok;
  } cases[] = {
      {0, 5, 4, 100, 8, true},    {0, 3, 0, 100, 3, true},  {8, 9, 4, 100, 16, true},
      {8, 9, 4, 12, 12, true},    {8, 13, 4, 12, 8, false}, {0, 4096, 4096, 10, 0, false},
      {16, 10, 4, 100, 16, true},
  };
  for (const auto &c : cases) {
    c_ptr<void> block;
    uint64_t cap = c.cap;
    if (c.cap) block.reset(std::malloc(c.cap));
    EXPECT_EQ(grow_block(block, 1, &cap, c.need, c.first, c.max), c.ok) << c.need;
    EXPECT_EQ(cap, c.want_cap) << c.need;
  }
}

// The bound is 3 bytes: 'a' plus a reservation of 2 fits exactly, the fourth put is refused and
// marks the sink past its bound, yet finish still hands back the three bytes kept.
TEST(Sink, StopsAtItsBoundAndSaysSo) {
  byte_sink out(3);
  EXPECT_TRUE(out.put('a'));
  EXPECT_TRUE(out.reserve(2));
  EXPECT_FALSE(out.past_bound());
  EXPECT_TRUE(out.put('b'));
  EXPECT_TRUE(out.put('c'));
  EXPECT_FALSE(out.put('d'));
  EXPECT_TRUE(out.past_bound());
  codec_result r = out.finish(codec_status::cut_short, "why");
  ASSERT_NE(r.data, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(r.data.get()), r.len), "abc");
  EXPECT_EQ(r.status, codec_status::cut_short);
  EXPECT_STREQ(r.message, "why");
}

// Empty output is a real block of length 0, so a null data pointer means failure only; a failed
// finish drops any bytes already put but keeps its message.
TEST(Sink, EmptyResultIsABlockAndFailureIsNone) {
  codec_result empty = byte_sink(10).finish(codec_status::complete);
  EXPECT_NE(empty.data, nullptr);
  EXPECT_EQ(empty.len, 0u);
  EXPECT_TRUE(empty.complete());
  byte_sink some(10);
  some.put('x');
  codec_result failed = some.finish(codec_status::failed, "no");
  EXPECT_EQ(failed.data, nullptr);
  EXPECT_EQ(failed.len, 0u);
  EXPECT_FALSE(failed.ok());
  EXPECT_STREQ(failed.message, "no");
}

}  // namespace
