// TfrmQMScan: the small window shown while a preview scan lists both sides and plans the
// actions. It starts the task's run (WM_START), follows the task's status changes and the
// planning progress through the task's notifier, shows one status line, two counters and a
// progress bar, reports every status change to the controller (WM_SCAN_PROGRESS) and ends
// with a result telling the preview window whether to show the plan.
//
// Ownership: refers to the task (not owned). Threads: the window's thread; status changes
// raised on the check thread reach it as sent messages on its endpoint (each waits at most
// TNotifierItem::SendTimeoutMs), those raised on the window's own thread are handled at
// once. Nothing here takes the task's status lock while the check thread may wait for the
// window: the folder being listed is read with a try-lock, and message boxes open after the
// sending thread has been answered.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>

#include "preview/ControllerWindow.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class TEndpointReader;
class TTask;

enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2 };

class TfrmQMScan : public QDialog {
 public:
  explicit TfrmQMScan(QWidget* owner);
  ~TfrmQMScan() override;

  // Stores the task and subscribes to its status changes and its queue's planning progress.
  void SetTask(TTask* task);
  TTask* Task() const { return FTask; }
  void SetProgressNotifyHandle(platform::TEndpointHandle handle) { FProgressNotify.SetHandle(handle); }
  platform::TEndpointHandle ProgressNotifyHandle() const { return FProgressNotify.Handle(); }
  platform::TEndpointHandle Handle() const;
  TModalResult ModalResult() const { return FModalResult; }
  // Called once the dialog has hidden itself (after its close), with its result.
  void SetOnEnded(std::function<void(TModalResult)> ended) { FOnEnded = std::move(ended); }
  // Shows a message box; tests replace it to answer without a person.
  static std::function<void(QWidget*, const QString&)> ShowWarning;

  // The controls (for tests and screenshots).
  QLabel* lblSourceFolderInfo = nullptr;
  QLabel* lblTargetFolderInfo = nullptr;
  QLabel* lblDirListing = nullptr;
  QProgressBar* pgScan = nullptr;
  QPushButton* btnStop = nullptr;
  QTimer* Timer1 = nullptr;

  // The status display for the task's current status (what WM_SCAN_STATUS runs).
  void ShowStatus();
  void Cancel();

 protected:
  void closeEvent(QCloseEvent* e) override;
  void reject() override;  // Escape cancels like the button

 private:
  int64_t HandleMessage(uint32_t msg, int64_t wParam, int64_t lParam);
  void SetText(const QString& text);
  void UpdateCounters();
  void TimerTick();
  void Completion();
  void PostClose();
  // Opens a message box once the current status change is over.
  void WarnLater(const QString& text, bool thenClose);
  QString ListingFolder() const;

  TTask* FTask = nullptr;
  TControllerWindow FProgressNotify;
  std::unique_ptr<TEndpointReader> FEndpoint;
  TModalResult FModalResult = mrNone;
  bool FEnded = false;
  std::function<void(TModalResult)> FOnEnded;
};
