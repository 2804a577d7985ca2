// The upload framer: escapes, sums, terminators and the block plan for every remainder.
#include <gtest/gtest.h>

#include "link/qns_upload.h"

using namespace QnsUpload;

namespace {
QByteArray Bytes(std::initializer_list<int> v) {
  QByteArray b;
  for (int x : v) b.append(char(x));
  return b;
}
}  // namespace

TEST(QnsUploadFrame, EscapesEveryReservedByteAndNoOther) {
  for (int b = 0; b < 256; ++b) {
    QByteArray out;
    AppendEscaped(out, uint8_t(b));
    const bool reserved = b == 0x00 || b == 0x02 || b == 0x03 || b == 0x04 || b == 0x0A ||
                          b == 0x0D || b == 0x10;
    if (reserved)
      EXPECT_EQ(out, Bytes({0x10, b + 0x10})) << b;
    else
      EXPECT_EQ(out, Bytes({b})) << b;
  }
}

TEST(QnsUploadFrame, CrLfAndSumBytesAreEscaped) {
  // 0x0D 0x0A: sum 0x0017, whose high byte 0x00 is escaped too.
  EXPECT_EQ(BuildFrame(Bytes({0x0D, 0x0A}), false),
            Bytes({0x02, 0x10, 0x1D, 0x10, 0x1A, 0x10, 0x10, 0x17, 0x03}));
  // A block summing to 0x1002: both sum bytes escaped, EOT as the last frame's end.
  QByteArray block(16, char(0xFF));  // 16 * 255 = 0x0FF0
  block.append(char(0x12));          // + 0x12 = 0x1002
  ASSERT_EQ(BlockSum(block), 0x1002);
  const QByteArray f = BuildFrame(block, true);
  EXPECT_TRUE(f.endsWith(Bytes({0x10, 0x20, 0x10, 0x12, 0x04})));
  EXPECT_EQ(f.at(0), char(0x02));
}

TEST(QnsUploadFrame, NoFrameHoldsNulCrOrLfAndTheLongestFits) {
  QByteArray worst(nBlockSize, char(0x10));
  const QByteArray f = BuildFrame(worst, false);
  EXPECT_LE(f.size(), nMaxFrameBytes);
  for (int b : {0x00, 0x0A, 0x0D}) EXPECT_FALSE(f.contains(char(b))) << b;
  EXPECT_EQ(BlockSum(worst), 121 * 0x10);
}

TEST(QnsUploadPlan, BlocksForEveryRemainder) {
  struct Case {
    qint64 size;
    std::vector<std::pair<int, bool>> blocks;  // length, last
  };
  const std::vector<Case> cases = {
      {0, {}},
      {1, {{1, true}}},
      {120, {{120, true}}},
      {121, {{121, true}}},
      {122, {{121, false}, {1, true}}},
      {242, {{121, false}, {121, true}}},
      {243, {{121, false}, {121, false}, {1, true}}},
  };
  for (const Case& c : cases) {
    const auto plan = PlanBlocks(c.size);
    ASSERT_EQ(plan.size(), c.blocks.size()) << c.size;
    qint64 offset = 0;
    for (size_t i = 0; i < plan.size(); ++i) {
      EXPECT_EQ(plan[i].nOffset, offset) << c.size;
      EXPECT_EQ(plan[i].nLength, c.blocks[i].first) << c.size;
      EXPECT_EQ(plan[i].bLast, c.blocks[i].second) << c.size;
      offset += plan[i].nLength;
    }
    EXPECT_EQ(offset, c.size);
  }
}
