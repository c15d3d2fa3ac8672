/*
 * Drives the schedule service through a TServiceControl from a window with four buttons and a
 * state label. A one-second timer calls RefreshState, which asks the control whether the service
 * is installed and running and enables only the buttons that fit. InstallCommand checks for the
 * controlling program, runs the account dialog through the prompts, installs, then chains into
 * StartCommand. UninstallCommand may stop the service first. The install and start steps store
 * their codes in FExitCode for the caller.
 */
#include "servicemanager/MainWindow.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "libs/res/Res.h"
#include "libs/res/ResFormat.h"
#include "platform/Process.h"
#include "platform/ServiceUnit.h"
#include "servicemanager/AccountDialog.h"
#include "servicemanager/ManagerPrompts.h"

namespace {

// The one service name that every query and command in this file uses.
const std::string kName = platform::kScheduleServiceName;

QString Res(const char* key) { return QString::fromStdString(ResString(key)); }

// Creates a push button labelled from a resource key and gives it an object name so it can be
// found by name.
QPushButton* Button(const char* name, const char* key, QWidget* parent) {
  auto* b = new QPushButton(Res(key), parent);
  b->setObjectName(name);
  return b;
}

}  // namespace

// The program path is this executable's folder string with "corvale" appended directly; no
// separator is added here.
TfrmMain::TfrmMain(platform::TServiceControl& control, TManagerPrompts& prompts,
                   std::function<bool()> productRunning, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      FControl(control),
      FPrompts(prompts),
      FProductRunning(std::move(productRunning)),
      FProgramPath(platform::ExecutableFolder() + "corvale") {
  setObjectName("frmMain");
  setWindowTitle(Res("TfrmMain_c"));
  setFixedSize(304, 117);

  btnInstall = Button("btnInstall", "TfrmMain_c_btnInstall", this);
  btnUninstall = Button("btnUninstall", "TfrmMain_c_btnUninstall", this);
  btnStartSrv = Button("btnStartSrv", "TfrmMain_c_btnStartSrv", this);
  btnStopSrv = Button("btnStopSrv", "TfrmMain_c_btnStopSrv", this);
  lblSrvState = new QLabel(this);
  lblSrvState->setObjectName("lblSrvState");
  lblSrvState->setAlignment(Qt::AlignCenter);
  QFont bold = lblSrvState->font();
  bold.setBold(true);
  bold.setPointSize(9);
  lblSrvState->setFont(bold);

  auto* grid = new QGridLayout(this);
  grid->addWidget(btnInstall, 0, 0);
  grid->addWidget(btnUninstall, 0, 1);
  grid->addWidget(btnStartSrv, 1, 0);
  grid->addWidget(btnStopSrv, 1, 1);
  grid->addWidget(lblSrvState, 2, 0, 1, 2);

  connect(btnInstall, &QPushButton::clicked, this, [this] { InstallCommand(); });
  connect(btnUninstall, &QPushButton::clicked, this, [this] { UninstallCommand(); });
  connect(btnStartSrv, &QPushButton::clicked, this, [this] { StartCommand(); });
  connect(btnStopSrv, &QPushButton::clicked, this, [this] { StopCommand(); });
  // Polling every second picks up changes made outside this window, and the direct RefreshState
  // call fills the label before the first tick.
  Timer1 = new QTimer(this);
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, [this] { RefreshState(); });
  Timer1->start();
  RefreshState();
}

void TfrmMain::RefreshState() {
  const bool installed = FControl.ServiceInstalled(kName);
  // ServiceRunning is asked only when the service is installed, so a missing service is never
  // queried for its run state.
  const bool running = installed && FControl.ServiceRunning(kName);
  // Example: installed but stopped picks siServiceStopped, formatted with the service name.
  const char* key = running ? "siServiceRunning" : installed ? "siServiceStopped" : "siServiceNotInstalled";
  lblSrvState->setText(QString::fromStdString(ResFormat(key, {kName})));
  lblSrvState->setStyleSheet(running ? "color: #008000;" : "color: #800000;");
  // Install and uninstall exclude each other, start needs the service installed and stopped, and
  // stop needs it running.
  btnInstall->setEnabled(!installed);
  btnUninstall->setEnabled(installed);
  btnStartSrv->setEnabled(installed && !running);
  btnStopSrv->setEnabled(running);
}

void TfrmMain::PleaseWait() {
  lblSrvState->setText(Res("siServicePleaseWait"));
  // repaint draws the label at once, because the control call that follows blocks the event loop
  // and a queued update would only appear after it.
  lblSrvState->repaint();
}

QString TfrmMain::ErrorText(int code) const { return QString::fromStdString(FControl.ErrorText(code)); }

void TfrmMain::InstallCommand() {
  // An already installed service counts as success, so a repeated /install ends with code 0.
  if (FControl.ServiceInstalled(kName)) {
    FExitCode = 0;
    return;
  }
  // While the controlling program holds its lock, install is refused with a warning and FExitCode
  // keeps its earlier value.
  if (FProductRunning && FProductRunning()) {
    FPrompts.Warning(this, Res("siServiceProductRunning"));
    return;
  }
  // An empty FUsername makes the dialog fall back to the logged-on user's name.
  TfrmAccount dialog(this, FUsername);
  // Cancel leaves FExitCode unchanged.
  if (!FPrompts.ExecAccount(dialog)) return;
  PleaseWait();
  // No password travels: systemd starts a unit as any user without one.
  const int code = FControl.InstallService(FProgramPath, dialog.GetAccount(), std::string());
  FExitCode = code;
  if (code != 0) {
    FPrompts.Warning(this, Res("siServiceInstallFailed") + ErrorText(code));
    RefreshState();
    return;
  }
  // On success install flows into start, whose code then replaces FExitCode.
  StartCommand();
}

void TfrmMain::UninstallCommand() {
  // Uninstalling a running service needs the user's consent, and No aborts before anything
  // changes.
  if (FControl.ServiceRunning(kName)) {
    if (!FPrompts.Confirm(this, Res("siServiceConfirmUninstall"))) return;
    StopCommand();
  }
  const int code = FControl.UninstallService(kName);
  PleaseWait();
  if (code != 0) FPrompts.Warning(this, Res("siServiceRemoveFailed") + ErrorText(code));
  RefreshState();
}

void TfrmMain::StartCommand() {
  PleaseWait();
  const int code = FControl.StartServiceNamed(kName);
  FExitCode = code;
  // The control's error text is appended to a localized prefix.
  if (code != 0) FPrompts.Warning(this, Res("siServiceStartFailed") + ErrorText(code));
  RefreshState();
}

void TfrmMain::StopCommand() {
  PleaseWait();
  const int code = FControl.StopServiceNamed(kName);
  // A stop failure shows only the control's text and does not touch FExitCode.
  if (code != 0) FPrompts.Warning(this, ErrorText(code));
  RefreshState();
}
