// Facts about this process and its user: where the executable lives, the private
// runtime folder, the user's language from the locale. And the other processes of the
// machine, as a job that closes applications sees them: listed from /proc, signalled
// and awaited through pidfds (so a number reused by a new process is never hit).
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace platform {

// Folder of /proc/self/exe, with a trailing "/".
std::string ExecutableFolder();
// /proc/self/exe itself ("" when unreadable).
std::string ExecutablePath();

// $XDG_RUNTIME_DIR/quillmere/ when XDG_RUNTIME_DIR is set, else /tmp/quillmere-<uid>/;
// created with mode 0700 (and refused when it belongs to someone else). Trailing "/".
// Empty when it cannot be created or is not private.
std::string RuntimeFolder();

// The name of the user at the keyboard: the one who called sudo or pkexec when this
// process runs for them, else the owner of this process. Empty when unknown.
std::string LoggedOnUserName();

// The identifier of the current boot of the machine (changes with every boot); empty
// when the system does not tell.
std::string BootID();

// Windows-style language identifier of the user's locale (LC_ALL, LC_MESSAGES, LANG):
// primary language in the low 10 bits, sub-language above (e.g. de -> 0x0407,
// zh_TW -> 0x0404, zh_CN -> 0x0804, en -> 0x0409). 0 when unknown.
int UserDefaultLanguageId();
// The same from a locale text such as "de_DE.UTF-8" (exposed for tests).
int LanguageIdFromLocale(const std::string& locale);

// A running process as /proc shows it.
struct TProcessEntry {
  pid_t Pid = 0;
  uid_t Uid = 0;        // real user
  std::string ExePath;  // the executable (" (deleted)" removed); "" when not readable
  std::string Comm;     // the kernel's short name (a script's file name, 15 bytes at most)
};

// The living processes (zombies and kernel threads left out) whose executable this
// process may read: its user's, or every one when running as root.
std::vector<TProcessEntry> ListProcesses();

// One process held for signalling and waiting. Not copyable; any thread.
class TProcessRef {
 public:
  explicit TProcessRef(pid_t pid);
  ~TProcessRef();
  TProcessRef(const TProcessRef&) = delete;
  TProcessRef& operator=(const TProcessRef&) = delete;

  pid_t Pid() const { return FPid; }
  // SIGTERM (polite) or SIGKILL (force). 0 or errno (ESRCH once it has ended).
  int Signal(bool force);
  // True until the process has ended (a zombie has ended).
  bool Alive() const;
  int Fd() const { return FFd; }

 private:
  pid_t FPid;
  int FFd = -1;
};

// Waits until every process in `refs` has ended, `timeoutMs` passed (-1: no limit) or
// `wakeFd` (when >= 0) became readable. True when all have ended.
bool WaitForProcessesToEnd(const std::vector<std::unique_ptr<TProcessRef>>& refs, int timeoutMs,
                           int wakeFd = -1);

}  // namespace platform
