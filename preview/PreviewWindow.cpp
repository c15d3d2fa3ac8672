/*
 * Runs the preview window: two TPreviewPane widgets share one TPaneState and are kept in step
 * through scroll-bar and column-width connections. Messages reach HandleMessage through
 * TEndpointReader. WM_START loads the task and opens the scan dialog; its end is queued to
 * ScanEnded, which posts WM_INSERT_ITEMS so that Fill builds the tree from the file queue.
 * WM_RUN_PREVIEW runs the plan and subscribes to task and queue notifiers that repaint the panes
 * and report progress to the controller. FChanging stops the mirrored connections from echoing
 * each other, and OnSettled is called whenever a start, fill or run comes to rest.
 */
#include "preview/PreviewWindow.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <utility>

#include "libs/base/MainThread.h"
#include "libs/base/StrUtils.h"
#include "libs/config/Config.h"
#include "libs/config/ParamParser.h"
#include "libs/res/Res.h"
#include "libs/res/ResFormat.h"
#include "libs/task/Task.h"
#include "libs/utils/FolderDisplay.h"
#include "platform/WindowMessages.h"
#include "preview/EndpointReader.h"
#include "preview/HandleSwitch.h"
#include "preview/ScanDialog.h"
#include "preview/UIControl.h"

using namespace platform;

namespace {

// The window's object name, which is also the resource section read by ResQ and ResString.
constexpr const char* kForm = "TfrmPreview";
// Height of the strip under the panes that holds the two summary labels.
constexpr int kStatusHeight = 20;
// Horizontal offset of the target summary label from the right pane's left edge.
constexpr int kSpacer = 50;

void DefaultWarning(QWidget* owner, const QString& text) {
  QMessageBox::warning(owner, "Quillmere", text, QMessageBox::Ok);
}
void DefaultInformation(QWidget* owner, const QString& text) {
  QMessageBox::information(owner, "Quillmere", text, QMessageBox::Ok);
}

}  // namespace

// Reassignable hooks. Start and RunPreview test them for null before calling, so clearing one
// suppresses that message.
std::function<void(QWidget*, const QString&)> TfrmPreview::ShowWarning = DefaultWarning;
std::function<void(QWidget*, const QString&)> TfrmPreview::ShowInformation = DefaultInformation;

// HasParams is true whenever any argument follows the first one.
TPreviewSwitches ReadPreviewSwitches(const std::vector<std::string>& args) {
  TParamParser parser;
  parser.Parse(CommandLineText(args));
  TPreviewSwitches s;
  s.ID = parser.GetString("id");
  s.AppHandle = HandleSwitch(parser, "apphandle");
  s.PanelHandle = HandleSwitch(parser, "PanelHandle");
  s.HasParams = args.size() > 1;
  return s;
}

// The order of setup matters. The panes must exist before ApplyColumnSettings and the index change
// on cboView. WM_START is only posted, so the first scan begins after construction and after the
// controller has been sent this window's handle.
TfrmPreview::TfrmPreview(const TPreviewSwitches& switches, QWidget* parent)
    : QWidget(parent), FSwitches(switches), FController(switches.AppHandle) {
  setObjectName(kForm);
  setWindowTitle("Brindle");
  resize(850, 502);
  // Embedded into the controller's panel: no frame, all of the panel.
  if (switches.PanelHandle && EndpointExists(switches.PanelHandle))
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
  FEndpoint = std::make_unique<TEndpointReader>(
      [this](const TEndpointMessage& m) { return HandleMessage(m.Msg, m.WParam, m.LParam); });
  BuildControls();
  BuildMenus();
  TUIControl::GetInstance()->Load(this, [this](QWidget*) { OnUIChanged(); });
  FPreviousTime = Now();
  FIconCount = FImages.Count();
  ApplyColumnSettings();
  vtRight->SetColumnText(3, vtRight->ColumnText(3) + "        ");
  FController.Send(WM_PREVIEW_CREATED, TaskNumber(), Handle());
  cboView->setCurrentIndex(int(TConfig::GetInstance()->ViewType));
  PostToSelf(WM_START);
}

// The scan's end callback is cleared before the dialog is freed, so no ScanEnded reaches a dying
// window. The tree is cleared again before the task, which owns the items, is freed. Then the
// widths of the right header's five sections are saved.
TfrmPreview::~TfrmPreview() {
  Clear();
  if (FScan) {
    FScan->SetOnEnded({});
    FScan.reset();
  }
  if (FTask) FTask->Reset(rtPreview);  // a run still going stops and completes first
  FState.Tree.Clear();
  FTask.reset();
  TConfig* config = TConfig::GetInstance();
  for (int i = 0; i < 5; ++i)
    config->WriteInteger("Location", "TargetColumn" + std::to_string(i), vtRight->Header()->sectionSize(i));
}

TEndpointHandle TfrmPreview::Handle() const { return FEndpoint->Handle(); }

// An ID that is not a number gives 0.
int64_t TfrmPreview::TaskNumber() const { return StrToInt64Def(FSwitches.ID, 0); }

// Queued through the endpoint, so the message is handled later by HandleMessage, never within the
// caller.
void TfrmPreview::PostToSelf(uint32_t msg, int64_t wParam, int64_t lParam) {
  PostMessage(Handle(), msg, wParam, lParam);
}

// Finds a menu action by the object name given in BuildMenus, or null.
QAction* TfrmPreview::Command(const char* name) const { return findChild<QAction*>(name); }

void TfrmPreview::BuildControls() {
  // Both panes get the same callbacks. SetChosenPane records which pane acted before the open or
  // exclude command runs.
  auto makePane = [this](TPaneSide side) {
    auto* pane = new TPreviewPane(side, FState, FImages, this);
    pane->View = TConfig::GetInstance()->ViewType;
    pane->OnItemMenu = [this](TPreviewPane* p, QPoint pos) { PopupItemMenu(p, pos); };
    pane->OnColumnMenu = [this](TPreviewPane*, QPoint pos) { PopupColumnMenu(pos); };
    pane->OnHeaderClicked = [this](TPreviewPane* p, int col) { Sort(p, col); };
    pane->OnOpen = [this](TPreviewPane* p) {
      SetChosenPane(p == vtLeft);
      OpenItem();
    };
    pane->OnExclude = [this](TPreviewPane* p) {
      SetChosenPane(p == vtLeft);
      if (FTask && !FTask->IsRunning()) ExcludeSelectedItems();
    };
    pane->OnActivity = [this] { NotifyActivity(); };
    pane->OnSelectionChanged = [this] { RowsChanged(); };
    pane->OnRefresh = [this](TPreviewPane*) { PostToSelf(WM_START); };
    return pane;
  };
  vtLeft = makePane(TPaneSide::Left);
  vtRight = makePane(TPaneSide::Right);
  // One scroll position for both panes; the left pane has no scroll bar of its own.
  connect(vtRight->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
    if (FChanging) return;
    FChanging = true;
    vtLeft->verticalScrollBar()->setValue(v);
    FChanging = false;
  });
  connect(vtLeft->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
    if (FChanging) return;
    FChanging = true;
    vtRight->verticalScrollBar()->setValue(v);
    FChanging = false;
  });
  // Column widths: left c and right c + 1 are partners.
  connect(vtLeft->Header(), &QHeaderView::sectionResized, this, [this](int c, int, int w) {
    if (FChanging || c + 1 >= vtRight->Header()->count()) return;
    FChanging = true;
    vtRight->Header()->resizeSection(c + 1, w);
    FChanging = false;
  });
  connect(vtRight->Header(), &QHeaderView::sectionResized, this, [this](int c, int, int w) {
    if (FChanging || c < 1 || c - 1 >= vtLeft->Header()->count()) return;
    FChanging = true;
    vtLeft->Header()->resizeSection(c - 1, w);
    FChanging = false;
  });
  lblSourceFileNumber = new QLabel("   0 Files, 0 Folders", this);
  lblSourceFileNumber->setObjectName("lblSourceFileNumber");
  lblSourceFileNumber->setAlignment(Qt::AlignCenter);
  lblTargetFileNumber = new QLabel("   0 Files, 0 Folders", this);
  lblTargetFileNumber->setObjectName("lblTargetFileNumber");
  lblTargetFileNumber->setAlignment(Qt::AlignCenter);
  PngSpeedButton1 = new QToolButton(this);
  PngSpeedButton1->setObjectName("PngSpeedButton1");
  PngSpeedButton1->setAutoRaise(true);
  PngSpeedButton1->setIcon(FImages.CloseIcon());
  PngSpeedButton1->setToolTip("Close");
  connect(PngSpeedButton1, &QToolButton::clicked, this, [this] { CloseCommand(); });
  // Kept current for the controller's sake, never shown.
  pnlHidden = new QWidget(this);
  pnlHidden->setObjectName("pnlHidden");
  pnlHidden->hide();
  lblProgress = new QLabel(pnlHidden);
  lblProgress->setObjectName("lblProgress");
  pgScanProgress = new QProgressBar(pnlHidden);
  pgScanProgress->setObjectName("pgScanProgress");
  cboView = new QComboBox(pnlHidden);
  cboView->setObjectName("cboView");
  // The index of each entry is taken as a TViewType value, both here and in WM_VIEW_TYPE.
  cboView->addItems({"View All", "Only Difference", "Files need to be synchronized"});
  btnCloseHidden = new QToolButton(pnlHidden);
  btnCloseHidden->setObjectName("btnCloseHidden");
  setFocusProxy(vtLeft);
}

void TfrmPreview::BuildMenus() {
  pmItem = new QMenu(this);
  pmItem->setObjectName("pmItem");
  // Each action is owned by the window and named, so Command can find it later. An image of -1
  // means no icon.
  auto add = [this](QMenu* menu, const char* name, const char* text, int image, std::function<void()> fn) {
    auto* a = new QAction(text, this);
    a->setObjectName(name);
    if (image >= 0) a->setIcon(FImages.Icon(image));
    connect(a, &QAction::triggered, this, [fn = std::move(fn)] { fn(); });
    menu->addAction(a);
    return a;
  };
  add(pmItem, "btnRefresh", "Refresh", -1, [this] { Refresh(); });
  QAction* open = add(pmItem, "popOpen", "Open", -1, [this] { OpenItem(); });
  open->setShortcut(Qt::Key_Return);
  open->setEnabled(false);
  add(pmItem, "popOpenFolder", "Open Folder", -1, [this] { OpenFolder(); });
  pmItem->addSeparator();
  add(pmItem, "btnCopyToTarget", "Copy to Target", piToTarget, [this] { CopyToTarget(); });
  add(pmItem, "btnCopyToSource", "Copy to Source", piToSource, [this] { CopyToSource(); });
  add(pmItem, "btnSkip", "Skip", piSkip, [this] { SkipItem(); });
  pmItem->addSeparator();
  add(pmItem, "popSelectedItems", "Exclude Selected Item(s)", -1, [this] { ExcludeSelectedItems(); });
  add(pmItem, "popSelectedItemType", "Exclude files with selected extension(s)", -1,
      [this] { ExcludeSelectedExtensions(); });
  pmItem->addSeparator();
  FViewGroup = new QActionGroup(this);
  FViewGroup->setExclusive(true);
  const std::pair<const char*, const char*> views[] = {
      {"btnViewAll", "View All Items"}, {"btnViewDiff", "Only Differences"}, {"btnViewTobeSynced", "Items need to be synchronized"}};
  // The index v becomes the TViewType, so the entries must follow the enum's order.
  for (int v = 0; v < 3; ++v) {
    QAction* a = add(pmItem, views[v].first, views[v].second, -1, [this, v] { ViewCommand(TViewType(v)); });
    a->setCheckable(true);
    FViewGroup->addAction(a);
  }
  pmItem->addSeparator();
  add(pmItem, "mnuProperty", "Properties", -1, [this] { ShowProperties(); });
  add(pmItem, "btnClose", "Close", -1, [this] { CloseCommand(); });

  pmColumn = new QMenu(this);
  pmColumn->setObjectName("pmColumn");
  // These checkable actions read their own checked state, already toggled, when they fire.
  add(pmColumn, "mnuSize", "Size", -1, [this] { SetShowSizeColumn(Command("mnuSize")->isChecked()); })->setCheckable(true);
  add(pmColumn, "mnuTimestamp", "Timestamp", -1, [this] { SetShowTimeColumn(Command("mnuTimestamp")->isChecked()); })
      ->setCheckable(true);
  pmColumn->addSeparator();
  add(pmColumn, "mnuShowSizeinBytes", "Show Size in Bytes", -1,
      [this] { SetShowInByte(Command("mnuShowSizeinBytes")->isChecked()); })
      ->setCheckable(true);
}

// The column pairing is the same as in BuildControls: left 1 and 2 (size, time) match right 2 and
// 3.
void TfrmPreview::ApplyColumnSettings() {
  const TConfig* c = TConfig::GetInstance();
  vtLeft->Header()->setSectionHidden(1, !c->ShowSizeColumn);
  vtRight->Header()->setSectionHidden(2, !c->ShowSizeColumn);
  vtLeft->Header()->setSectionHidden(2, !c->ShowTimeColumn);
  vtRight->Header()->setSectionHidden(3, !c->ShowTimeColumn);
  vtLeft->ShowInByte = vtRight->ShowInByte = c->ShowInByte;
  DoLayout();
}

void TfrmPreview::OnUIChanged() { UpdateViewSummary(); }

void TfrmPreview::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  DoLayout();
}

// Layout can run before the panes exist, hence the guard. The left pane gets half of what is left
// after the scroll bar, the right action column and right column 4 if shown, with a minimum of 60.
// Example: w = 850, scroll bar 17, action column 24, column 4 hidden gives 404. Left column 0 then
// fills the left viewport minus the visible size and time columns.
void TfrmPreview::DoLayout() {
  if (!vtLeft) return;
  const int w = width(), h = height();
  const int paneHeight = std::max(0, h - kStatusHeight);
  QHeaderView* lh = vtLeft->Header();
  QHeaderView* rh = vtRight->Header();
  const int scroll = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  const int right4 = rh->isSectionHidden(4) ? 0 : rh->sectionSize(4);
  const int leftWidth = std::max(60, (w - scroll - rh->sectionSize(0) - right4) / 2);
  vtLeft->setGeometry(0, 0, leftWidth, paneHeight);
  vtRight->setGeometry(leftWidth, 0, std::max(0, w - leftWidth), paneHeight);
  const int c1 = lh->isSectionHidden(1) ? 0 : lh->sectionSize(1);
  const int c2 = lh->isSectionHidden(2) ? 0 : lh->sectionSize(2);
  lh->resizeSection(0, std::max(40, vtLeft->viewport()->width() - c1 - c2));
  lblSourceFileNumber->setGeometry(0, paneHeight, leftWidth, kStatusHeight);
  lblTargetFileNumber->setGeometry(leftWidth + kSpacer, paneHeight, std::max(0, w - leftWidth - kSpacer), kStatusHeight);
  // Pinned to the top-right corner and raised above the panes.
  PngSpeedButton1->setGeometry(w - 23, 1, 23, 22);
  PngSpeedButton1->raise();
}

// Returns 1 for a handled message and 0 for one that is not handled. Only the low byte of wParam
// carries the view.
int64_t TfrmPreview::HandleMessage(uint32_t msg, int64_t wParam, int64_t) {
  switch (msg) {
    case WM_START: Start(); return 1;
    case WM_INSERT_ITEMS: Fill(); return 1;
    case WM_HIDE_POPUPS: HidePopups(); return 1;
    case WM_RUN_PREVIEW: RunPreview(wParam == 1); return 1;
    case WM_STOP_OR_CLOSE: StopOrClose(); return 1;
    case WM_VIEW_TYPE: {
      const int v = int(wParam & 0xFF);
      if (v > vtToBeSynced) return 0;  // not a view: nothing changes
      TConfig::GetInstance()->ViewType = TViewType(v);
      cboView->setCurrentIndex(v);
      SetViewType(TViewType(v));
      return 1;
    }
    case WM_RELOAD_SETTINGS: ReloadSettings(); return 1;
    default: return 0;
  }
}

void TfrmPreview::HidePopups() {
  pmItem->hide();
  pmColumn->hide();
}

// Any press or activation here tells the controller to hide its popups.
void TfrmPreview::NotifyActivity() { FController.Send(WM_HIDE_POPUPS, 0, 0); }

bool TfrmPreview::event(QEvent* e) {
  if (e->type() == QEvent::WindowActivate || e->type() == QEvent::MouseButtonPress) NotifyActivity();
  return QWidget::event(e);
}

// Reloads configuration, resources and UI settings, then reapplies the columns. The rows are not
// rebuilt here.
void TfrmPreview::ReloadSettings() {
  TConfig::GetInstance()->Load();
  TRes::GetInstance()->RefreshResource("");
  TUIControl::GetInstance()->Load(this, [this](QWidget*) { OnUIChanged(); });
  ApplyColumnSettings();
  RepaintPanes();
}

// ---- Start and the scan ----

void TfrmPreview::Start() {
  // A start while the task runs (also the scan of an earlier start) is dropped.
  if (FScan || FFilling || (FTask && FTask->IsRunning())) return;
  // Right column 4 stays hidden until RunPreview shows it for a run.
  vtRight->Header()->setSectionHidden(4, true);
  DoLayout();
  TConfig::GetInstance()->TaskErrorOccurs = 0;
  // The task is created once and reused by later starts.
  if (!FTask) {
    FTask = std::make_unique<TTask>();
    FTask->SetID(FSwitches.ID);
  }
  // The tree must drop its item pointers before Load, which may replace the queue's items.
  Clear();
  // When loading fails, a warning is shown (resource text or a fixed fallback) and the window
  // settles without a scan.
  if (!FTask->Load()) {
    const QString text = ResQ(kForm, "InvalidTask");
    if (ShowWarning) ShowWarning(this, text.isEmpty() ? QString("Task id is invalid") : text);
    if (OnSettled) OnSettled();
    return;
  }
  FRunSubscribed = false;
  FTask->Reset(rtPreview);
  FScan = std::make_unique<TfrmQMScan>(this);
  FScan->SetTask(FTask.get());
  // The controller receives scan progress only when the window was started with parameters.
  if (FSwitches.HasParams) FScan->SetProgressNotifyHandle(FController.Handle());
  FScan->SetOnEnded([this](TModalResult r) {
    // The dialog is freed once its own handler has returned.
    QMetaObject::invokeMethod(this, [this, r] { ScanEnded(r); }, Qt::QueuedConnection);
  });
  FScan->show();
  // The scan begins on a message posted to the dialog's own handle, after it is shown.
  PostMessage(FScan->Handle(), WM_START, 0, 0);
}

// FScan is reset first, so Start and RunPreview no longer see a scan in progress. A run requested
// during the scan is taken exactly once. If the scan does not end with mrOk, the controller is
// told the preview closed.
void TfrmPreview::ScanEnded(int result) {
  FScan.reset();
  const std::optional<bool> runAfter = std::exchange(FRunAfterScan, std::nullopt);
  if (result == mrOk) {
    InsertItems();
    // Behind the fill on the window's own queue: the run starts on the plan as shown.
    if (runAfter) PostToSelf(WM_RUN_PREVIEW, *runAfter ? 1 : 0);
  } else {
    FController.Post(WM_PREVIEW_CLOSED, TaskNumber(), 0);
    if (OnSettled) OnSettled();
  }
}

// ---- The fill ----

void TfrmPreview::InsertItems() { PostToSelf(WM_INSERT_ITEMS); }

// Row indices stop meaning anything once the tree is cleared, so the focus and the Shift anchor
// reset too.
void TfrmPreview::Clear() {
  FState.Tree.Clear();
  FState.Current = FState.Anchor = -1;
  RowsChanged();
  const QString zero = QString::fromStdString(FormatText(ResString(kForm, "FolderStatistics"), {"0", "0", "0"}));
  lblSourceFileNumber->setText(zero);
  lblTargetFileNumber->setText(zero);
}

// FFilling makes Start ignore requests until the fill finishes.
void TfrmPreview::Fill() {
  if (!FTask) return;
  FFilling = true;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  pgScanProgress->setValue(0);
  pgScanProgress->show();
  FImages.TrimToBuiltIn();
  const TFileItemMap& items = FTask->FileQueue().Items();
  // This must run before Build, because the vtChanged hiding reads ValidChildCount.
  TPreviewTree::RefreshValidChildCount(items);
  const TViewType view = TConfig::GetInstance()->ViewType;
  vtLeft->View = vtRight->View = view;
  vtLeft->NoFileBanner = vtRight->NoFileBanner = false;
  size_t counter = 0;
  FState.Tree.Build(items, view, [this, &counter](TFileItem& item) {
    if (item.IsFile()) item.ImageIndex = int16_t(FImages.FileIconIndex(item));
    // The clock is read once per thousand items: the bar moves at most every 300 ms.
    if (++counter % 1024 == 0 && MilliSecondsBetween(Now(), FPreviousTime) >= 300) {
      // The bar wraps to 0 at its maximum, so it pulses instead of showing a real fraction.
      pgScanProgress->setValue(pgScanProgress->value() >= pgScanProgress->maximum() ? 0 : pgScanProgress->value() + 1);
      FPreviousTime = Now();
    }
  });
  FState.Current = FState.Anchor = -1;
  pgScanProgress->hide();
  const TTaskInfo& info = FTask->Info;
  // The banner appears only in the vtToBeSynced view when the queue has items, the task reports
  // nothing to sync and no row remains.
  const bool nothing = view == vtToBeSynced && !items.empty() && info.FilesNeedToBeSynced == 0 &&
                       info.FoldersNeedToBeSynced == 0 && FState.Tree.RowCount() == 0;
  vtLeft->NoFileBanner = vtRight->NoFileBanner = nothing;
  UpdateViewSummary();
  // Size and time columns fit what they show on screen (all rows would cost a pass over them).
  for (int c : {1, 2}) {
    if (vtLeft->Header()->isSectionHidden(c)) continue;
    int width = vtLeft->Header()->sectionSizeHint(c);
    const QFontMetrics fm = vtLeft->fontMetrics();
    // One row more than fits, to cover a row that is partly visible. Widths never drop below 40
    // for size or 80 for time.
    const size_t rows = std::min<size_t>(FState.Tree.RowCount(), size_t(vtLeft->VisibleRowCount() + 1));
    for (size_t r = 0; r < rows; ++r)
      width = std::max(width, fm.horizontalAdvance(QString::fromStdString(
                                  CellText(*FState.Tree.RowItem(r), TPaneSide::Left, c, view, vtLeft->ShowInByte))) + 8);
    vtLeft->Header()->resizeSection(c, std::max(c == 1 ? 40 : 80, width));
  }
  DoLayout();
  RowsChanged();
  // A new fill always starts at the top, and the scroll connection moves the right pane as well.
  vtLeft->verticalScrollBar()->setValue(0);
  QApplication::restoreOverrideCursor();
  FFilling = false;
  if (OnSettled) OnSettled();
}

void TfrmPreview::RowsChanged() {
  vtLeft->RowsChanged();
  vtRight->RowsChanged();
}

void TfrmPreview::RepaintPanes() {
  vtLeft->viewport()->update();
  vtRight->viewport()->update();
}

// Clearing happens now and the fill is queued, so the panes are empty until WM_INSERT_ITEMS is
// handled.
void TfrmPreview::SetViewType(TViewType view) {
  Clear();
  vtLeft->View = vtRight->View = view;
  InsertItems();
}

// Shows the tree's own counts. UpdateSyncSummary shows instead the task's after-sync projection,
// refreshed after each completed file in a run.
void TfrmPreview::UpdateViewSummary() {
  const bool bytes = TConfig::GetInstance()->ShowInByte;
  const TViewSummary& l = FState.Tree.LeftSummary;
  const TViewSummary& r = FState.Tree.RightSummary;
  lblSourceFileNumber->setText(QString::fromStdString(SummaryText(l.FileNumber, l.DirNumber, l.TotalSize, bytes)));
  lblTargetFileNumber->setText(QString::fromStdString(SummaryText(r.FileNumber, r.DirNumber, r.TotalSize, bytes)));
}

void TfrmPreview::UpdateSyncSummary() {
  if (!FTask) return;
  const bool bytes = TConfig::GetInstance()->ShowInByte;
  const TFolderInfo& s = FTask->Info.SourceInfo;
  const TFolderInfo& t = FTask->Info.TargetInfo;
  lblSourceFileNumber->setText(QString::fromStdString(
      SummaryText(s.FileNumberAfterSync(), s.DirectoryNumberAfterSync(), s.TotalSizeAfterSync(), bytes)));
  lblTargetFileNumber->setText(QString::fromStdString(
      SummaryText(t.FileNumberAfterSync(), t.DirectoryNumberAfterSync(), t.TotalSizeAfterSync(), bytes)));
}

// The first click on a column sorts descending, and a second click on the same column while it is
// descending sorts ascending. A right-pane column c means left column c - 1. Example: right column
// 2 is left column 1, the Size key, and right column 0 gives -1, the Action key. Both indicators
// are set under FChanging. The focus is reset because rows move, while selection stays with the
// nodes.
void TfrmPreview::Sort(TPreviewPane* pane, int column) {
  QHeaderView* clicked = pane->Header();
  const bool wasDescending = clicked->sortIndicatorSection() == column && clicked->sortIndicatorOrder() == Qt::DescendingOrder;
  const Qt::SortOrder order = wasDescending ? Qt::AscendingOrder : Qt::DescendingOrder;
  const int leftColumn = pane == vtLeft ? column : column - 1;
  const int rightColumn = leftColumn + 1;
  FChanging = true;
  vtLeft->Header()->setSortIndicator(leftColumn, order);
  vtRight->Header()->setSortIndicator(rightColumn, order);
  FChanging = false;
  FState.Tree.Sort(TPreviewSortKey(std::clamp(leftColumn, -1, 3)), order == Qt::AscendingOrder);
  FState.Current = FState.Anchor = -1;
  RowsChanged();
}

// ---- Running the plan ----

void TfrmPreview::RunPreview(bool reportNothing) {
  // The controller hears of the scan's end before its dialog has taken its result, closed
  // and handed over the plan; a run asked for in between is kept for a successful end.
  if (FScan) {
    // Kept until the scan ends. ScanEnded then queues the run behind the fill.
    FRunAfterScan = reportNothing;
    return;
  }
  if (!FTask || FScan || FTask->IsRunning()) return;
  const TTaskInfo& info = FTask->Info;
  // With nothing to sync, a first run still records an empty snapshot. The user is told only if
  // reportNothing is set.
  if (info.FilesNeedToBeSynced + info.FoldersNeedToBeSynced == 0) {
    if (FTask->IsFirstRun()) {
      FTask->Snapshot().BeginAdd();
      FTask->Snapshot().EndAdd();
    }
    if (reportNothing && ShowInformation)
      ShowInformation(this, "\"" + QString::fromStdString(FTask->Name) + "\": " + ResQ("NoFileToSync"));
    return;
  }
  // Column 4 is shown for the run, and the task is reset to rtPreviewRun before the notifiers are
  // attached and Run starts.
  vtRight->Header()->setSectionHidden(4, false);
  DoLayout();
  FTask->Reset(rtPreviewRun);
  SubscribeRun();
  FTask->Run();
}

void TfrmPreview::SubscribeRun() {
  TTask* task = FTask.get();
  task->Notifier.Add("OnPercentChanged").Add([this](void*) { OnRunPercent(); });
  task->Notifier.Add("OnTaskStatusChanged").Add([this, task](void*) {
    // Possibly the check thread under the status lock: capture and hand over, never wait.
    const TTaskState status = task->TaskStatus();
    const TRunningMode mode = task->RunningMode;
    const std::string desc = FolderDisplayText(task->StateDesc);
    const int32_t percent = task->Percent();
    QMetaObject::invokeMethod(this, [=, this] { OnRunStatus(status, mode, desc, percent); }, Qt::QueuedConnection);
  });
  // Each file that starts is scrolled to the middle of the left pane, and the scroll connection
  // moves the right pane with it.
  task->FileQueue().Notifier.Add("OnFileStart").Add([this](void* sender) {
    const uint32_t node = FState.Tree.FindNode(static_cast<TFileItem*>(sender));
    if (node != TPreviewTree::None) vtLeft->ScrollToRow(FState.Tree.RowOfNode(node), true);
  });
  task->FileQueue().Notifier.Add("OnFileComplete").Add([this](void*) {
    UpdateSyncSummary();
    RepaintPanes();
  });
  FRunSubscribed = true;
}

// During scanning, list building, stopping or executing, the label shows the state description.
// Otherwise it shows the percent plus the time left when known, for example 42% followed by
// LeftTime(). A non-empty ProgressStr overrides both.
void TfrmPreview::OnRunPercent() {
  if (!FTask) return;
  RepaintPanes();
  TTask& t = *FTask;
  std::string text;
  if (t.States.Contains(tsScanSourceBegin) || t.States.Contains(tsScanTargetBegin) ||
      t.States.Contains(tsBuildFileListBegin) || t.States.Contains(tsStopping) || t.States.Contains(tsExecuteJob)) {
    text = t.StateDesc;
  } else {
    text = std::to_string(t.Percent()) + "%";
    if (t.MilliSecondLeft() > 0) text += t.LeftTime();
  }
  if (!t.ProgressStr.empty()) text = t.ProgressStr;
  text = FolderDisplayText(text);
  lblProgress->setText(QString::fromStdString(text));
  pgScanProgress->setValue(t.Percent());
  FController.SendEvent(PercentChangedEvent(t.ID(), text, t.Percent()), Handle());
}

// The view box and the hidden close button are disabled from tsStarted until tsCompleted. The
// controller receives the percent event before the status event.
void TfrmPreview::OnRunStatus(TTaskState status, TRunningMode mode, const std::string& stateDesc, int32_t percent) {
  if (!FTask) return;
  if (status == tsStarted) {
    cboView->setEnabled(false);
    btnCloseHidden->setEnabled(false);
  } else if (status == tsCompleted) {
    cboView->setEnabled(true);
    btnCloseHidden->setEnabled(true);
    lblProgress->clear();
  }
  RepaintPanes();
  FController.SendEvent(PercentChangedEvent(FTask->ID(), stateDesc, percent), Handle());
  FController.SendEvent(TaskStatusChangedEvent(FTask->ID(), int(status), int(mode)), Handle());
  if (status == tsCompleted && OnSettled) OnSettled();
}

// A running task is only asked to stop here, and the window stays open. Otherwise the window
// closes.
void TfrmPreview::StopOrClose() {
  if (FTask && FTask->IsRunning())
    FTask->Stop();
  else
    close();
}

void TfrmPreview::closeEvent(QCloseEvent* e) {
  // A run still going is stopped and completes before the window goes.
  if (FScan) FScan->Cancel();
  if (FTask && FTask->IsRunning()) {
    FTask->Stop();
    FTask->Reset(rtPreview);
  }
  QWidget::closeEvent(e);
}
