#include "libs/run/ProgressMetrics.h"

#include <gtest/gtest.h>

#include "libs/compare/TaskInfo.h"

namespace {

constexpr double kSecond = 1.0 / 86400.0;

}  // namespace

TEST(ProgressMetrics, Percent) {
  struct Case { int64_t toCopy, copied, files, folders, succeed; int32_t percent; } cases[] = {
      {0, 0, 3, 1, 3, 75},      // no bytes to copy: by items
      {200, 50, 9, 9, 0, 25},   // by bytes, whatever the items
      {0, 0, 0, 0, 0, 0},       // nothing to do
      {300, 299, 1, 0, 0, 99},  // truncated
      {300, 300, 1, 0, 1, 100},
  };
  for (const auto& c : cases) {
    TTaskInfo info;
    info.BytesToCopy = c.toCopy;
    info.BytesCopied = c.copied;
    info.FilesNeedToBeSynced = c.files;
    info.FoldersNeedToBeSynced = c.folders;
    info.Succeed = c.succeed;
    EXPECT_EQ(ProgressPercent(info), c.percent) << c.toCopy << "/" << c.copied;
  }
}

TEST(ProgressMetrics, TimeLeftAndSpeedSettleAfterThreeSeconds) {
  TTaskInfo info;
  info.BytesToCopy = 40 << 20;
  info.BytesCopied = 10 << 20;
  const TDateTime start = 45000.5;
  EXPECT_EQ(ProgressMilliSecondLeft(info, start, start + 3 * kSecond), 0);
  EXPECT_EQ(ProgressSpeed(info, start, start + 3 * kSecond), "");
  EXPECT_EQ(ProgressMilliSecondLeft(info, start, start + 4 * kSecond), 12000);
  EXPECT_EQ(ProgressSpeed(info, start, start + 4 * kSecond), "2.5 MB/sec");
  info.BytesCopied = 0;
  EXPECT_EQ(ProgressMilliSecondLeft(info, start, start + 60 * kSecond), 0);
  EXPECT_EQ(ProgressSpeed(info, start, start + 60 * kSecond), "");
}

TEST(ProgressMetrics, Texts) {
  int32_t h, m, s;
  SplitSeconds(3725, h, m, s);
  EXPECT_EQ(h * 10000 + m * 100 + s, 10205);
  EXPECT_EQ(ProgressTakenTime(45000.0, 45000.0 + 3725 * kSecond), "01:02:05 elapsed");
  EXPECT_EQ(ProgressTakenTime(45000.0, 45000.0), "");
  EXPECT_EQ(ProgressLeftTime(3700 * 1000), "1 hours 1 minutes left");
  EXPECT_EQ(ProgressLeftTime(61 * 1000), "1 minutes 1 seconds left");
  EXPECT_EQ(ProgressLeftTime(59 * 1000), "59 seconds left");
  EXPECT_EQ(ProgressLeftTime(999), "");
}
