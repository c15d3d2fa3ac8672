// The service manager window driven with QTest against a stand-in of the service-control
// interface (no systemd manager runs on a test machine), and the systemd implementation
// itself where a manager answers.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <functional>

#include "libs/task/TaskRunState.h"
#include "platform/RunLock.h"
#include "platform/ServiceControl.h"
#include "servicemanager/AccountDialog.h"
#include "servicemanager/MainWindow.h"
#include "servicemanager/ManagerPrompts.h"

namespace {

// The service manager as the window sees it: flags, the calls made, chosen failures.
class TStandInControl : public platform::TServiceControl {
 public:
  // Flags the tests set directly to describe the service; the install, uninstall, start and stop
  // calls update them only when their error is 0.
  bool Installed = false, Running = false;
  // Error codes returned by the matching calls; 0 means success.
  int InstallError = 0, StartError = 0, StopError = 0, UninstallError = 0;
  // Every control call in order, e.g. "install <path>" followed by "start <name>".
  std::vector<std::string> Calls;
  // Starts as "?" so a test can tell that an install passed an empty account.
  std::string Account = "?";

  bool ServiceInstalled(const std::string&) override { return Installed; }
  bool ServiceRunning(const std::string&) override { return Running; }
  int InstallService(const std::string& path, const std::string& account, const std::string& password) override {
    Calls.push_back("install " + path);
    Account = account;
    // Only a marker is recorded, so a test can check that no password was passed on.
    if (!password.empty()) Calls.push_back("password!");
    if (InstallError == 0) Installed = true;
    return InstallError;
  }
  int UninstallService(const std::string& name) override {
    Calls.push_back("uninstall " + name);
    // A successful uninstall also clears Running.
    if (UninstallError == 0) Installed = Running = false;
    return UninstallError;
  }
  int StartServiceNamed(const std::string& name) override {
    Calls.push_back("start " + name);
    if (StartError == 0) Running = true;
    return StartError;
  }
  int StopServiceNamed(const std::string& name) override {
    Calls.push_back("stop " + name);
    if (StopError == 0) Running = false;
    return StopError;
  }
  // The text is built from the code, so tests can match a warning to the code that caused it.
  std::string ErrorText(int code) const override { return "error text " + std::to_string(code); }
};

class TRecordingPrompts : public TManagerPrompts {
 public:
  std::vector<QString> Warnings, Questions;
  // The result Confirm returns for every question.
  bool Answer = true;
  // How many times the account dialog was shown.
  int AccountShown = 0;
  // What the user does in the account dialog; true = OK.
  std::function<bool(TfrmAccount&)> InDialog = [](TfrmAccount&) { return true; };

  void Warning(QWidget*, const QString& text) override { Warnings.push_back(text); }
  bool Confirm(QWidget*, const QString& text) override {
    Questions.push_back(text);
    return Answer;
  }
  bool ExecAccount(TfrmAccount& dialog) override {
    ++AccountShown;
    // Shown so that widget clicks inside InDialog reach real, visible widgets; hidden again before
    // returning.
    dialog.show();
    const bool ok = InDialog(dialog);
    dialog.hide();
    return ok;
  }
};

}  // namespace

class ServiceManagerWindowTest : public QObject {
  Q_OBJECT

  TStandInControl Control;
  TRecordingPrompts Prompts;
  bool ProductRunning = false;
  std::unique_ptr<TfrmMain> Window;

  void Make() {
    // The third argument tells the window whether the main program runs; here it reads
    // ProductRunning.
    Window = std::make_unique<TfrmMain>(Control, Prompts, [this] { return ProductRunning; });
    Window->SetProgramPath("/opt/quillmere/corvale");
    Window->SetUsername("ann");
    Window->show();
  }

 private slots:
  // Resets the shared members before every test, so flags, calls and prompt answers never carry
  // over between tests.
  void init() {
    Control = TStandInControl();
    Prompts = TRecordingPrompts();
    ProductRunning = false;
  }
  // Destroys the window after each test, before the next init resets Control and Prompts.
  void cleanup() { Window.reset(); }

  void stateLabelAndButtonsFollowTheService_data() {
    QTest::addColumn<bool>("installed");
    QTest::addColumn<bool>("running");
    QTest::addColumn<QString>("text");
    // Each character is one button's enabled state, in the order install, uninstall, start, stop;
    // e.g. "0110" means only uninstall and start are enabled.
    QTest::addColumn<QString>("enabled");  // install, uninstall, start, stop
    QTest::newRow("not installed") << false << false << "\"QMScheduleService\" is not installed!" << "1000";
    QTest::newRow("stopped") << true << false << "\"QMScheduleService\" is stopped" << "0110";
    QTest::newRow("running") << true << true << "\"QMScheduleService\" is running" << "0101";
  }
  void stateLabelAndButtonsFollowTheService() {
    QFETCH(bool, installed);
    QFETCH(bool, running);
    QFETCH(QString, text);
    QFETCH(QString, enabled);
    Make();
    QCOMPARE(Window->windowTitle(), QString("Quillmere Service Manager"));
    QCOMPARE(Window->size(), QSize(304, 117));
    Control.Installed = installed;
    Control.Running = running;
    // The timer refreshes within a second; no refresh is called by hand here.
    QTRY_COMPARE_WITH_TIMEOUT(Window->lblSrvState->text(), text, 3000);
    QCOMPARE(QString() + QChar(Window->btnInstall->isEnabled() ? '1' : '0') + QChar(Window->btnUninstall->isEnabled() ? '1' : '0') +
                 QChar(Window->btnStartSrv->isEnabled() ? '1' : '0') + QChar(Window->btnStopSrv->isEnabled() ? '1' : '0'),
             enabled);
    // Green text for running and dark red otherwise.
    QVERIFY(Window->lblSrvState->styleSheet().contains(running ? "#008000" : "#800000"));
    QVERIFY(Window->lblSrvState->font().bold());
  }

  void installAsLocalSystemInstallsAndStarts() {
    Make();
    Prompts.InDialog = [](TfrmAccount& d) {
      // LocalSystem is chosen at start; its user group is disabled.
      if (!d.rdoLocalSystem->isChecked() || d.edtAccount->isEnabled()) return false;
      // The dialog's accept result is what is returned, so a click that failed to accept reports a
      // cancel.
      QTest::mouseClick(d.btnOK, Qt::LeftButton);
      return d.result() == QDialog::Accepted;
    };
    QTest::mouseClick(Window->btnInstall, Qt::LeftButton);
    QCOMPARE(Prompts.AccountShown, 1);
    QCOMPARE(Control.Calls, (std::vector<std::string>{"install /opt/quillmere/corvale", "start QMScheduleService"}));
    // LocalSystem installs with an empty account.
    QCOMPARE(Control.Account, std::string());
    // 0 after both the install and the start succeeded.
    QCOMPARE(Window->ExitCode(), 0);
    QCOMPARE(Window->lblSrvState->text(), QString("\"QMScheduleService\" is running"));
    QVERIFY(Prompts.Warnings.empty());
  }

  void userAccountIsTheLoggedOnUserWhateverTheFieldShows() {
    Make();
    Prompts.InDialog = [](TfrmAccount& d) {
      // Clicks near the left edge so that the click lands on the radio button itself.
      QTest::mouseClick(d.rdoUserAccount, Qt::LeftButton, {}, QPoint(8, d.rdoUserAccount->height() / 2));
      if (!d.edtAccount->isEnabled() || d.lblLocalSystemNote->isEnabled()) return false;
      // The field starts with the logged-on user set by SetUsername.
      if (d.edtAccount->text() != "ann") return false;
      d.edtAccount->clear();
      QTest::keyClicks(d.edtAccount, "root");
      return true;
    };
    Window->InstallCommand();
    // The account is "ann" even though "root" was typed into the field.
    QCOMPARE(Control.Account, std::string("ann"));
    // No password field, and none passed on.
    QCOMPARE(std::count(Control.Calls.begin(), Control.Calls.end(), "password!"), 0);
  }

  void cancelledDialogInstallsNothing() {
    Make();
    Prompts.InDialog = [](TfrmAccount& d) {
      // Cancel leaves the result rejected, so no install follows.
      QTest::mouseClick(d.btnCancel, Qt::LeftButton);
      return d.result() == QDialog::Accepted;
    };
    Window->InstallCommand();
    QVERIFY(Control.Calls.empty());
  }

  void installWhileTheControllerRunsIsRefusedWithoutDialog() {
    // The controller's run lock, as the controller holds it while it runs.
    platform::TRunLock lock;
    // Holds the same lock the running program holds, so IsTaskRunning sees it as running.
    QVERIFY(lock.Acquire(TaskRunLockFile("Quillmere")));
    // This window asks the real run check instead of ProductRunning.
    Window = std::make_unique<TfrmMain>(Control, Prompts, [] { return IsTaskRunning("Quillmere"); });
    Window->InstallCommand();
    QCOMPARE(Prompts.AccountShown, 0);
    QVERIFY(Control.Calls.empty());
    QCOMPARE(Prompts.Warnings, (std::vector<QString>{"Quillmere is running. You need to close it before installing the service"}));
    lock.Release();
    Prompts.InDialog = [](TfrmAccount&) { return false; };
    // With the lock released the dialog opens; returning false here cancels the install.
    Window->InstallCommand();
    QCOMPARE(Prompts.AccountShown, 1);
  }

  void failuresAreShownAndKeptAsTheExitCode() {
    Make();
    Control.InstallError = EACCES;
    Window->InstallCommand();
    // EACCES is 13, which shows in the text produced by ErrorText.
    QCOMPARE(Prompts.Warnings.back(), QString("Failed to install the service: error text 13"));
    QCOMPARE(Window->ExitCode(), EACCES);
    // Only the install call is recorded, because the start is skipped after a failure.
    QCOMPARE(Control.Calls.size(), size_t(1));  // no start after a failed install
    Control.Installed = true;
    Control.StartError = ENOENT;
    Window->StartCommand();
    QCOMPARE(Prompts.Warnings.back(), QString("Failed to start service: error text 2"));
    QCOMPARE(Window->ExitCode(), ENOENT);
    Control.Running = true;
    Control.StopError = ETIMEDOUT;
    Window->StopCommand();
    // A failed stop shows the bare error text, without a prefix.
    QCOMPARE(Prompts.Warnings.back(), QString("error text 110"));
    Control.Installed = Control.Running = false;
    Control.InstallError = 0;
    Window->InstallCommand();
    // The install now succeeds, but StartError is still ENOENT, so the kept exit code is the
    // start's.
    QCOMPARE(Window->ExitCode(), ENOENT);  // the start step failed again
  }

  // Without a running service, uninstall goes straight ahead; when the service runs, the user is
  // asked first, and a yes stops it before uninstalling.
  void uninstallAsksOnlyWhenTheServiceRuns() {
    Make();
    Control.Installed = true;
    Window->UninstallCommand();
    QVERIFY(Prompts.Questions.empty());
    QCOMPARE(Control.Calls, (std::vector<std::string>{"uninstall QMScheduleService"}));

    // A fresh control clears the recorded calls and errors.
    Control = TStandInControl();
    Control.Installed = Control.Running = true;
    Prompts.Answer = false;
    Window->UninstallCommand();
    QCOMPARE(Prompts.Questions, (std::vector<QString>{"Service is running. Are you sure to uninstall it?"}));
    // A "no" answer leads to no calls at all.
    QVERIFY(Control.Calls.empty());

    Prompts.Answer = true;
    Window->UninstallCommand();
    QCOMPARE(Control.Calls, (std::vector<std::string>{"stop QMScheduleService", "uninstall QMScheduleService"}));
    Control.Installed = true;
    Control.UninstallError = EPERM;
    // Installed is set again because the previous uninstall cleared it.
    Window->UninstallCommand();
    QCOMPARE(Prompts.Warnings.back(), QString("Failed to remove service: error text 1"));
  }

  void screenshots() {
    // Saved for a look under Xvfb when QM_SCREENSHOT_DIR is set.
    const QByteArray dir = qgetenv("QM_SCREENSHOT_DIR");
    // Skipped, not failed, when no folder is given.
    if (dir.isEmpty()) QSKIP("QM_SCREENSHOT_DIR not set");
    Control.Installed = Control.Running = true;
    Make();
    QVERIFY(Window->grab().save(QString(dir) + "/dunmoor-main.png"));
    TfrmAccount dialog(nullptr, "ann");
    dialog.show();
    QTest::mouseClick(dialog.rdoUserAccount, Qt::LeftButton, {}, QPoint(8, dialog.rdoUserAccount->height() / 2));
    QVERIFY(dialog.grab().save(QString(dir) + "/dunmoor-account.png"));
  }

  void systemdImplementationWhereAManagerAnswers() {
    std::string why;
    // `false` is passed through unchanged; on failure `why` receives the reason, which goes into
    // the skip message.
    if (!platform::SystemdManagerAnswers(false, &why))
      QSKIP(("systemd service control not exercised: " + why +
             " (no systemd manager runs on this machine; PID 1 is not systemd)").c_str());
    auto control = platform::NewSystemdServiceControl();
    // Read-only questions only: a test never installs a unit on the machine it runs on.
    QVERIFY(!control->ServiceInstalled("QMScheduleServiceThatDoesNotExist"));
    QVERIFY(!control->ServiceRunning("QMScheduleServiceThatDoesNotExist"));
    // Starting a unit that does not exist must fail with a nonzero code that has a text.
    const int code = control->StartServiceNamed("QMScheduleServiceThatDoesNotExist");
    QVERIFY(code != 0);
    QVERIFY(!control->ErrorText(code).empty());
  }
};

int main(int argc, char** argv) {
  // Uses the offscreen platform unless QT_QPA_PLATFORM is already set, so the tests run without a
  // display.
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QTemporaryDir config;
  // A temporary configuration folder for the whole run; it exists as long as `config` does, which
  // is until main returns.
  qputenv("QUILLMERE_CONFIG_DIR", config.path().toUtf8());
  QApplication app(argc, argv);
  ServiceManagerWindowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "ServiceManagerWindowTest.moc"
