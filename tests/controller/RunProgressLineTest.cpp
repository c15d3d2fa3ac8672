#include "controller/RunProgressLine.h"

#include <gtest/gtest.h>

TEST(RunProgressLine, TerminalLineShowsWhatIsKnownAndFitsTheWidth) {
  TRunView copying;
  copying.State = tsSortFileQueueEnd;
  copying.Percent = 42;
  copying.HaveCounts = true;
  copying.ItemsDone = 12;
  copying.ItemsTotal = 40;
  copying.BytesDone = 3 << 20;
  copying.BytesTotal = 7 << 20;
  copying.BytesPerSecond = 1 << 20;
  copying.MilliSecondLeft = 65000;
  TRunView planned = copying;  // totals known, nothing copied yet, no speed or time left
  planned.State = tsBuildFileListBegin;
  planned.Percent = 0;
  planned.ItemsDone = planned.BytesDone = 0;
  planned.BytesPerSecond = 0;
  planned.MilliSecondLeft = 0;
  TRunView copied = copying;  // every byte copied: nothing is left to wait for
  copied.Percent = 100;
  copied.ItemsDone = 40;
  copied.BytesDone = copied.BytesTotal;
  copied.MilliSecondLeft = 1000;  // the last estimate lingers in the view
  TRunView completed = copying;  // a stopped run ends with bytes still to copy
  completed.State = tsCompleted;
  TRunView listing;  // counts arrived, but nothing planned yet
  listing.State = tsScanSourceBegin;
  listing.HaveCounts = true;
  struct Case {
    const char* name;
    TRunView view;
    size_t width;
    const char* line;
  } cases[] = {
      {"copying", copying, 0, "Copying   42%  12/40 files  3.00 MB/7.00 MB  1.00 MB/s  1:05 left"},
      {"cut to the terminal", copying, 20, "Copying   42%  12/40"},
      {"all copied", copied, 0, "Copying  100%  40/40 files  7.00 MB/7.00 MB  1.00 MB/s"},
      {"completed", completed, 0, "Completed   42%  12/40 files  3.00 MB/7.00 MB  1.00 MB/s"},
      {"planned", planned, 0, "Planning    0%  0/40 files  0 bytes/7.00 MB"},
      {"no totals yet", listing, 0, "Listing the source folders    0%"},
      {"nothing reported yet", TRunView{}, 0, "Starting    0%"},
  };
  for (const Case& c : cases) EXPECT_EQ(TerminalLine(c.view, c.width), c.line) << c.name;
  EXPECT_EQ(CountsText(copying), "12 of 40 files, 3.00 MB of 7.00 MB copied");
  EXPECT_EQ(CountsText(listing), "");
}

TEST(RunProgressLine, DurationsAndStateLines) {
  EXPECT_EQ(DurationText(0), "0:00");
  EXPECT_EQ(DurationText(1), "0:01");  // a part of a second left is a second
  EXPECT_EQ(DurationText(3723000), "1:02:03");
  EXPECT_EQ(DurationText(-5), "0:00");
  TRunView v;
  v.State = tsScanTargetBegin;
  EXPECT_EQ(StateLine(v), "Listing the target folders");
  v.State = tsScanTargetEnd;  // the end of a step says nothing of its own
  EXPECT_EQ(StateLine(v), "");
}
