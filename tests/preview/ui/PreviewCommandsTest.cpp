// The preview window's commands: planned actions, exclusions saved to the task file,
// columns, keyboard, sorting, and running the plan (with what changes under it).
#include <gtest/gtest.h>

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QTest>
#include <filesystem>

#include "libs/base/StrUtils.h"
#include "libs/config/Config.h"
#include "libs/config/IniFileEx.h"
#include "libs/task/Task.h"
#include "platform/WindowMessages.h"
#include "tests/preview/ui/PreviewWorld.h"
#include "tests/support/RunFixture.h"

using namespace platform;

namespace {

std::string Old(const std::string& name, const std::string& content) { return name + "@1600000000=" + content; }

std::vector<std::string> ExclusionLines(const TPreviewWorld& w) {
  TIniFileEx ini(w.TaskFile());
  std::vector<std::string> out;
  for (int i = 0;; ++i) {
    const std::string key = "Exclusion" + std::to_string(i);
    if (!ini.ValueExists(w.ID(), key)) break;
    out.push_back(ini.ReadString(w.ID(), key, ""));
  }
  return out;
}

}  // namespace

TEST(PreviewCommands, ActionChangesFollowWhichSideEachItemExistsOn) {
  TConfig::GetInstance()->ViewType = vtAll;
  TPreviewWorld w(3);  // two-way: items of either side are copied
  w.Build(w.Source(), "both/a.txt=a;both/only-src.txt=s;both/sub/c.txt=c;src-only.txt=x");
  w.Build(w.Target(), "both/a.txt=A;both/only-dst.txt=d;dst-only.txt=y");
  ASSERT_TRUE(w.Open());
  TfrmPreview& win = w.Window();
  TTask& task = *win.Task();

  // Copy to Target on a file that exists only on the target side changes nothing.
  w.Select({"dst-only.txt"});
  const TFileItemAction before = w.ItemOf("dst-only.txt")->Action;
  win.SetChosenPane(true);
  win.CopyToTarget();
  EXPECT_EQ(w.ItemOf("dst-only.txt")->Action, before);

  // On a folder on both sides: the folder and everything below it, target-only items too.
  const int64_t files = task.Info.FilesNeedToBeSynced, folders = task.Info.FoldersNeedToBeSynced;
  w.Select({"/both"});
  win.CopyToTarget();
  for (const char* t : {"/both", "both/a.txt", "both/only-src.txt", "both/sub", "both/sub/c.txt", "both/only-dst.txt"})
    EXPECT_EQ(w.ItemOf(t)->Action, faUpdateTarget) << t;
  EXPECT_EQ(task.Info.FilesNeedToBeSynced, files + 4);
  EXPECT_EQ(task.Info.FoldersNeedToBeSynced, folders + 1);

  // Copy to Source on a source-only file: nothing; on a target-only file: added to the source.
  w.Select({"src-only.txt"});
  const TFileItemAction srcOnly = w.ItemOf("src-only.txt")->Action;
  win.CopyToSource();
  EXPECT_EQ(w.ItemOf("src-only.txt")->Action, srcOnly);
  w.Select({"dst-only.txt"});
  win.CopyToSource();
  EXPECT_EQ(w.ItemOf("dst-only.txt")->Action, faAddSource);

  // Skip on a folder: items below that exist on the target side are skipped, source-only ones stay.
  w.Select({"/both"});
  win.SkipItem();
  EXPECT_EQ(w.ItemOf("/both")->Action, faSkip);
  EXPECT_EQ(w.ItemOf("both/a.txt")->Action, faSkip);
  EXPECT_EQ(w.ItemOf("both/only-dst.txt")->Action, faSkip);
  EXPECT_EQ(w.ItemOf("both/only-src.txt")->Action, faUpdateTarget);
  EXPECT_EQ(w.ItemOf("both/sub/c.txt")->Action, faUpdateTarget);

  // The menu enables by side: over the right pane a source-only item cannot be opened.
  w.Select({"src-only.txt"});
  win.PrepareItemMenu(false, true);
  EXPECT_FALSE(win.Command("popOpen")->isEnabled());
  EXPECT_FALSE(win.Command("popSelectedItems")->isEnabled());
  EXPECT_TRUE(win.Command("btnCopyToTarget")->isEnabled());
  win.PrepareItemMenu(true, false);
  EXPECT_TRUE(win.Command("popOpen")->isEnabled());
  EXPECT_TRUE(win.Command("btnViewAll")->isChecked());
  win.Tree().ClearSelection();
  win.PrepareItemMenu(true, false);
  EXPECT_FALSE(win.Command("btnSkip")->isEnabled());
  EXPECT_FALSE(win.Command("mnuProperty")->isEnabled());
}

TEST(PreviewCommands, ExcludingItemsSavesTheTaskOnceAndDropsThemFromViewAndRun) {
  TConfig::GetInstance()->ViewType = vtAll;
  TPreviewWorld w;
  w.Build(w.Source(), "a.txt=a;b.txt=b;dir/c.txt=c;dir/d.txt=d;keep.txt=k");
  ASSERT_TRUE(w.Open());
  TfrmPreview& win = w.Window();
  const std::string summaryBefore = win.SourceSummaryLabel()->text().toStdString();
  w.Select({"a.txt", "b.txt", "/dir"});
  win.SetChosenPane(true);
  win.ExcludeSelectedItems();
  const std::vector<std::string> lines = ExclusionLines(w);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], w.Source() + "/a.txt");
  EXPECT_EQ(lines[2], w.Source() + "/dir");
  const auto changed = w.WaitForMessages(WM_TASK_CHANGED, 1);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].WParam, StrToInt64Def(w.ID(), -1));
  for (const char* gone : {"a.txt", "b.txt", "/dir", "dir/c.txt", "dir/d.txt"}) EXPECT_LT(w.RowOf(gone), 0) << gone;
  EXPECT_GE(w.RowOf("keep.txt"), 0);
  EXPECT_EQ(win.SourceSummaryLabel()->text().toStdString(), "1 Files, 1 Folders, 1 bytes") << summaryBefore;

  // A later run from this preview leaves the excluded items alone.
  PostMessage(win.Handle(), WM_RUN_PREVIEW, 1, 0);
  ASSERT_TRUE(w.WaitSettled());
  EXPECT_EQ(TRunFixture::Describe(w.Target()), "keep.txt=k");
}

TEST(PreviewCommands, ExcludingExtensionsAddsOneEntryOfMasksAndHidesWhatItMatches) {
  TConfig::GetInstance()->ViewType = vtAll;
  TPreviewWorld w;
  w.Build(w.Source(), "one.tmp=1;two.TMP=2;three.bak=3;four.txt=4;sub/five.tmp=5");
  ASSERT_TRUE(w.Open());
  TfrmPreview& win = w.Window();
  w.Select({"one.tmp", "two.TMP", "three.bak"});
  win.ExcludeSelectedExtensions();
  ASSERT_EQ(ExclusionLines(w), std::vector<std::string>{"*.tmp;*.bak;"});
  EXPECT_EQ(w.WaitForMessages(WM_TASK_CHANGED, 1).size(), 1u);
  for (const char* gone : {"one.tmp", "three.bak", "sub/five.tmp"}) EXPECT_LT(w.RowOf(gone), 0) << gone;
  EXPECT_GE(w.RowOf("four.txt"), 0);

  // An extension the list already holds as an entry of its own adds and saves nothing.
  TPreviewWorld w2(0, {"Exclusion0=*.log"});
  w2.Build(w2.Source(), "x.log=1;y.txt=2");
  ASSERT_TRUE(w2.Open());
  const auto stamp = std::filesystem::last_write_time(w2.TaskFile());
  w2.Select({"x.log"});
  w2.Window().ExcludeSelectedExtensions();
  EXPECT_EQ(ExclusionLines(w2), std::vector<std::string>{"*.log"});
  EXPECT_TRUE(w2.ControllerMessages(WM_TASK_CHANGED).empty());
  EXPECT_EQ(std::filesystem::last_write_time(w2.TaskFile()), stamp);
}

TEST(PreviewCommands, KeyboardReachesSelectionExclusionAndTheMenu) {
  TConfig::GetInstance()->ViewType = vtAll;
  TPreviewWorld w;
  w.Build(w.Source(), "a.txt=a;b.txt=b;c.txt=c");
  ASSERT_TRUE(w.Open());
  TfrmPreview& win = w.Window();
  TPreviewPane* left = win.LeftPane();
  left->setFocus();
  QTest::keyClick(left, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(win.Tree().SelectedItems().size(), win.Tree().RowCount());
  QTest::keyClick(left, Qt::Key_Home);
  QTest::keyClick(left, Qt::Key_Down);
  ASSERT_EQ(win.Tree().SelectedItems().size(), 1u);
  EXPECT_EQ(win.Tree().SelectedItems()[0], w.ItemOf("a.txt"));
  QTest::keyClick(left, Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(win.Tree().SelectedItems().size(), 2u);
  // Selection is one for both panes: the partner row is selected on the right too.
  EXPECT_TRUE(win.Tree().IsSelected(size_t(w.RowOf("b.txt"))));
  QTest::keyClick(left, Qt::Key_Delete);
  EXPECT_EQ(ExclusionLines(w).size(), 2u);
  EXPECT_LT(w.RowOf("a.txt"), 0);
  EXPECT_GE(w.RowOf("c.txt"), 0);
  // Left collapses a folder, Right expands it again.
  QTest::keyClick(left, Qt::Key_Home);
  const size_t rows = win.Tree().RowCount();
  QTest::keyClick(left, Qt::Key_Left);
  EXPECT_EQ(win.Tree().RowCount(), 1u);
  QTest::keyClick(left, Qt::Key_Right);
  EXPECT_EQ(win.Tree().RowCount(), rows);
}

TEST(PreviewCommands, ColumnsSortingAndTheSizeFormat) {
  TConfig* config = TConfig::GetInstance();
  config->ViewType = vtAll;
  config->ShowSizeColumn = config->ShowTimeColumn = true;
  TPreviewWorld w;
  w.Build(w.Source(), "big.txt=" + std::string(123456, 'b') + ";mid.txt=" + std::string(123, 'm') + ";small.txt=s");
  ASSERT_TRUE(w.Open());
  TfrmPreview& win = w.Window();
  win.SetShowSizeColumn(false);
  EXPECT_TRUE(win.LeftPane()->Header()->isSectionHidden(1));
  EXPECT_TRUE(win.RightPane()->Header()->isSectionHidden(2));
  EXPECT_FALSE(win.LeftPane()->Header()->isSectionHidden(0));
  EXPECT_FALSE(win.RightPane()->Header()->isSectionHidden(1));
  win.SetShowSizeColumn(true);
  // A click on the right pane's Size header sorts both panes by source size, descending first.
  win.Sort(win.RightPane(), 2);
  EXPECT_LT(w.RowOf("big.txt"), w.RowOf("mid.txt"));
  EXPECT_LT(w.RowOf("mid.txt"), w.RowOf("small.txt"));
  EXPECT_EQ(win.LeftPane()->Header()->sortIndicatorSection(), 1);
  win.Sort(win.LeftPane(), 1);
  EXPECT_GT(w.RowOf("big.txt"), w.RowOf("small.txt"));
  // Resizing the "%" column changes nothing on the left.
  const int leftWidths = win.LeftPane()->Header()->sectionSize(0) + win.LeftPane()->Header()->sectionSize(2);
  win.RightPane()->Header()->resizeSection(4, 77);
  EXPECT_EQ(win.LeftPane()->Header()->sectionSize(0) + win.LeftPane()->Header()->sectionSize(2), leftWidths);
  // Partner columns follow each other.
  win.LeftPane()->Header()->resizeSection(2, 181);
  EXPECT_EQ(win.RightPane()->Header()->sectionSize(3), 181);
  config->ShowInByte = false;
  win.SetShowInByte(true);
  EXPECT_EQ(w.Cell(w.RowOf("big.txt"), true, 1), "123,456");
  win.SetShowInByte(false);
  config->ShowSizeColumn = config->ShowTimeColumn = false;
}

TEST(PreviewCommands, RunningThePlanCopiesWithoutASecondListingAndReportsEveryChange) {
  TConfig::GetInstance()->ViewType = vtAll;
  TPreviewWorld w(1);  // update and delete
  w.Build(w.Source(), "a.txt=a;dir/b.txt=b;vanish.txt=v;" + Old("same.txt", "s"));
  w.Build(w.Target(), Old("same.txt", "s") + ";extra.txt=e");
  ASSERT_TRUE(w.Open());
  TfrmPreview& win = w.Window();
  // Deleted between the preview and the run: that item fails, nothing else is touched.
  std::filesystem::remove(w.Source() + "/vanish.txt");
  // A file appearing after the preview is not listed again.
  WriteTextFile(w.Source() + "/late.txt", "l");
  PostMessage(win.Handle(), WM_RUN_PREVIEW, 1, 0);
  ASSERT_TRUE(w.WaitSettled());
  EXPECT_FALSE(win.Task()->IsRunning());
  EXPECT_EQ(TRunFixture::Describe(w.Target()), "a.txt=a\ndir/\ndir/b.txt=b\nsame.txt=s");
  EXPECT_EQ(w.ItemOf("vanish.txt")->State, fsError);
  EXPECT_EQ(ActionImageOf(*w.ItemOf("vanish.txt")).Image, piCross);  // the failure shows
  EXPECT_EQ(HintText(*w.ItemOf("vanish.txt")), w.ItemOf("vanish.txt")->ErrorMsg());
  EXPECT_EQ(w.ItemOf("a.txt")->State, fsSuccessfully);
  EXPECT_LT(w.RowOf("late.txt"), 0);
  EXPECT_FALSE(win.RightPane()->Header()->isSectionHidden(4));
  const std::string id = w.ID();
  const std::string completed = "/event=TaskStatusChanged /id=" + id + " /status=16 /mode=0";
  w.WaitUntil([&] {
    const auto e = w.RunEvents();
    return !e.empty() && e.back() == completed;
  });
  const std::vector<std::string> events = w.RunEvents();
  ASSERT_FALSE(events.empty());
  EXPECT_NE(std::find(events.begin(), events.end(), "/event=TaskStatusChanged /id=" + id + " /status=13 /mode=0"), events.end());
  EXPECT_EQ(events.back(), completed);
  bool percent = false;
  for (const std::string& e : events) percent |= e.rfind("/event=PercentChanged /id=" + id + " /str=", 0) == 0;
  EXPECT_TRUE(percent);
  // Deleted-and-done items leave the next fill.
  win.SetViewType(vtAll);
  ASSERT_TRUE(w.WaitSettled());
  EXPECT_LT(w.RowOf("extra.txt"), 0);
}

TEST(PreviewCommands, ClosingDuringARunStopsItAndLetsItComplete) {
  TConfig::GetInstance()->ViewType = vtAll;
  TPreviewWorld w;
  std::string many;
  for (int i = 0; i < 300; ++i) many += "f" + std::to_string(i) + ".txt=" + std::string(2000, 'x') + ";";
  w.Build(w.Source(), many);
  ASSERT_TRUE(w.Open());
  TTask* task = w.Window().Task();
  w.Window().RunPreview(false);
  w.Window().close();
  EXPECT_FALSE(task->IsRunning());
  w.Close();
  // Whatever was copied is whole; nothing half-written is left under a real name.
  EXPECT_TRUE(TRunFixture::TempCopiesBelow(w.Target()).empty());
}

TEST(PreviewCommands, CloseWhileIdleTellsTheControllerOrDoesNothing) {
  TPreviewWorld w;
  w.Build(w.Source(), "a.txt=a");
  ASSERT_TRUE(w.Open());
  w.Window().CloseCommand();
  ASSERT_TRUE(w.WaitUntil([&] { return !w.ControllerMessages(WM_PREVIEW_CLOSED).empty(); }));
  EXPECT_TRUE(w.Window().isVisible()) << "the controller decides what becomes of the window";
  TPreviewWorld alone;
  alone.Build(alone.Source(), "a.txt=a");
  ASSERT_TRUE(alone.Open(false));
  alone.Window().CloseCommand();
  QTest::qWait(20);
  EXPECT_TRUE(alone.Window().isVisible());
  EXPECT_TRUE(alone.Controller().Messages().empty());
}
