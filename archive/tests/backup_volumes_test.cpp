// Volume arithmetic, names and the disk-count reply.
#include "archive/backup_volumes.h"

#include <gtest/gtest.h>

namespace kavrel {
namespace {

// The count is the length divided by 1433600, rounded up: 1433600 bytes fit on one disk and one
// byte more needs a second. The 5 GiB row goes beyond 32-bit lengths.
TEST(BackupVolumes, CountRule) {
  const struct {
    int64_t length, count;
  } cases[] = {{1, 1}, {1433599, 1}, {1433600, 1}, {1433601, 2}, {2867200, 2}, {2867201, 3},
               {int64_t{5} * 1024 * 1024 * 1024, 3745}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    EXPECT_EQ(volumeCount(c.length), c.count);
  }
}

TEST(BackupVolumes, Names) {
  // The arguments are the zero-based index and the total. A single volume has no suffix; otherwise
  // the index is padded to three digits, and 1000 keeps all four.
  EXPECT_EQ(volumeName(QStringLiteral("lhtemp.lzh"), 0, 1), QStringLiteral("a:\\lhtemp.lzh"));
  EXPECT_EQ(volumeName(QStringLiteral("lhtemp.lzh"), 0, 2), QStringLiteral("a:\\lhtemp.lzh.000"));
  EXPECT_EQ(volumeName(QStringLiteral("lhtemp.lzh"), 1, 2), QStringLiteral("a:\\lhtemp.lzh.001"));
  EXPECT_EQ(volumeName(QStringLiteral("lhtemp.lzh"), 1000, 1001), QStringLiteral("a:\\lhtemp.lzh.1000"));
}

TEST(BackupVolumes, DiskCountReplies) {
  // The number at the start of the reply counts and the text after it is ignored; no number gives
  // 0. Halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. Negative counts are passed
  // on.
  const struct {
    const char* reply;
    int count;
  } cases[] = {
      {"", 0},      {"0", 0},     {"abc", 0},    {"-3", -3},    {"1", 1},       {"2", 2},
      {"2.5", 2},   {"3.5", 4},   {"1.5", 2},    {"0.5", 0},    {"0.6", 1},     {".5", 0},
      {" 3", 3},    {"+2", 2},    {"2枚", 2},    {"3 disks", 3}, {"２", 2},      {"1e1", 10},
      {"32767", 32767}, {"-32768", -32768}, {"x2", 0}, {"-", 0}, {".", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    const Result<int16_t> count = diskCountFromReply(QString::fromUtf8(c.reply));
    ASSERT_TRUE(count.ok());
    EXPECT_EQ(count.value(), c.count);
  }
}

TEST(BackupVolumes, DiskCountBeyondSixteenBitsOverflows) {
  // Rounding comes before the range check: 32767.5 becomes 32768 and no longer fits.
  for (const char* reply : {"32768", "32767.5", "-32769", "1e9", "99999999999999999999999999"}) {
    SCOPED_TRACE(reply);
    const Result<int16_t> count = diskCountFromReply(QString::fromUtf8(reply));
    ASSERT_FALSE(count.ok());
    EXPECT_EQ(count.status().code(), ErrorCode::Overflow);
  }
}

}  // namespace
}  // namespace kavrel
