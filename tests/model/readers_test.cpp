// The byte reader and the position functions.

#include <gtest/gtest.h>

#include <cmath>

#include "formats/bytes/value_readers.h"

namespace {

TEST(ValueReaders, LittleEndianAtAnyPosition) {
  const uint8_t bytes[] = {0x11, 0x78, 0x56, 0x34, 0x12, 0xFE, 0xFF, 0x00, 0x00, 0xC0, 0x3F};
  const ByteSpan data(bytes);
  uint8_t b = 0;
  uint16_t w = 0;
  int16_t s = 0;
  uint32_t d = 0;
  float f = 0;
  // Bytes 1 to 4 are 78 56 34 12, lowest first, which gives 0x12345678.
  ASSERT_TRUE(readU32(data, 1, d));  // an odd offset is read whole
  EXPECT_EQ(d, 0x12345678u);
  ASSERT_TRUE(readU16(data, 5, w));
  EXPECT_EQ(w, 0xFFFE);
  ASSERT_TRUE(readS16(data, 5, s));
  EXPECT_EQ(s, -2);
  ASSERT_TRUE(readU8(data, 0, b));
  EXPECT_EQ(b, 0x11);
  // The last four bytes, 00 00 C0 3F, are the bits 0x3FC00000, which is 1.5. The read ends exactly
  // at the end of the data.
  ASSERT_TRUE(readF32(data, 7, f));
  EXPECT_EQ(f, 1.5f);
}

TEST(ValueReaders, RefuseReadsPastTheEnd) {
  const uint8_t bytes[4] = {1, 2, 3, 4};
  const ByteSpan data(bytes);
  uint16_t w = 7;
  uint32_t d = 7;
  EXPECT_FALSE(readU16(data, 3, w));
  EXPECT_EQ(w, 7);  // untouched
  EXPECT_TRUE(readU32(data, 0, d));
  EXPECT_FALSE(readU32(data, 1, d));
  // Position plus size would wrap round to 2 here, so a check that adds them would accept the
  // read.
  EXPECT_FALSE(readU32(data, UINT64_MAX - 1, d));  // no wrap-around
  uint8_t b = 0;
  EXPECT_FALSE(readU8(ByteSpan(), 0, b));
  // An empty range may start at the end itself, but not beyond it.
  EXPECT_TRUE(inside(data, 4, 0));
  EXPECT_FALSE(inside(data, 5, 0));
}

TEST(PositionFunctions, AlignToBlock) {
  // Results leave 96 when divided by 128: 1000 goes to 8 * 128 + 96 = 1120.
  const std::pair<uint64_t, uint64_t> cases[] = {{0, 96}, {96, 96}, {97, 224}, {127, 224}, {128, 224}, {224, 224}, {1000, 1120}};
  for (const auto& [p, q] : cases) EXPECT_EQ(alignToBlock(p), q) << p;
}

TEST(PositionFunctions, AlignTo8) {
  // Distances count from the base: 106 is 6 past 100, rounded to 8, hence 108.
  const std::tuple<uint64_t, uint64_t, uint64_t> cases[] = {
      {0, 0, 0}, {0, 5, 8}, {0, 8, 8}, {3, 3, 3}, {3, 4, 11}, {3, 7, 11}, {100, 106, 108}};
  for (const auto& [base, p, q] : cases) EXPECT_EQ(alignTo8(base, p), q) << base << " " << p;
}

}  // namespace
