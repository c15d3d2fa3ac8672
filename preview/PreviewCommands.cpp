// The commands of the preview window's item menu and column menu.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <algorithm>
#include <set>

#include "libs/base/DateTime.h"
#include "libs/base/StrUtils.h"
#include "libs/config/Config.h"
#include "libs/task/Task.h"
#include "libs/utils/FormatUtils.h"
#include "libs/utils/PathUtils.h"
#include "platform/Desktop.h"
#include "platform/FileInfo.h"
#include "platform/WindowMessages.h"
#include "preview/PreviewWindow.h"

using namespace platform;

namespace {

// Shows the wait cursor for the lifetime of the object. The destructor restores the cursor on
// every way out of a command, including the early returns in the exclude commands.
struct TBusyCursor {
  TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
};

// Walks the whole parent chain, so an item counts as below a folder at any depth; a folder is not
// below itself.
bool Below(const TFileItem* item, const TFileItem* folder) {
  for (const TFileItem* p = item->ParentItem(); p; p = p->ParentItem())
    if (p == folder) return true;
  return false;
}

}  // namespace

// The first selected item, or null with no selection. The single-item commands act on this item
// even when several rows are selected.
TFileItem* TfrmPreview::ChosenItem() const {
  const std::vector<TFileItem*> selected = FState.Tree.SelectedItems();
  return selected.empty() ? nullptr : selected.front();
}

// Checks existence on the side of the pane the menu was opened over (FPopOnLeft), since an item
// may exist on only one side.
bool TfrmPreview::ChosenExists() const {
  const TFileItem* item = ChosenItem();
  if (!item) return false;
  return FPopOnLeft ? item->ExistsInSource() : item->ExistsInTarget();
}

// Scans the whole file queue rather than a subtree, so its cost grows with the queue. It returns
// an empty list without a task, without a folder, or for a non-folder.
std::vector<TFileItem*> TfrmPreview::ItemsBelow(const TFileItem* folder) const {
  std::vector<TFileItem*> out;
  if (!FTask || !folder || !folder->IsDirectory()) return out;
  for (TFileItem* item : FTask->FileQueue().Items())
    if (Below(item, folder)) out.push_back(item);
  return out;
}

// The copy and skip commands need only a selection. Open, folder, properties and the exclude
// entries need the item to exist on the pane under the cursor. FPopOnLeft changes only when the
// cursor is over a pane; a menu opened anywhere else keeps the earlier side and treats the item as
// absent. Commands that change the list stay disabled while the task runs.
void TfrmPreview::PrepareItemMenu(bool overLeft, bool overRight) {
  const bool running = FTask && FTask->IsRunning();
  const bool selected = FState.Tree.HasSelection();
  for (const char* name : {"btnCopyToTarget", "btnCopyToSource", "btnSkip"}) Command(name)->setEnabled(selected);
  const TViewType view = TConfig::GetInstance()->ViewType;
  Command("btnViewAll")->setChecked(view == vtAll);
  Command("btnViewDiff")->setChecked(view == vtChanged);
  Command("btnViewTobeSynced")->setChecked(view == vtToBeSynced);
  bool exists = false;
  if (overLeft || overRight) {
    FPopOnLeft = overLeft;
    exists = ChosenExists();
  }
  Command("btnRefresh")->setEnabled(!running);
  Command("popOpen")->setEnabled(exists);
  Command("popOpenFolder")->setEnabled(exists);
  Command("popSelectedItems")->setEnabled(exists && !running);
  Command("popSelectedItemType")->setEnabled(exists && !running);
  for (const char* name : {"btnViewAll", "btnViewDiff", "btnViewTobeSynced", "btnClose"})
    Command(name)->setEnabled(!running);
  Command("mnuProperty")->setEnabled(exists);
}

void TfrmPreview::PopupItemMenu(TPreviewPane* pane, QPoint globalPos) {
  NotifyActivity();
  // The pane under the cursor decides, as the menu opens where the mouse is.
  const QPoint cursor = pane ? globalPos : QCursor::pos();
  const auto over = [&](TPreviewPane* p) { return p->rect().contains(p->mapFromGlobal(cursor)); };
  PrepareItemMenu(over(vtLeft), over(vtRight));
  pmItem->popup(globalPos);
}

// Check marks are read from the configuration each time the menu opens, so they follow changes
// made elsewhere.
void TfrmPreview::PopupColumnMenu(QPoint globalPos) {
  const TConfig* c = TConfig::GetInstance();
  Command("mnuSize")->setChecked(c->ShowSizeColumn);
  Command("mnuTimestamp")->setChecked(c->ShowTimeColumn);
  Command("mnuShowSizeinBytes")->setChecked(c->ShowInByte);
  pmColumn->popup(globalPos);
}

// Queues WM_START to this window instead of doing the refresh inside the menu or key handler that
// asked for it.
void TfrmPreview::Refresh() { PostToSelf(WM_START); }

void TfrmPreview::OpenItem() {
  const TFileItem* item = ChosenItem();
  if (!item || !ChosenExists()) return;
  OpenWithDefaultApp(FPopOnLeft ? item->SourceFile() : item->TargetFile());
}

void TfrmPreview::OpenFolder() {
  const TFileItem* item = ChosenItem();
  if (!item || !ChosenExists()) return;
  const std::string path = FPopOnLeft ? item->SourceFile() : item->TargetFile();
  // A folder is opened itself; a file is shown in the file manager instead.
  if (item->IsDirectory())
    OpenWithDefaultApp(path);
  else
    ShowInFileManager(path);
}

void TfrmPreview::ShowProperties() {
  const TFileItem* item = ChosenItem();
  if (!item) return;
  const std::string path = FPopOnLeft ? item->SourceFile() : item->TargetFile();
  TFileStat info;
  // A non-zero StatPath result, or a folder, ends the command with no message at all.
  if (StatPath(path, info) != 0 || info.IsDirectory) return;  // folders and vanished files: nothing
  // A zero result from ShowItemProperties ends here. Any other result falls back to a box with the
  // path and the size in bytes.
  if (ShowItemProperties(path) == 0) return;
  // No file manager answered: say what we know ourselves.
  const QString text = QString::fromStdString(path) + "\n\n" +
                       QString::fromStdString(FormatThousands(info.Size)) + " bytes";
  QMessageBox::information(this, "Quillmere", text);
}

// Runs after every action change, repainting first and then refreshing the queue's helper
// container.
void TfrmPreview::AfterActionChange() {
  RepaintPanes();
  FTask->FileQueue().RefreshHelperContainer();
}

// Nothing changes when the side being copied from lacks the item. The action is an update when the
// item is on both sides and an add otherwise, e.g. toTarget on an item only in the source gives
// faAddTarget. For a folder, every item below takes the same action, and each adds one to the
// task's folder or file count to be synced.
void TfrmPreview::ChangeAction(bool toTarget) {
  TFileItem* item = ChosenItem();
  if (!FTask || !item) return;
  if (toTarget ? !item->ExistsInSource() : !item->ExistsInTarget()) return;
  const bool both = toTarget ? item->ExistsInTarget() : item->ExistsInSource();
  const TFileItemAction action =
      toTarget ? (both ? faUpdateTarget : faAddTarget) : (both ? faUpdateSource : faAddSource);
  item->Action = action;
  if (item->IsDirectory()) {
    for (TFileItem* below : ItemsBelow(item)) {
      below->Action = action;
      ++(below->IsDirectory() ? FTask->Info.FoldersNeedToBeSynced : FTask->Info.FilesNeedToBeSynced);
    }
  }
  AfterActionChange();
}

void TfrmPreview::CopyToTarget() { ChangeAction(true); }
void TfrmPreview::CopyToSource() { ChangeAction(false); }

// Under a skipped folder, only items that exist in the target become faSkip; the others keep their
// action.
void TfrmPreview::SkipItem() {
  TFileItem* item = ChosenItem();
  if (!FTask || !item) return;
  item->Action = faSkip;
  if (item->IsDirectory())
    for (TFileItem* below : ItemsBelow(item))
      if (below->ExistsInTarget()) below->Action = faSkip;
  AfterActionChange();
}

bool TfrmPreview::SaveTaskAndTell() {
  // The task file is written atomically (a failure leaves the old file whole); the window
  // reports no save error of its own.
  const bool saved = FTask->Save();
  // The controller is told of the change whether or not the save succeeded; the caller gets the
  // result.
  FController.Post(WM_TASK_CHANGED, TaskNumber(), 0);
  return saved;
}

// Each valid item is marked invalid, and its node is hidden and taken out of the summary counts if
// it is visible. An item listed twice, such as a chosen folder's child that was also chosen, is
// therefore counted off only once, and a node that is already hidden is not counted again.
void TfrmPreview::DropItems(const std::vector<TFileItem*>& items) {
  TPreviewTree& tree = FState.Tree;
  for (TFileItem* item : items) {
    if (!item->Valid) continue;
    const uint32_t node = tree.FindNode(item);
    if (node != TPreviewTree::None && !(tree.NodeAt(node).Flags & TPreviewTree::nfHidden)) {
      tree.CountItem(*item, -1);
      tree.HideNode(node);
    } else if (node == TPreviewTree::None && TPreviewTree::Insertable(*item)) {
      // Not in this view (a flat list leaves folders out): the summaries never held it.
    }
    item->Valid = false;
  }
}

// Paths come from the side the menu was opened over, and the root is never excluded. Duplicate
// paths are added once, but every chosen item is dropped along with everything below it. Rows are
// then rebuilt, and the current row and anchor are reset to -1, because old row numbers no longer
// match.
void TfrmPreview::ExcludeSelectedItems() {
  if (!FTask) return;
  TBusyCursor busy;
  std::vector<std::string> paths;
  std::vector<TFileItem*> chosen;
  std::set<std::string> seen;
  for (TFileItem* item : FState.Tree.SelectedItems()) {
    if (item->IsRootDirectory()) continue;
    const std::string path = FPopOnLeft ? item->SourceFile() : item->TargetFile();
    // Names differing only in letter case are two files here: each keeps its own entry.
    if (seen.insert(path).second) paths.push_back(path);
    chosen.push_back(item);
  }
  // Only the root, or nothing, was chosen: no exclusion is added, nothing is saved and the
  // controller is not told.
  if (paths.empty()) return;
  for (const std::string& p : paths) FTask->Exclusion.AddValue(p);
  SaveTaskAndTell();
  std::vector<TFileItem*> doomed;
  for (TFileItem* item : chosen) {
    doomed.push_back(item);
    for (TFileItem* below : ItemsBelow(item)) doomed.push_back(below);
  }
  DropItems(doomed);
  FState.Tree.RebuildRows();
  FState.Current = FState.Anchor = -1;
  RowsChanged();
  UpdateViewSummary();
}

// Builds one "*"+extension mask per extension, taken from the source name. It skips a mask already
// collected or already among the exclusions, as compared by SameText. All new masks go in as one
// entry, each followed by ';', e.g. "*.txt;*.log;". Then every item the exclusions now match is
// hidden.
void TfrmPreview::ExcludeSelectedExtensions() {
  if (!FTask) return;
  TBusyCursor busy;
  std::vector<std::string> masks;
  for (TFileItem* item : FState.Tree.SelectedItems()) {
    if (!item->IsFile()) continue;
    const std::string ext = ExtractFileExt(item->SourceFileName());
    if (ext.empty()) continue;
    const std::string mask = "*" + ext;
    const auto same = [&](const std::string& m) { return SameText(m, mask); };
    if (std::any_of(masks.begin(), masks.end(), same)) continue;
    if (std::any_of(FTask->Exclusion.Value().begin(), FTask->Exclusion.Value().end(), same)) continue;
    masks.push_back(mask);
  }
  if (masks.empty()) return;
  std::string entry;
  for (const std::string& m : masks) entry += m + ";";
  FTask->Exclusion.AddValue(entry);
  SaveTaskAndTell();
  HideExcludedItems();
}

// Tests every still-valid item's source path against all exclusions, not only new ones, so items
// matched by older entries are hidden too.
void TfrmPreview::HideExcludedItems() {
  if (!FTask) return;
  TBusyCursor busy;
  std::vector<TFileItem*> doomed;
  for (TFileItem* item : FTask->FileQueue().Items())
    if (item->Valid && FTask->Exclusion.MatchPath(item->SourceFile())) doomed.push_back(item);
  DropItems(doomed);
  FState.Tree.RebuildRows();
  FState.Current = FState.Anchor = -1;
  RowsChanged();
  UpdateViewSummary();
}

// The view's enum value doubles as the combo box index. The controller gets the new view with this
// window's handle, and the send waits for its answer up to the send timeout.
void TfrmPreview::ViewCommand(TViewType view) {
  TConfig::GetInstance()->ViewType = view;
  cboView->setCurrentIndex(int(view));
  SetViewType(view);
  FController.Send(WM_VIEW_TYPE, int64_t(view), Handle());
}

// A running task is first asked to stop through WM_STOP_OR_CLOSE to this window. Otherwise the
// controller is told, with the task number, that the preview closed.
void TfrmPreview::CloseCommand() {
  NotifyActivity();
  if (FTask && FTask->IsRunning())
    PostToSelf(WM_STOP_OR_CLOSE);
  else
    FController.Post(WM_PREVIEW_CLOSED, TaskNumber(), 0);
}

// ApplyColumnSettings reads the stored flag, so the flag must be stored before the call.
void TfrmPreview::SetShowSizeColumn(bool show) {
  TConfig::GetInstance()->ShowSizeColumn = show;
  ApplyColumnSettings();
  RepaintPanes();
}

void TfrmPreview::SetShowTimeColumn(bool show) {
  TConfig::GetInstance()->ShowTimeColumn = show;
  ApplyColumnSettings();
  RepaintPanes();
}

// The panes keep their own copy of ShowInByte for painting, so both are set here as well as the
// configuration.
void TfrmPreview::SetShowInByte(bool show) {
  TConfig::GetInstance()->ShowInByte = show;
  vtLeft->ShowInByte = vtRight->ShowInByte = show;
  UpdateViewSummary();
  RepaintPanes();
}
