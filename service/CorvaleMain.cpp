/*
 * Entry point of the schedule service. It reads the switches, then prints usage, rejects an
 * unknown argument with exit code 2, installs or removes the systemd unit, or runs the service in
 * the foreground. Install and Uninstall go through the systemd manager when it answers; otherwise
 * they only write or remove the unit file and say what remains to be done. RunService blocks the
 * stop signals, takes a run lock so that one service runs per configuration folder, starts the
 * scheduler and tells systemd it is ready. It then stops the scheduler on SIGTERM or SIGINT. Both
 * singletons are freed on every path before returning.
 */
#include "service/CorvaleMain.h"

#include <signal.h>

#include <cerrno>
#include <cstdio>

#include "libs/base/StrUtils.h"
#include "libs/config/Config.h"
#include "libs/res/Res.h"
#include "libs/task/TaskRunState.h"
#include "platform/Folders.h"
#include "platform/Process.h"
#include "platform/RunLock.h"
#include "platform/ServiceControl.h"
#include "platform/ServiceNotify.h"
#include "platform/ServiceUnit.h"
#include "platform/SystemError.h"
#include "service/Fenwick.h"
#include "service/Journal.h"

namespace {

// "/install", "-INSTALL", ...: the switch's name when `arg` is one, else "".
std::string SwitchName(const std::string& arg) {
  // At least one character must follow the sign, so "-" alone gives "". "--help" gives "-help",
  // which ReadSwitches accepts as help.
  if (arg.size() < 2 || (arg[0] != '/' && arg[0] != '-')) return {};
  return LowerCase(arg.substr(1));
}

struct TSwitches {
  bool Install = false, Uninstall = false, Silent = false, Help = false;
  std::string Unknown;
};

TSwitches ReadSwitches(const std::vector<std::string>& args) {
  TSwitches s;
  // Starts at 1 to skip the program's name. A plain word such as "foo" has an empty switch name,
  // so it counts as unknown; only the first unknown argument is kept.
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string name = SwitchName(args[i]);
    if (name == "install") s.Install = true;
    else if (name == "uninstall") s.Uninstall = true;
    else if (name == "silent") s.Silent = true;
    else if (name == "help" || name == "-help" || name == "h" || name == "?") s.Help = true;
    else if (s.Unknown.empty()) s.Unknown = args[i];
  }
  return s;
}

void Say(bool silent, const std::string& text) {
  // Only success messages are silenced; errors still go to stderr.
  if (silent) return;
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

int Install(bool silent) {
  const std::string program = platform::ExecutableFolder() + "corvale";
  const std::string folder = platform::ServiceUnitFolder();
  const std::string unit = folder + platform::ServiceUnitName(platform::kScheduleServiceName);
  std::string why;
  // When no manager answers, `why` holds the reason; the message below repeats it with the
  // commands still to be run.
  if (platform::SystemdManagerAnswers(false, &why)) {
    auto control = platform::NewSystemdServiceControl();
    if (int e = control->InstallService(program, "", ""); e != 0) {
      std::fprintf(stderr, "corvale: the service could not be installed: %s\n", control->ErrorText(e).c_str());
      return 1;
    }
    Say(silent, "corvale: " + unit + " written and enabled; start it with: systemctl start " +
                    platform::kScheduleServiceName);
    return 0;
  }
  if (int e = platform::WriteServiceUnit(folder, platform::kScheduleServiceName, program, ""); e != 0) {
    std::fprintf(stderr, "corvale: cannot write %s: %s\n", unit.c_str(), platform::SystemErrorText(e).c_str());
    return 1;
  }
  Say(silent, "corvale: " + unit + " written; no systemd manager answered (" + why +
                  "), so it is not enabled yet: run \"systemctl daemon-reload && systemctl enable --now " +
                  platform::kScheduleServiceName + "\" where systemd runs");
  return 0;
}

int Uninstall(bool silent) {
  const std::string folder = platform::ServiceUnitFolder();
  std::string why;
  if (platform::SystemdManagerAnswers(false, &why)) {
    auto control = platform::NewSystemdServiceControl();
    // The service is stopped before it is removed.
    if (control->ServiceRunning(platform::kScheduleServiceName))
      control->StopServiceNamed(platform::kScheduleServiceName);
    if (int e = control->UninstallService(platform::kScheduleServiceName); e != 0) {
      std::fprintf(stderr, "corvale: the service could not be removed: %s\n", control->ErrorText(e).c_str());
      return 1;
    }
    Say(silent, "corvale: the service was removed");
    return 0;
  }
  const int e = platform::RemoveServiceUnit(folder, platform::kScheduleServiceName);
  // ENOENT means no unit was there; that is reported as success with its own message.
  if (e != 0 && e != ENOENT) {
    std::fprintf(stderr, "corvale: cannot remove the unit from %s: %s\n", folder.c_str(), platform::SystemErrorText(e).c_str());
    return 1;
  }
  Say(silent, "corvale: " + std::string(e == ENOENT ? "no unit was installed in " : "the unit was removed from ") + folder);
  return 0;
}

// The service itself: start the scheduler, tell systemd, wait for SIGTERM (or SIGINT when
// run by hand), stop the scheduler. Signals are taken synchronously by this thread; every
// other thread starts with them blocked, and runs start with them unblocked.
int RunService() {
  // The mask is set before the scheduler starts any thread, so those threads inherit it and
  // sigwait below takes the signals. SIGPIPE is ignored so that a write to a closed socket fails
  // with an error instead of ending the process.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  TConfig* config = TConfig::GetInstance();
  // A failed load is only logged; the service goes on with default settings.
  if (!config->Load())
    JournalLine(kJournalWarning, "configuration: " + config->LoadError() + " (defaults used)");
  // The lock beside the tasks' run locks: one service per configuration folder.
  const std::string lockPath = TaskRunLockFile(platform::kScheduleServiceName);
  platform::TRunLock lock;
  std::string error;
  // If another process holds the lock, that is reported. Otherwise the lock's folder is created
  // (mode 0700) only to find a clearer reason, which replaces `error` when it fails. Either way
  // the process ends with 1 and does not retry.
  if (!lock.Acquire(lockPath, &error)) {
    if (platform::IsRunLockHeld(lockPath))
      std::fprintf(stderr,
                   "corvale: the schedule service already runs for %s (%s is held by another process); this one ends\n",
                   config->ConfigFolder().c_str(), lockPath.c_str());
    else {  // e.g. a configuration folder this account may not write to
      std::string why;
      // Keeps everything up to and including the last '/'; a path without '/' gives an empty
      // folder name, since npos + 1 is 0.
      if (!platform::ForceFolders(lockPath.substr(0, lockPath.rfind('/') + 1), &why, 0700)) error = why;
      std::fprintf(stderr, "corvale: cannot take the lock of the schedule service (%s); this one ends\n", error.c_str());
    }
    return 1;
  }
  StartSchedulerService();
  platform::NotifyServiceReady();
  platform::NotifyServiceStatus("scheduling the tasks of " + config->ConfigFolder());
  for (;;) {
    int signal = 0;
    // A failed sigwait simply waits again. Any signal other than SIGTERM reaching the message can
    // only be SIGINT.
    if (sigwait(&stopSignals, &signal) != 0) continue;
    if (signal == SIGHUP) continue;  // nothing to reread: task and schedule files are followed live
    JournalLine(kJournalNotice, std::string("stopping (") + (signal == SIGTERM ? "SIGTERM" : "SIGINT") + ")");
    break;
  }
  // systemd is told the service is stopping before the scheduler is shut down.
  platform::NotifyServiceStopping();
  StopSchedulerService();
  return 0;
}

}  // namespace

int CorvaleMain(const std::vector<std::string>& args) {
  const TSwitches s = ReadSwitches(args);
  int code = 0;
  // Order of precedence: help, then an unknown argument, then install, then uninstall; with none
  // of these the service runs.
  if (s.Help) {
    std::printf("usage: corvale            run the schedule service in the foreground (systemd starts it so)\n"
                "       corvale /install   write and enable the systemd unit %s\n"
                "       corvale /uninstall stop, disable and remove it\n"
                "switches start with / or -, in any letter case; /silent shows no message\n",
                platform::ServiceUnitName(platform::kScheduleServiceName).c_str());
  } else if (!s.Unknown.empty()) {
    std::fprintf(stderr, "corvale: unknown argument \"%s\" (try /help)\n", s.Unknown.c_str());
    code = 2;
  } else if (s.Install) {
    code = Install(s.Silent);
  } else if (s.Uninstall) {
    code = Uninstall(s.Silent);
  } else {
    code = RunService();
  }
  // Reached after every branch, so both singletons are freed whatever the outcome.
  TRes::FreeInstance();
  TConfig::FreeInstance();
  return code;
}
