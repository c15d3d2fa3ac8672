/*
 * Builds the scene the preview tests share. The constructor writes a task file under a fresh
 * four-digit ID and redirects the windows' message-box hooks into Warnings and Informations. Show
 * creates the window and counts its OnSettled calls, which WaitSettled and Open wait on. The row
 * and cell helpers read straight from the window's tree through RowOf. Every helper that reads the
 * window uses FWindow without a check, so Show or Open must run first.
 */
#include "tests/preview/ui/PreviewWorld.h"

#include <QTest>
#include <atomic>
#include <filesystem>

#include "libs/base/StrUtils.h"
#include "libs/config/Config.h"
#include "libs/task/Task.h"
#include "preview/ScanDialog.h"
#include "tests/support/FixtureTree.h"

namespace {
// Shared by every world in the process, so each one gets its own ID and task file name. Starting
// at 100 gives IDs such as "0100".
std::atomic<int> gNextID{100};
}

TPreviewWorld::TPreviewWorld(int syncMethod, std::vector<std::string> extra) {
  // "%.4d" pads to at least four digits: 100 becomes "0100", while 12345 stays "12345".
  FID = Format("%.4d", gNextID++);
  std::filesystem::create_directories(Source());
  std::filesystem::create_directories(Target());
  // The section header and the ID line use the same string, which is also the file name TaskFile()
  // builds, so the file and its contents agree.
  std::string text = "[" + FID + "]\nID=" + FID + "\nName=Preview test " + FID + "\n";
  text += "SyncMethod=" + std::to_string(syncMethod) + "\n";
  // Tells whether a line in `extra` already sets `key`; rfind at position 0 is a starts-with test
  // on the whole line.
  const auto given = [&](const char* key) {
    for (const std::string& e : extra)
      if (e.rfind(key, 0) == 0) return true;
    return false;
  };
  // The default folders are written only when `extra` does not set them, so a test can point the
  // task elsewhere without the key appearing twice.
  if (!given("SourceFolder0=")) text += "SourceFolder0=" + Source() + "/\n";
  if (!given("TargetFolder0=")) text += "TargetFolder0=" + Target() + "/\n";
  text += "ExcludeHidden=0\nExcludeSystem=1\nDaysOlder=0\nUseRecyclebin=0\nThreadNumber=2\nLogType=0\n";
  // Extra lines come after the fixed defaults. Keys other than the two folder keys are not
  // checked, so repeating a default key puts it in the file twice.
  for (const std::string& e : extra) text += e + "\n";
  WriteTextFile(TaskFile(), text);
  FController = std::make_unique<TFakeController>(FTmp / "ctl.sock");
  // These hooks are static, so they stay set after this world is gone. Warnings from both the
  // preview window and the scan dialog land in the same list.
  TfrmPreview::ShowWarning = [this](QWidget*, const QString& t) { Warnings.push_back(t); };
  TfrmPreview::ShowInformation = [this](QWidget*, const QString& t) { Informations.push_back(t); };
  TfrmQMScan::ShowWarning = [this](QWidget*, const QString& t) { Warnings.push_back(t); };
}

// The window is dropped in the destructor body, before the controller and temp folder members are
// destroyed.
TPreviewWorld::~TPreviewWorld() { Close(); }

std::string TPreviewWorld::TaskFile() const {
  return TConfig::GetInstance()->TaskGroupFolder() + FID + ".task";
}

void TPreviewWorld::Build(const std::string& root, const std::string& description) { BuildTree(root, description); }

bool TPreviewWorld::Open(bool withController, const std::string& id) {
  Show(withController, id);
  return WaitSettled();
}

void TPreviewWorld::Show(bool withController, const std::string& id) {
  TPreviewSwitches s;
  s.ID = id.empty() ? FID : id;
  // A zero handle opens the window with no controller to report to.
  s.AppHandle = withController ? FController->AppHandle() : 0;
  s.HasParams = true;
  // Reset before the window is created, so only settles of this window are counted.
  FSettled = 0;
  FWindow = std::make_unique<TfrmPreview>(s);
  FWindow->OnSettled = [this] { ++FSettled; };
  FWindow->resize(900, 500);
  FWindow->show();
}

void TPreviewWorld::Close() {
  FWindow.reset();
}

bool TPreviewWorld::WaitSettled(int timeoutMs) {
  // A settle that happened before the call (a synchronous command) counts too.
  const bool ok = QTest::qWaitFor([&] { return FSettled > 0; }, timeoutMs);
  // Cleared after the wait so the next WaitSettled needs a fresh settle. qWait(1) then lets
  // pending events run once more before returning.
  FSettled = 0;
  QTest::qWait(1);
  return ok;
}

bool TPreviewWorld::WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
  return QTest::qWaitFor(condition, timeoutMs);
}

TFileItem* TPreviewWorld::ItemOf(const std::string& tail) const {
  const int64_t row = RowOf(tail);
  // RowOf's -1 for "not found" becomes nullptr here.
  return row < 0 ? nullptr : FWindow->Tree().RowItem(size_t(row));
}

int64_t TPreviewWorld::RowOf(const std::string& tail) const {
  const TPreviewTree& tree = FWindow->Tree();
  for (size_t r = 0; r < tree.RowCount(); ++r) {
    const TFileItem* item = tree.RowItem(r);
    // An item without a source file is matched by its target path instead.
    const std::string path = item->ExistsInSource() ? item->SourceFileName() : item->TargetFileName();
    // A plain suffix match on the string, not on path components: the tail "a.txt" also matches
    // ".../xa.txt". The first matching row wins.
    if (path.size() >= tail.size() && path.compare(path.size() - tail.size(), tail.size(), tail) == 0) return int64_t(r);
  }
  return -1;
}

void TPreviewWorld::Select(const std::vector<std::string>& tails) {
  TPreviewTree& tree = FWindow->Tree();
  tree.ClearSelection();
  for (const std::string& t : tails) {
    const int64_t row = RowOf(t);
    // Tails that match no row are skipped without notice.
    if (row >= 0) tree.SetSelected(size_t(row), true);
  }
}

// Uses the tree's current view and the config's ShowInByte setting, so the text is what the pane
// shows.
std::string TPreviewWorld::Cell(int64_t row, bool left, int column) const {
  return CellText(*FWindow->Tree().RowItem(size_t(row)), left ? TPaneSide::Left : TPaneSide::Right, column,
                  FWindow->Tree().View(), TConfig::GetInstance()->ShowInByte);
}

std::vector<platform::TEndpointMessage> TPreviewWorld::ControllerMessages(uint32_t msg) const {
  std::vector<platform::TEndpointMessage> out;
  for (const auto& m : FController->Messages())
    if (m.Msg == msg) out.push_back(m);
  return out;
}

std::vector<platform::TEndpointMessage> TPreviewWorld::WaitForMessages(uint32_t msg, size_t count, int timeoutMs) {
  // The time-out result is ignored and whatever has arrived is returned, so callers must check the
  // size themselves.
  WaitUntil([&] { return ControllerMessages(msg).size() >= count; }, timeoutMs);
  return ControllerMessages(msg);
}

std::vector<std::string> TPreviewWorld::RunEvents() const {
  std::vector<std::string> out;
  for (const auto& m : FController->Messages())
    if (m.CopyData) out.push_back(Utf16LEBytesToUtf8(m.Payload));
  return out;
}
