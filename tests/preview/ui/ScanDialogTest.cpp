// The scan dialog's reading of each ending, driven by status changes of a task that is not
// running (the dialog reads the task's state when a change arrives, not the message).
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QTest>

#include "libs/res/Res.h"
#include "libs/task/Task.h"
#include "preview/ScanDialog.h"

namespace {

struct TEnding {
  TErrorState Error;
  bool Breaked;
  std::string Text;     // what the status line says at the end
  bool Warns;           // a message box naming the folder
  bool Closes;          // the dialog ends by itself
  TModalResult Result;
};

}  // namespace

TEST(ScanDialog, EachEndingShowsItsTextAndResult) {
  const TEnding endings[] = {
      {esNoError, false, "* Task previewing completed, *NO* file / folder need to be synchronized", false, true, mrOk},
      {esListingError, false, "* " + ResString("esListingError"), true, true, mrNone},
      {esFilesFailed, false, "* " + ResString("esFilesFailed"), false, false, mrNone},
      {esUnknownError, false, "* Task Failed!", false, false, mrNone},
      {esNoError, true, ResString("TfrmQMScan_TaskCancelled"), false, true, mrCancel},
  };
  for (const TEnding& e : endings) {
    TTask task;
    TfrmQMScan dialog(nullptr);
    std::vector<QString> warnings;
    TfrmQMScan::ShowWarning = [&](QWidget*, const QString& t) { warnings.push_back(t); };
    bool ended = false;
    TModalResult result = mrNone;
    dialog.SetOnEnded([&](TModalResult r) {
      ended = true;
      result = r;
    });
    dialog.SetTask(&task);
    dialog.show();
    task.SetDirIsListing("/the/folder");
    task.ErrorState = e.Error;
    if (e.Breaked) task.Stop();
    task.SetStatus(tsCompleted);
    // The dialog closes through its own event queue; one that stays open is given a moment.
    if (e.Closes)
      (void)QTest::qWaitFor([&] { return ended; }, 10000);
    else
      QTest::qWait(30);
    EXPECT_EQ(dialog.lblDirListing->text().toStdString(), e.Text) << int(e.Error);
    EXPECT_EQ(ended, e.Closes) << int(e.Error);
    EXPECT_EQ(result, e.Result) << int(e.Error);
    ASSERT_EQ(warnings.size(), e.Warns ? 1u : 0u) << int(e.Error);
    if (e.Warns) {
      EXPECT_EQ(warnings[0].toStdString(), ResString("esListingError") + "\r\n/the/folder");
    }
    // Cancel is the way out of every ending that leaves the dialog open.
    if (!e.Closes) {
      dialog.Cancel();
      EXPECT_TRUE(ended);
      EXPECT_EQ(result, mrNone);
    }
  }
}

TEST(ScanDialog, ComparisonByChecksumSaysSoAndTheControllerHearsEveryStatus) {
  TTask task;
  task.ComparisonRule = crFileCRC;
  TfrmQMScan dialog(nullptr);
  dialog.SetTask(&task);
  dialog.show();
  task.SetStatus(tsBuildFileListBegin);
  EXPECT_EQ(dialog.lblDirListing->text().toStdString(), ResString("TfrmQMScan_BuildListBegin") + " (using CRC)");
  EXPECT_TRUE(dialog.pgScan->isVisible());
  task.SetStatus(tsCheckConfigurationBegin);
  EXPECT_EQ(dialog.lblDirListing->text().toStdString(), ResString("TfrmQMScan_CheckingConfig"));
}
