/*
 * Shows a task's listing and comparison while it runs, and reports how it ended. SetTask hooks the
 * task's status and file-queue notifiers to this dialog's message endpoint. Status changes reach
 * ShowStatus, which writes one or more lines of text per state, and a one-second timer shows the
 * folder being listed. WM_START runs the task. On completion the dialog sets FModalResult and
 * posts a close. closeEvent unhooks the notifiers, hides the dialog and hands the result to
 * FOnEnded, doing so only once.
 */
#include "preview/ScanDialog.h"

#include <QCloseEvent>
#include <QFont>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <mutex>

#include "libs/base/MainThread.h"
#include "libs/base/StrUtils.h"
#include "libs/res/Res.h"
#include "libs/res/ResFormat.h"
#include "libs/task/Task.h"
#include "libs/utils/FormatUtils.h"
#include "platform/WindowMessages.h"
#include "preview/EndpointReader.h"
#include "preview/UIControl.h"

using namespace platform;

namespace {

// Serves as both the object name and the resource section that the window's texts are looked up
// in.
constexpr const char* kForm = "TfrmQMScan";

// A text of this window; the English wording when the language file lacks the key.
QString Text(const char* key, const char* english) {
  const std::string t = ResString(kForm, key);
  return QString::fromStdString(t.empty() ? std::string(english) : t);
}

// Substitutes the arguments for the pattern's %s marks in order, so "Total %s Files, %s Folders,
// %s Bytes" filled with a file count, a folder count and a formatted size gives one line.
QString Fill(const QString& pattern, std::initializer_list<TFormatArg> args) {
  return QString::fromStdString(FormatText(pattern.toStdString(), args));
}

// Unlike Text, this has no English fallback: the wording comes only from the resources.
QString ErrorText(const char* key) { return ResQ(key); }

// Gives the resource key of each error state that ShowStatus reports by its own text. Any other
// state yields an empty name, and ShowStatus never passes one.
const char* ErrorStateName(TErrorState s) {
  switch (s) {
    case esSettingErrorEmptyFolder: return "esSettingErrorEmptyFolder";
    case esSettingErrorNoIndividualFiles: return "esSettingErrorNoIndividualFiles";
    case esSettingErrorNoIndividualSourceNotExist: return "esSettingErrorNoIndividualSourceNotExist";
    case esSourceFolderNotExists: return "esSourceFolderNotExists";
    case esTargetFolderNotExists: return "esTargetFolderNotExists";
    case esSourceDriveNotAvailable: return "esSourceDriveNotAvailable";
    case esTargetDriveNotAvailable: return "esTargetDriveNotAvailable";
    default: return "";
  }
}

// Uses a fixed caption when the resources give an empty "MsgCaption". The box is modal and returns
// once it is answered.
void DefaultWarning(QWidget* owner, const QString& text) {
  QMessageBox box(QMessageBox::Warning, ResQ("MsgCaption").isEmpty() ? "Quillmere" : ResQ("MsgCaption"), text,
                  QMessageBox::Ok, owner);
  box.exec();
}

}  // namespace

// A replaceable hook, so tests can answer the warning without a person.
std::function<void(QWidget*, const QString&)> TfrmQMScan::ShowWarning = DefaultWarning;

// The flags keep a title but no close button, so the user ends the dialog only through Cancel,
// Escape or a posted close.
TfrmQMScan::TfrmQMScan(QWidget* owner) : QDialog(owner) {
  setObjectName(kForm);
  setWindowTitle("Comparing source and target folder(s)");
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setFixedSize(457, 160);
  auto* srcCaption = new QLabel("Files and sub-folders in Source Folder(s):", this);
  srcCaption->setObjectName("lblSourceCaption");
  srcCaption->setGeometry(16, 10, 260, 16);
  auto* tgtCaption = new QLabel("Files and sub-folders in Target Folder(s):", this);
  tgtCaption->setObjectName("lblTargetCaption");
  tgtCaption->setGeometry(16, 30, 260, 16);
  QFont bold = font();
  bold.setBold(true);
  lblSourceFolderInfo = new QLabel("0", this);
  lblSourceFolderInfo->setObjectName("lblSourceFolderInfo");
  lblSourceFolderInfo->setFont(bold);
  lblSourceFolderInfo->setGeometry(280, 10, 160, 16);
  lblTargetFolderInfo = new QLabel("0", this);
  lblTargetFolderInfo->setObjectName("lblTargetFolderInfo");
  lblTargetFolderInfo->setFont(bold);
  lblTargetFolderInfo->setGeometry(280, 30, 160, 16);
  pgScan = new QProgressBar(this);
  pgScan->setObjectName("pgScan");
  pgScan->setGeometry(16, 52, 425, 12);
  pgScan->setTextVisible(false);
  pgScan->hide();
  lblDirListing = new QLabel("...", this);
  lblDirListing->setObjectName("lblDirListing");
  lblDirListing->setGeometry(8, 68, 440, 49);
  lblDirListing->setWordWrap(true);
  lblDirListing->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lblDirListing->setStyleSheet("color: #0000ff;");
  lblDirListing->setTextFormat(Qt::PlainText);
  btnStop = new QPushButton("Cancel", this);
  btnStop->setObjectName("btnStop");
  // Centres the button in the 457-pixel width: (457 - 209) / 2 = 124.
  btnStop->setGeometry((457 - 209) / 2, 124, 209, 25);
  connect(btnStop, &QPushButton::clicked, this, [this] { Cancel(); });
  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  // Runs only from tsScanSourceBegin to tsBuildFileListBegin; each tick refreshes the counters and
  // the folder being listed.
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, [this] { TimerTick(); });
  // Every message sent to Handle() goes to HandleMessage; this endpoint is the target SetTask
  // registers with the task.
  FEndpoint = std::make_unique<TEndpointReader>(
      [this](const TEndpointMessage& m) { return HandleMessage(m.Msg, m.WParam, m.LParam); });
  TUIControl::GetInstance()->Load(this);
  // ShowStatus posts WM_SCAN_PROGRESS to whatever handle this holds, starting from 0.
  FProgressNotify.SetHandle(0);
}

TfrmQMScan::~TfrmQMScan() {
  // The task may outlive the dialog: nothing of it may call back into a freed window.
  if (FTask) {
    FTask->Notifier.ClearAll();
    FTask->FileQueue().Notifier.ClearAll();
  }
}

TEndpointHandle TfrmQMScan::Handle() const { return FEndpoint->Handle(); }

// A null task only clears the pointer. A real task gets a status callback and a file-queue
// message, both aimed at this dialog.
void TfrmQMScan::SetTask(TTask* task) {
  FTask = task;
  if (!task) return;
  const TEndpointHandle me = Handle();
  task->Notifier.Add("OnTaskStatusChanged").Add([this, me](void*) {
    // On the window's own thread a send to itself could never be answered: handle it now.
    if (MainThread::IsMainThread())
      ShowStatus();
    else
      SendMessageTimeout(me, WM_SCAN_STATUS, 0, 0, TNotifierItem::SendTimeoutMs);
  });
  // The file queue's scan notices arrive as WM_SCAN_QUEUE, which HandleMessage reads as position
  // in wParam and total in lParam.
  task->FileQueue().Notifier.Add(TNotifier::ScanFileQueueKey).Add(me, WM_SCAN_QUEUE);
}

int64_t TfrmQMScan::HandleMessage(uint32_t msg, int64_t wParam, int64_t lParam) {
  switch (msg) {
    case WM_START:
      if (FTask && !FEnded) FTask->Run();  // a dialog already cancelled starts nothing
      return 1;
    case WM_SCAN_STATUS: ShowStatus(); return 1;
    case WM_SCAN_QUEUE:
      // The bar's range is the total cut to 0..INT32_MAX, and the position is kept within the
      // total. For example, wParam 120 with lParam 100 shows a full bar at 100.
      pgScan->setMaximum(int(std::clamp<int64_t>(lParam, 0, INT32_MAX)));
      pgScan->setValue(int(std::clamp<int64_t>(wParam, 0, lParam)));
      return 1;
    default: return 0;
  }
}

void TfrmQMScan::SetText(const QString& text) {
  lblDirListing->setText(text);
  // Painted now (with the counters and the bar), so each text is seen before the next one
  // replaces it.
  if (isVisible()) repaint();
}

// Each side's figure counts files and folders together, so 40 files and 5 folders show as 45.
void TfrmQMScan::UpdateCounters() {
  if (!FTask) return;
  const TTaskInfo& i = FTask->Info;
  lblSourceFolderInfo->setText(QString::number(i.SourceInfo.FileNumberBeforeSync + i.SourceInfo.DirectoryNumberBeforeSync));
  lblTargetFolderInfo->setText(QString::number(i.TargetInfo.FileNumberBeforeSync + i.TargetInfo.DirectoryNumberBeforeSync));
}

// Only tries the lock so that the timer never waits on a worker that holds it. When the lock is
// busy it returns an empty text, and the caller then keeps the old line.
QString TfrmQMScan::ListingFolder() const {
  std::unique_lock<std::recursive_mutex> lock(FTask->StatusLock(), std::try_to_lock);
  if (!lock.owns_lock()) return QString();
  return QString::fromStdString(FTask->DirIsListing());
}

void TfrmQMScan::TimerTick() {
  UpdateCounters();
  if (!FTask) return;
  const QString folder = ListingFolder();
  if (!folder.isEmpty()) SetText(folder);
}

// Shows the box from the event loop once the current status handling has returned, then posts the
// close if asked.
void TfrmQMScan::WarnLater(const QString& text, bool thenClose) {
  QTimer::singleShot(0, this, [this, text, thenClose] {
    QString full = text;
    if (full.contains("%DIR%")) {
      // The folder is read now that the status change that set it is over.
      std::lock_guard<std::recursive_mutex> lock(FTask->StatusLock());
      full.replace("%DIR%", QString::fromStdString(FTask->DirIsListing()));
    }
    if (ShowWarning) ShowWarning(this, full);
    if (thenClose) PostClose();
  });
}

// Several states write two or three lines in a row. SetText paints each one at once, so the last
// line stays and the earlier ones flash by.
void TfrmQMScan::ShowStatus() {
  if (!FTask) return;
  const TTaskState status = FTask->TaskStatus();
  const TTaskInfo& info = FTask->Info;
  switch (status) {
    case tsCheckConfigurationBegin: SetText(Text("CheckingConfig", "Checking the task settings...")); break;
    case tsCheckConfigurationEnd: {
      const TErrorState e = FTask->ErrorState;
      switch (e) {
        case esSettingErrorEmptyFolder:
        case esSettingErrorNoIndividualFiles:
        case esSettingErrorNoIndividualSourceNotExist: SetText(ErrorText(ErrorStateName(e))); break;
        case esSourceFolderNotExists:
        case esTargetFolderNotExists:
        case esSourceDriveNotAvailable:
        case esTargetDriveNotAvailable:
          // "%DIR%" is left in the text and replaced with the folder being listed when WarnLater
          // shows the box.
          WarnLater(ErrorText(ErrorStateName(e)) + "\r\n%DIR%", true);
          break;
        case esNetfolderUnavailable: WarnLater(ErrorText("esNetfolderUnavailable"), true); break;
        default: break;
      }
      break;
    }
    case tsScanSourceBegin:
      Timer1->start();
      SetText(Text("ScanSrc", "Scanning the source folder(s)..."));
      break;
    case tsScanSourceEnd:
      UpdateCounters();
      SetText(Fill(Text("SourceTotal", "Total %s Files, %s Folders, %s Bytes in source folder(s)"),
                   {std::to_string(info.SourceInfo.FileNumberBeforeSync.load()),
                    std::to_string(info.SourceInfo.DirectoryNumberBeforeSync.load()),
                    FormatThousands(info.SourceInfo.TotalSizeBeforeSync)}));
      break;
    case tsScanTargetBegin: SetText(Text("ScanTarget", "Scan Target Folder(s)...")); break;
    case tsScanTargetEnd: {
      UpdateCounters();
      SetText(Fill(Text("TargetTotal", "Total %s Files, %s Folders, %s Bytes in target folder(s)"),
                   {std::to_string(info.TargetInfo.FileNumberBeforeSync.load()),
                    std::to_string(info.TargetInfo.DirectoryNumberBeforeSync.load()),
                    FormatThousands(info.TargetInfo.TotalSizeBeforeSync)}));
      SetText(Text("FilterNote", "NOTE: The filters applied, so the task folder information may differ from the property in Explorer"));
      const TSyncMethodValue m = FTask->SyncMethod.Value;
      // Adds a note when a method that deletes in the target sees no source files but some target
      // files.
      if ((m == SMV_UPDATE_DELETE_TARGET || m == SMV_EXACT_COPY) && info.SourceInfo.FileNumberBeforeSync == 0 &&
          info.TargetInfo.FileNumberBeforeSync > 0)
        SetText(ResQ("EmptySource"));
      break;
    }
    case tsScanIndividualBegin: SetText(Text("IndividualBegin", "Processing Individual File(s) ...")); break;
    case tsScanIndividualEnd: SetText(Text("IndividualEnd", "Processing Individual File(s) ... Done!")); break;
    case tsBuildFileListBegin: {
      // From here on progress comes from WM_SCAN_QUEUE on the bar, no longer from the timer's
      // folder text.
      Timer1->stop();
      pgScan->show();
      QString t = Text("BuildListBegin", "Comparing source and target");
      if (FTask->ComparisonRule == crFileCRC) t += Text("UsingCRC", " (using CRC)");
      SetText(t);
      break;
    }
    case tsBuildFileListEnd:
      SetText(Text("BuildListEnd", "Comparison completed"));
      // The opposite case for two-way sync: deletions are planned while the target has no files
      // and the source has some.
      if (FTask->SyncMethod.Value == SMV_BI_SYNCHRONIZE && FTask->FileQueue().ToBeDeleted() &&
          info.TargetInfo.FileNumberBeforeSync == 0 && info.SourceInfo.FileNumberBeforeSync > 0)
        SetText(ResQ("EmptyTarget"));
      SetText(Fill(Text("PlanTotal", "Total %s files, %s folders need to be synchronized, %s conflict files"),
                   {std::to_string(info.FilesNeedToBeSynced.load()), std::to_string(info.FoldersNeedToBeSynced.load()),
                    std::to_string(info.Conflicted.load())}));
      UpdateCounters();
      break;
    case tsSortFileQueueBegin: SetText(Text("SortQueueBegin", "Ordering the items to synchronize...")); break;
    case tsSortFileQueueEnd:
      SetText(Text("SortQueueEnd", "Items ordered"));
      SetText(Text("StartSync", "Starting the synchronization..."));
      break;
    case tsStarted: btnStop->setEnabled(true); break;
    case tsCompleted:
      Completion();
      // The run is over: its events have nobody to reach here any more.
      FTask->Notifier.ClearAll();
      break;
    case tsLoginNetworkBegin: SetText(Text("LoginNet", "Logging in to ") + ListingFolder()); break;
    default: break;
  }
  // Posted for every status, including those that set no text. The task ID is read as a number,
  // and 0 is used when it is not one.
  FProgressNotify.Post(WM_SCAN_PROGRESS, StrToInt64Def(FTask->ID(), 0), int64_t(status));
}

// A cancelled run closes with mrCancel. A run without error closes with mrOk, and if 0 files and 0
// folders need syncing it shows the "NO" wording. Other errors leave the dialog open with their
// text and keep FModalResult as it was. Only a listing error also closes, after its warning.
void TfrmQMScan::Completion() {
  if (FTask->Breaked()) {
    SetText(Text("TaskCancelled", "* Task cancelled by the user"));
    FModalResult = mrCancel;
    PostClose();
    return;
  }
  const TErrorState e = FTask->ErrorState;
  if (e == esNone || e == esNoError) {
    const TTaskInfo& info = FTask->Info;
    SetText(info.FilesNeedToBeSynced + info.FoldersNeedToBeSynced != 0
                ? Text("PreviewCompleted", "* Task previewing completed!")
                : Text("PreviewNothing", "* Task previewing completed, *NO* file / folder need to be synchronized"));
    FModalResult = mrOk;
    PostClose();
    return;
  }
  switch (e) {
    case esFilesFailed: SetText("* " + ResQ("esFilesFailed")); break;
    case esPreviewFailed:
      SetText(Text("PreviewFailed",
                   "* Task preview failed, Quillmere cannot get attributes of some files. They may not exist or "
                   "locked exclusivly by other program"));
      break;
    case esListingError:
      SetText("* " + ResQ("esListingError"));
      WarnLater(ResQ("esListingError") + "\r\n%DIR%", true);
      break;
    default: SetText(Text("TaskFailed", "* Task Failed!")); break;
  }
}

// Queued so that the close runs after the current handler or message box has returned, not inside
// it.
void TfrmQMScan::PostClose() {
  QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
}

// Without a task the dialog closes at once. Otherwise the task is stopped, and the dialog closes
// here only if the run had already completed; if not, it waits for the task to report its end.
void TfrmQMScan::Cancel() {
  if (!FTask) {
    close();
    return;
  }
  // Read before Stop, which moves the status on to tsStopping even after the end.
  const bool completed = FTask->TaskStatus() == tsCompleted || FTask->States.Contains(tsCompleted);
  FTask->Stop();
  if (completed) close();
}

// Routes Escape through Cancel, so the task is stopped rather than the dialog being dismissed
// directly.
void TfrmQMScan::reject() { Cancel(); }

// FEnded makes the ending run once, even though Cancel, PostClose and WarnLater can each ask for a
// close.
void TfrmQMScan::closeEvent(QCloseEvent* e) {
  e->ignore();  // never destroyed by closing: the creator reads the result and frees it
  if (FEnded) return;
  FEnded = true;
  Timer1->stop();
  if (FTask) {
    FTask->Notifier.ClearAll();
    FTask->FileQueue().Notifier.ClearAll();
  }
  hide();
  if (FOnEnded) FOnEnded(FModalResult);
}
