// The preview window driven for real (offscreen): scan, fill, views, summaries, the
// controller's messages, and what bad input leaves behind.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "libs/base/StrUtils.h"
#include "libs/config/Config.h"
#include "libs/config/IniFileEx.h"
#include "libs/res/Res.h"
#include "libs/task/Task.h"
#include "platform/WindowMessages.h"
#include "preview/ScanDialog.h"
#include "tests/preview/ui/PreviewWorld.h"
#include "tests/support/RunFixture.h"

using namespace platform;

namespace {

// A file with old content: its time equal on both sides when written so on both.
std::string Old(const std::string& name, const std::string& content) { return name + "@1600000000=" + content; }

struct TShowInBytes {
  TShowInBytes() { TConfig::GetInstance()->ShowInByte = true; }
  ~TShowInBytes() { TConfig::GetInstance()->ShowInByte = false; }
};

}  // namespace

TEST(PreviewWindow, ScanFillsBothPanesWithTextsSummariesAndReportsToTheController) {
  TShowInBytes bytes;
  TConfig::GetInstance()->ViewType = vtAll;
  TPreviewWorld w;
  w.Build(w.Source(), "docs/a.txt=aaa;docs/sub/b.txt=bb;" + Old("same.txt", "x") + ";new.bin=12345");
  w.Build(w.Target(), Old("same.txt", "x") + ";" + Old("old.txt", "o"));
  ASSERT_TRUE(w.Open());
  TfrmPreview& win = w.Window();
  ASSERT_EQ(win.Tree().RowCount(), 8u);  // root, docs, a.txt, sub, b.txt, new.bin, old.txt, same.txt

  const int64_t a = w.RowOf("docs/a.txt");
  ASSERT_GE(a, 0);
  EXPECT_EQ(w.Cell(a, true, 0), "a.txt");
  EXPECT_EQ(w.Cell(a, false, 1), " ");  // copied to the target: nothing there yet
  EXPECT_EQ(w.Cell(a, true, 1), "3");
  EXPECT_EQ(w.Cell(a, false, 2), " ");
  EXPECT_EQ(w.Cell(a, false, 4), "  0%");
  EXPECT_EQ(w.ItemOf("docs/a.txt")->Action, faAddTarget);
  const int64_t same = w.RowOf("same.txt");
  EXPECT_EQ(w.Cell(same, true, 0), "same.txt");
  EXPECT_EQ(w.Cell(same, false, 1), "same.txt");
  EXPECT_EQ(w.Cell(same, false, 4), " ");  // skipped items show no percentage
  EXPECT_EQ(w.Cell(0, true, 0), w.Source() + "/");  // the root shows its full path
  EXPECT_TRUE(CellStyle(*win.Tree().RowItem(0)).Bold);

  EXPECT_EQ(win.SourceSummaryLabel()->text().toStdString(), "4 Files, 3 Folders, 11 Bytes");
  EXPECT_EQ(win.TargetSummaryLabel()->text().toStdString(), "2 Files, 1 Folders, 2 Bytes");

  const auto created = w.WaitForMessages(WM_PREVIEW_CREATED, 1);
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].WParam, StrToInt64Def(w.ID(), -1));
  EXPECT_EQ(created[0].LParam, int64_t(win.Handle()));
  EXPECT_TRUE(created[0].Sent);
  w.WaitUntil([&] {
    const auto m = w.ControllerMessages(WM_SCAN_PROGRESS);
    return !m.empty() && m.back().LParam == tsCompleted;
  });
  const auto progress = w.ControllerMessages(WM_SCAN_PROGRESS);
  ASSERT_FALSE(progress.empty());
  std::vector<int64_t> statuses;
  for (const auto& m : progress) {
    EXPECT_EQ(m.WParam, StrToInt64Def(w.ID(), -1));
    statuses.push_back(m.LParam);
  }
  // Every status reaches the controller, also those the dialog shows nothing for.
  for (TTaskState s : {tsCheckConfigurationBegin, tsScanSourceBegin, tsBuildFileListEnd, tsBeforeCompleted, tsCompleted})
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), int64_t(s)), statuses.end()) << int(s);
  EXPECT_TRUE(w.ControllerMessages(WM_PREVIEW_CLOSED).empty());
}

TEST(PreviewWindow, ViewsHideUnchangedFoldersOrListOnlyWhatIsToBeSynced) {
  TConfig::GetInstance()->ViewType = vtAll;
  TPreviewWorld w;
  w.Build(w.Source(), Old("same/x.txt", "x") + ";chg/new.txt=n;" + Old("chg/keep.txt", "k"));
  w.Build(w.Target(), Old("same/x.txt", "x") + ";" + Old("chg/keep.txt", "k") + ";gone.txt=g");
  ASSERT_TRUE(w.Open());
  TfrmPreview& win = w.Window();
  EXPECT_GE(w.RowOf("same/x.txt"), 0);

  // The controller switches the view by message; the window refills.
  ASSERT_TRUE(PostMessage(win.Handle(), WM_VIEW_TYPE, vtChanged, 0));
  ASSERT_TRUE(w.WaitSettled());
  EXPECT_EQ(win.Tree().View(), vtChanged);
  EXPECT_LT(w.RowOf("/same"), 0) << "a folder holding only skipped items is hidden";
  EXPECT_LT(w.RowOf("same/x.txt"), 0);
  EXPECT_GE(w.RowOf("/chg"), 0) << "a folder holding one changed file stays";
  EXPECT_GE(w.RowOf("chg/new.txt"), 0);
  EXPECT_LT(w.RowOf("chg/keep.txt"), 0);
  EXPECT_EQ(w.RowOf(w.Source() + "/"), 0);

  // The user switches it by command; the controller hears of it.
  win.ViewCommand(vtToBeSynced);
  ASSERT_TRUE(w.WaitSettled());
  const auto views = w.WaitForMessages(WM_VIEW_TYPE, 1);
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0].WParam, vtToBeSynced);
  EXPECT_EQ(views[0].LParam, int64_t(win.Handle()));
  EXPECT_EQ(TConfig::GetInstance()->ViewType, vtToBeSynced);
  // A flat list of full paths, without roots and skipped items.
  const int64_t n = w.RowOf("chg/new.txt");
  ASSERT_GE(n, 0);
  EXPECT_EQ(win.Tree().NodeAt(win.Tree().RowNode(size_t(n))).Level, 0);
  EXPECT_EQ(w.Cell(n, true, 0), w.Source() + "/chg/new.txt");
  EXPECT_EQ(w.Cell(n, false, 1), " ");
  EXPECT_LT(w.RowOf(w.Source() + "/"), 0);
  EXPECT_LT(w.RowOf("chg/keep.txt"), 0);

  // Unknown view numbers change nothing.
  ASSERT_TRUE(PostMessage(win.Handle(), WM_VIEW_TYPE, 7, 0));
  QTest::qWait(50);
  EXPECT_EQ(win.Tree().View(), vtToBeSynced);
  TConfig::GetInstance()->ViewType = vtAll;
}

TEST(PreviewWindow, NothingToSynchroniseStillShowsItemsAndRunReportsOnce) {
  TConfig::GetInstance()->ViewType = vtAll;
  TPreviewWorld w;
  w.Build(w.Source(), Old("a.txt", "a"));
  w.Build(w.Target(), Old("a.txt", "a"));
  ASSERT_TRUE(w.Open());
  EXPECT_EQ(w.Window().Tree().RowCount(), 2u);
  EXPECT_TRUE(w.Window().Task()->IsFirstRun());
  PostMessage(w.Window().Handle(), WM_RUN_PREVIEW, 1, 0);
  ASSERT_TRUE(w.WaitUntil([&] { return !w.Informations.empty(); }));
  ASSERT_EQ(w.Informations.size(), 1u);
  EXPECT_EQ(w.Informations[0].toStdString(),
            "\"Preview test " + w.ID() + "\": " + ResString("NoFileToSync"));
  EXPECT_FALSE(w.Window().Task()->IsRunning());
  EXPECT_FALSE(w.Window().Task()->IsFirstRun()) << "the first run leaves its empty snapshot";
  // Without WParam 1 nothing is said.
  PostMessage(w.Window().Handle(), WM_RUN_PREVIEW, 0, 0);
  QTest::qWait(50);
  EXPECT_EQ(w.Informations.size(), 1u);
}

// The controller hears of the scan's end while the scan dialog is still closing: a run it
// asks for at that moment starts once the plan is shown instead of being dropped.
TEST(PreviewWindow, ARunAskedForAsTheScanReportsItsEndRunsOnceThePlanIsShown) {
  TConfig::GetInstance()->ViewType = vtAll;
  TPreviewWorld w;
  w.Build(w.Source(), "a.txt=alpha;docs/b.txt=beta");
  w.Show();
  TfrmPreview& win = w.Window();
  ASSERT_TRUE(w.WaitUntil([&] { return win.ScanDialog() && win.ScanDialog()->ModalResult() == mrOk; }));
  ASSERT_EQ(win.Task()->TaskStatus(), tsCompleted);
  win.RunPreview(false);  // what WM_RUN_PREVIEW does
  ASSERT_TRUE(w.WaitUntil([&] {
    return win.Task()->RunningType() == rtPreviewRun && win.Task()->TaskStatus() == tsCompleted;
  }));
  EXPECT_EQ(TRunFixture::Describe(w.Target()), "a.txt=alpha\ndocs/\ndocs/b.txt=beta");
  EXPECT_EQ(win.ScanDialog(), nullptr);
  EXPECT_GT(win.Tree().RowCount(), 0u) << "the plan was shown before the run";
}

// The scan dialog reports the completed status to the controller before it takes its own
// result: a run asked for while the dialog is still up, result or not, is kept for the
// plan of a successful scan.
TEST(PreviewWindow, ARunAskedForWhileTheScanDialogIsUpRunsOnceThePlanIsShown) {
  TConfig::GetInstance()->ViewType = vtAll;
  TPreviewWorld w;
  w.Build(w.Source(), "a.txt=alpha;docs/b.txt=beta");
  w.Show();
  TfrmPreview& win = w.Window();
  ASSERT_TRUE(w.WaitUntil([&] { return win.ScanDialog() != nullptr; }));
  ASSERT_NE(win.ScanDialog()->ModalResult(), mrOk);
  win.RunPreview(false);  // what WM_RUN_PREVIEW does
  ASSERT_TRUE(w.WaitUntil([&] {
    return win.Task()->RunningType() == rtPreviewRun && win.Task()->TaskStatus() == tsCompleted;
  }));
  EXPECT_EQ(TRunFixture::Describe(w.Target()), "a.txt=alpha\ndocs/\ndocs/b.txt=beta");
  EXPECT_GT(win.Tree().RowCount(), 0u) << "the plan was shown before the run";
}

TEST(PreviewWindow, BadTasksEndWithAClearMessageAndTellTheController) {
  {  // an identifier that loads no task: no scan at all
    TPreviewWorld w;
    ASSERT_TRUE(w.Open(true, "9876"));
    ASSERT_EQ(w.Warnings.size(), 1u);
    EXPECT_EQ(w.Warnings[0].toStdString(), "Task id is invalid");
    EXPECT_EQ(w.Window().ScanDialog(), nullptr);
    EXPECT_TRUE(w.ControllerMessages(WM_SCAN_PROGRESS).empty());
  }
  {  // a missing source folder: one message box naming it, then the preview ends
    TPreviewWorld w(0, {"SourceFolder0=/nonexistent-quillmere-source/"});
    ASSERT_TRUE(w.Open());
    ASSERT_EQ(w.Warnings.size(), 1u);
    EXPECT_EQ(w.Warnings[0].toStdString(), ResString("esSourceFolderNotExists") + "\r\n/nonexistent-quillmere-source/");
    EXPECT_EQ(w.Window().Tree().RowCount(), 0u);
    const auto closed = w.WaitForMessages(WM_PREVIEW_CLOSED, 1);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].WParam, StrToInt64Def(w.ID(), -1));
  }
  {  // no folder pair: the dialog stays at its failure text until Cancel
    TPreviewWorld w(0, {"SourceFolder0=", "TargetFolder0="});
    TPreviewSwitches s;
    s.ID = w.ID();
    s.AppHandle = w.Controller().AppHandle();
    TfrmPreview win(s);
    ASSERT_TRUE(w.WaitUntil([&] {
      return win.ScanDialog() && win.ScanDialog()->lblDirListing->text() == "* Task Failed!";
    }));
    QTest::mouseClick(win.ScanDialog()->btnStop, Qt::LeftButton);
    ASSERT_TRUE(w.WaitUntil([&] { return !w.ControllerMessages(WM_PREVIEW_CLOSED).empty(); }));
    EXPECT_EQ(win.ScanDialog(), nullptr);
  }
}

TEST(PreviewWindow, CancelDuringTheScanEndsThePreviewAndTellsTheController) {
  TPreviewWorld w;
  std::string many;
  for (int i = 0; i < 2000; ++i) many += "d" + std::to_string(i % 40) + "/f" + std::to_string(i) + ".txt;";
  w.Build(w.Source(), many);
  TPreviewSwitches s;
  s.ID = w.ID();
  s.AppHandle = w.Controller().AppHandle();
  TfrmPreview win(s);
  ASSERT_TRUE(w.WaitUntil([&] { return win.ScanDialog() != nullptr; }));
  QTest::mouseClick(win.ScanDialog()->btnStop, Qt::LeftButton);
  const auto closed = w.WaitForMessages(WM_PREVIEW_CLOSED, 1);
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0].WParam, StrToInt64Def(w.ID(), -1));
  EXPECT_EQ(win.Tree().RowCount(), 0u);
  EXPECT_FALSE(win.Task()->IsRunning());
  EXPECT_TRUE(w.Warnings.empty());
}

TEST(PreviewWindow, AnEmptyPlanInTheFlatViewSaysSoInsteadOfRows) {
  TConfig::GetInstance()->ViewType = vtToBeSynced;
  TPreviewWorld w;  // both folders empty
  ASSERT_TRUE(w.Open());
  EXPECT_EQ(w.Window().Tree().RowCount(), 0u);
  EXPECT_TRUE(w.Window().LeftPane()->NoFileBanner);
  EXPECT_TRUE(w.Window().RightPane()->NoFileBanner);
  w.Window().ViewCommand(vtAll);
  ASSERT_TRUE(w.WaitSettled());
  EXPECT_EQ(w.Window().Tree().RowCount(), 1u);  // the root
  EXPECT_FALSE(w.Window().LeftPane()->NoFileBanner);
  TConfig::GetInstance()->ViewType = vtAll;
}

TEST(PreviewWindow, NamesThatAreNotUtf8AndVeryLongPathsAreShownWhole) {
  TConfig::GetInstance()->ViewType = vtAll;
  TPreviewWorld w;
  w.Build(w.Source(), "plain.txt=p");
  WriteTextFile(w.Source() + "/bad\xff\xfename.txt", "b");
  std::string deep = w.Source();
  for (int i = 0; i < 42; ++i) deep += "/" + std::string(95, char('a' + i % 26));
  WriteTextFile(deep + "/leaf.txt", "l");
  ASSERT_GE(deep.size(), 3900u);
  ASSERT_TRUE(w.Open());
  const int64_t bad = w.RowOf("name.txt");
  ASSERT_GE(bad, 0);
  EXPECT_EQ(w.Cell(bad, true, 0), "bad\\xFF\\xFEname.txt");
  const int64_t leaf = w.RowOf("/leaf.txt");
  ASSERT_GE(leaf, 0);
  EXPECT_EQ(w.Cell(leaf, true, 0), "leaf.txt");
  w.Window().ViewCommand(vtToBeSynced);
  ASSERT_TRUE(w.WaitSettled());
  EXPECT_EQ(w.Cell(w.RowOf("/leaf.txt"), true, 0), deep + "/leaf.txt");
  // Painting such rows must not fail either.
  w.Window().LeftPane()->grab();
  w.Window().RightPane()->grab();
  TConfig::GetInstance()->ViewType = vtAll;
}

TEST(PreviewWindow, DestroyingTheWindowWritesTheFiveTargetColumnWidths) {
  TPreviewWorld w;
  w.Build(w.Source(), "a.txt=a");
  ASSERT_TRUE(w.Open());
  w.Close();
  TIniFileEx ini(TConfig::GetInstance()->ConfigFile());
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(ini.ValueExists("Location", "TargetColumn" + std::to_string(i))) << i;
  EXPECT_FALSE(ini.ValueExists("Location", "TargetColumn5"));
}
