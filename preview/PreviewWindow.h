// TfrmPreview: the task process's window when it is not started for a headless run. It
// loads one task, lets the scan dialog list and plan it, shows every compared item in two
// panes (source left, target right, the planned action between them), lets the user change
// the plan, exclude items and run the plan (a preview-run: no second listing), and reports
// to the controlling program's window ("apphandle") over message endpoints.
//
// Ownership: owns its task (made on the first start), the scan dialog while it is open, the
// panes and the rows; the rows refer to the task's items. Threads: the window's thread;
// status changes from the check thread arrive as queued calls, copy threads reach it through
// MainThread::Synchronize (served by the Qt loop). The item commands live in
// PreviewCommands.cpp.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "libs/base/DateTime.h"
#include "preview/ControllerWindow.h"
#include "preview/PreviewImages.h"
#include "preview/PreviewPane.h"

class QAction;
class QActionGroup;
class QComboBox;
class QLabel;
class QMenu;
class QProgressBar;
class QToolButton;
class TEndpointReader;
class TTask;
class TfrmQMScan;

struct TPreviewSwitches {
  std::string ID;
  platform::TEndpointHandle AppHandle = 0;
  platform::TEndpointHandle PanelHandle = 0;
  bool HasParams = false;  // at least one switch on the command line
};
// Reads "id", "apphandle" and "PanelHandle" from the process's arguments (argv[0] included).
TPreviewSwitches ReadPreviewSwitches(const std::vector<std::string>& args);

class TfrmPreview : public QWidget {
 public:
  explicit TfrmPreview(const TPreviewSwitches& switches, QWidget* parent = nullptr);
  ~TfrmPreview() override;

  // ---- Part of the window other code and tests reach ----
  platform::TEndpointHandle Handle() const;
  TTask* Task() const { return FTask.get(); }
  TfrmQMScan* ScanDialog() const { return FScan.get(); }
  TPreviewPane* LeftPane() const { return vtLeft; }
  TPreviewPane* RightPane() const { return vtRight; }
  TPreviewTree& Tree() { return FState.Tree; }
  QLabel* SourceSummaryLabel() const { return lblSourceFileNumber; }
  QLabel* TargetSummaryLabel() const { return lblTargetFileNumber; }
  QMenu* ItemMenu() const { return pmItem; }
  QMenu* ColumnMenu() const { return pmColumn; }
  QAction* Command(const char* name) const;
  const TControllerWindow& Controller() const { return FController; }
  // True from the window's creation to the end of its first fill or failed scan.
  bool Busy() const { return FScan != nullptr || FFilling; }
  // Called after every fill and every ended scan (tests and the screenshot driver wait on it).
  std::function<void()> OnSettled;
  // Message boxes; tests replace them to answer without a person.
  static std::function<void(QWidget*, const QString&)> ShowWarning;
  static std::function<void(QWidget*, const QString&)> ShowInformation;

  // ---- Operations of the window ----
  void Start();                 // WM_START
  void InsertItems();           // posts WM_INSERT_ITEMS
  void Fill();                  // WM_INSERT_ITEMS
  void SetViewType(TViewType view);
  void Clear();
  void UpdateViewSummary();
  void UpdateSyncSummary();
  void HideExcludedItems();
  void RunPreview(bool reportNothing);  // WM_RUN_PREVIEW
  void StopOrClose();                   // WM_STOP_OR_CLOSE
  void ReloadSettings();                // WM_RELOAD_SETTINGS
  void HidePopups();                    // WM_HIDE_POPUPS
  void NotifyActivity();
  void DoLayout();
  void Sort(TPreviewPane* pane, int column);

  // ---- Item commands (PreviewCommands.cpp); the chosen pane is the one the item menu was
  // last opened over (SetChosenPane does the same for keyboard use and tests) ----
  void SetChosenPane(bool left) { FPopOnLeft = left; }
  void PopupItemMenu(TPreviewPane* pane, QPoint globalPos);
  void PopupColumnMenu(QPoint globalPos);
  // Enables the item menu's commands as opening it does.
  void PrepareItemMenu(bool overLeft, bool overRight);
  void Refresh();
  void OpenItem();
  void OpenFolder();
  void ShowProperties();
  void CopyToTarget();
  void CopyToSource();
  void SkipItem();
  void ExcludeSelectedItems();
  void ExcludeSelectedExtensions();
  void ViewCommand(TViewType view);
  void CloseCommand();
  void SetShowSizeColumn(bool show);
  void SetShowTimeColumn(bool show);
  void SetShowInByte(bool show);

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  bool event(QEvent* e) override;

 private:
  int64_t HandleMessage(uint32_t msg, int64_t wParam, int64_t lParam);
  void BuildControls();
  void BuildMenus();
  void ApplyColumnSettings();
  void OnUIChanged();
  void ScanEnded(int result);
  void SubscribeRun();
  void OnRunStatus(TTaskState status, TRunningMode mode, const std::string& stateDesc, int32_t percent);
  void OnRunPercent();
  void RepaintPanes();
  void RowsChanged();
  void PostToSelf(uint32_t msg, int64_t wParam = 0, int64_t lParam = 0);
  int64_t TaskNumber() const;
  TFileItem* ChosenItem() const;
  bool ChosenExists() const;
  // Every item of the queue below `folder` (its chain of parents holds it).
  std::vector<TFileItem*> ItemsBelow(const TFileItem* folder) const;
  void ChangeAction(bool toTarget);
  void AfterActionChange();
  // Takes items out of the view and the plan (exclusions).
  void DropItems(const std::vector<TFileItem*>& items);
  bool SaveTaskAndTell();

  TPreviewSwitches FSwitches;
  std::unique_ptr<TTask> FTask;
  std::unique_ptr<TEndpointReader> FEndpoint;
  TControllerWindow FController;
  std::unique_ptr<TfrmQMScan> FScan;
  TPreviewImages FImages;
  TPaneState FState;
  bool FChanging = false;
  bool FPopOnLeft = true;
  bool FFilling = false;
  bool FRunSubscribed = false;
  // A run asked for between the scan's reported end and the end of its dialog: it starts
  // once the plan is shown (the value is the request's "report nothing to run").
  std::optional<bool> FRunAfterScan;
  TDateTime FPreviousTime = 0;
  int FIconCount = 0;

  TPreviewPane* vtLeft = nullptr;
  TPreviewPane* vtRight = nullptr;
  QLabel* lblSourceFileNumber = nullptr;
  QLabel* lblTargetFileNumber = nullptr;
  QToolButton* PngSpeedButton1 = nullptr;
  QWidget* pnlHidden = nullptr;
  QLabel* lblProgress = nullptr;
  QProgressBar* pgScanProgress = nullptr;
  QComboBox* cboView = nullptr;
  QToolButton* btnCloseHidden = nullptr;
  QMenu* pmItem = nullptr;
  QMenu* pmColumn = nullptr;
  QActionGroup* FViewGroup = nullptr;
};
