// A preview window on a small world: source and target trees in a temp folder, a task file
// in the test program's configuration folder, a stand-in controller listening on its own
// endpoint, and the real TfrmPreview driven through its messages and commands. Message
// boxes are recorded instead of shown.
#pragma once

#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "preview/PreviewWindow.h"
#include "tests/support/FakeController.h"
#include "tests/support/TempDir.h"

class TPreviewWorld {
 public:
  // `syncMethod` as the task file stores it; `extra` are further "Key=Value" lines.
  explicit TPreviewWorld(int syncMethod = 0, std::vector<std::string> extra = {});
  ~TPreviewWorld();

  std::string Source() const { return FTmp / "src"; }
  std::string Target() const { return FTmp / "dst"; }
  const std::string& ID() const { return FID; }
  std::string TaskFile() const;
  TFakeController& Controller() { return *FController; }
  void Build(const std::string& root, const std::string& description);

  // Opens the window (with the controller's handle unless `withController` is false) and
  // waits until its scan has ended and its panes are filled. False on time-out.
  bool Open(bool withController = true, const std::string& id = "");
  // Opens the window as Open does, without waiting for anything.
  void Show(bool withController = true, const std::string& id = "");
  TfrmPreview& Window() { return *FWindow; }
  void Close();
  // Waits until the window has settled again (after a fill, a refresh, a run).
  bool WaitSettled(int timeoutMs = 30000);
  bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 30000);

  // The row showing the item whose source (or, without one, target) path ends in `tail`.
  int64_t RowOf(const std::string& tail) const;
  TFileItem* ItemOf(const std::string& tail) const;
  void Select(const std::vector<std::string>& tails);
  std::string Cell(int64_t row, bool left, int column) const;
  // Messages the controller received with that number.
  std::vector<platform::TEndpointMessage> ControllerMessages(uint32_t msg) const;
  // Waits until the controller has received `count` messages with that number (they travel
  // through its own thread), then returns them all.
  std::vector<platform::TEndpointMessage> WaitForMessages(uint32_t msg, size_t count, int timeoutMs = 10000);
  std::vector<std::string> RunEvents() const;

  std::vector<QString> Warnings, Informations;

 private:
  TempDir FTmp;
  std::string FID;
  std::unique_ptr<TFakeController> FController;
  std::unique_ptr<TfrmPreview> FWindow;
  int FSettled = 0;
};
