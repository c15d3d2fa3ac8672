// TfrmMain: the service manager's window. Shows whether the schedule service is installed
// and running (refreshed every second) and installs, removes, starts and stops it through
// a TServiceControl. Commands block the window while they work (a stop waits up to 30 s);
// failures are shown as warnings and the install and start codes kept as the exit code.
// Main (GUI) thread only. The control and the prompts outlive the window.
#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "platform/ServiceControl.h"

class QLabel;
class QPushButton;
class QTimer;
class TManagerPrompts;

class TfrmMain : public QWidget {
  Q_OBJECT
 public:
  // `productRunning` tells whether the controlling program runs (its lock is held).
  TfrmMain(platform::TServiceControl& control, TManagerPrompts& prompts,
           std::function<bool()> productRunning, QWidget* parent = nullptr);

  // The program the unit starts (default: corvale beside this program).
  void SetProgramPath(std::string path) { FProgramPath = std::move(path); }
  // The logged-on user the account dialog offers (default: platform::LoggedOnUserName()).
  void SetUsername(std::string name) { FUsername = std::move(name); }

  void RefreshState();
  void InstallCommand();
  void UninstallCommand();
  void StartCommand();
  void StopCommand();
  // The error code of the last install or start step (0 = success).
  int ExitCode() const { return FExitCode; }

  QPushButton* btnInstall = nullptr;
  QPushButton* btnUninstall = nullptr;
  QPushButton* btnStartSrv = nullptr;
  QPushButton* btnStopSrv = nullptr;
  QLabel* lblSrvState = nullptr;
  QTimer* Timer1 = nullptr;

 private:
  void PleaseWait();
  QString ErrorText(int code) const;

  platform::TServiceControl& FControl;
  TManagerPrompts& FPrompts;
  std::function<bool()> FProductRunning;
  std::string FProgramPath;
  std::string FUsername;
  int FExitCode = 0;
};
