/*
 * Reports facts about this process and its user, and lists, signals and awaits other processes
 * through /proc and pidfds. ListProcesses reads each numeric /proc entry step by step and skips it
 * as soon as a step fails, because the process may end meanwhile. TProcessRef opens a pidfd where
 * the kernel offers one and otherwise falls back to the pid and the /proc state letter.
 * WaitForProcessesToEnd polls the pidfds, which become readable when their process ends, and
 * re-checks every 10 ms while any process lacks one.
 */
#include "platform/Process.h"

#include <dirent.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace platform {

std::string ExecutablePath() {
  char buf[4096];
  // readlink adds no terminating zero, so the string is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n <= 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
}

std::string ExecutableFolder() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  // "/usr/bin/app" gives "/usr/bin/"; an unreadable link or a name without '/' gives "./".
  if (n <= 0) return "./";
  std::string path(buf, static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

namespace {
// An existing entry (EEXIST) is accepted only when lstat shows a real folder, not a link, owned by
// the effective user.
bool EnsurePrivateFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st{};
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
    return false;
  // Group or other bits are removed: an existing 0755 folder is chmodded to 0700.
  if ((st.st_mode & 0077) != 0 && chmod(path.c_str(), 0700) != 0) return false;
  return true;
}
}  // namespace

std::string RuntimeFolder() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  // Appends a fixed subfolder name to XDG_RUNTIME_DIR, else uses a per-uid folder in /tmp.
  std::string folder = (xdg && *xdg) ? std::string(xdg) + "/quillmere"
                                     : "/tmp/quillmere-" + std::to_string(geteuid());
  return EnsurePrivateFolder(folder) ? folder + "/" : std::string();
}

int LanguageIdFromLocale(const std::string& locale) {
  struct Entry { const char* prefix; int id; };
  // Longest prefixes first so zh_TW is not taken for plain zh.
  static const Entry kTable[] = {
      {"zh_TW", 0x0404}, {"zh_HK", 0x0C04}, {"zh_CN", 0x0804}, {"zh_SG", 0x1004}, {"zh", 0x0804},
      {"de", 0x0407},    {"en", 0x0409},    {"es", 0x0C0A},    {"fr", 0x040C},    {"it", 0x0410},
      {"nl", 0x0413},    {"pl", 0x0415},    {"ru", 0x0419},    {"sv", 0x041D},    {"ja", 0x0411},
      {"ko", 0x0412},    {"pt", 0x0416},    {"cs", 0x0405},    {"da", 0x0406},    {"fi", 0x040B},
  };
  for (const Entry& e : kTable) {
    const size_t n = std::strlen(e.prefix);
    // A prefix matches only as a whole language tag: "de_DE.UTF-8" matches "de" because the next
    // character is '_', while "dev" does not. "zh_TW.UTF-8" stops at zh_TW before the plain zh
    // entry is reached.
    if (locale.compare(0, n, e.prefix) == 0 &&
        (locale.size() == n || locale[n] == '_' || locale[n] == '.' || locale[n] == '@'))
      return e.id;
  }
  return 0;
}

int UserDefaultLanguageId() {
  // The first non-empty variable decides, even when it is unknown: LC_ALL="C" gives 0 even when
  // LANG names a listed language.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) return LanguageIdFromLocale(v);
  }
  return 0;
}

namespace {

std::string ReadSmallFile(const std::string& path) {
  // A file that cannot be opened yields an empty string.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// State letter of /proc/PID/stat (after the command in parentheses, which may hold
// blanks and parentheses itself); 0 when unreadable.
char ProcessState(pid_t pid) {
  const std::string stat = ReadSmallFile("/proc/" + std::to_string(pid) + "/stat");
  // The last ')' is used because the command may contain ')': in "12 (a) b) R 1" the state two
  // characters later is 'R'.
  const size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

// Accepts only all-digit names, so entries like "self" are skipped. The bound stops the running
// value from overflowing, and 0 is rejected.
bool ParsePid(const char* name, pid_t& pid) {
  long v = 0;
  if (!*name) return false;
  for (const char* c = name; *c; ++c) {
    if (*c < '0' || *c > '9') return false;
    v = v * 10 + (*c - '0');
    if (v > 0x3FFFFFFF) return false;
  }
  pid = static_cast<pid_t>(v);
  return pid > 0;
}

int PidfdOpenFor(pid_t pid) {
#ifdef SYS_pidfd_open
  // Gives -1 when the call fails or the build has no such syscall, leaving TProcessRef on the
  // pid-based fallback.
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

int64_t MillisSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace

std::vector<TProcessEntry> ListProcesses() {
  std::vector<TProcessEntry> list;
  DIR* dir = ::opendir("/proc");
  if (!dir) return list;
  const bool root = ::geteuid() == 0;
  const uid_t self = ::getuid();
  while (const dirent* e = ::readdir(dir)) {
    TProcessEntry p;
    if (!ParsePid(e->d_name, p.Pid)) continue;
    const std::string base = std::string("/proc/") + e->d_name;
    struct stat st{};
    // The entry may vanish between readdir and any of these reads; each failing step skips it.
    if (::stat(base.c_str(), &st) != 0) continue;
    const std::string status = ReadSmallFile(base + "/status");
    const size_t uidAt = status.find("\nUid:");
    if (uidAt == std::string::npos) continue;
    // The first field after "Uid:" is the real uid; +5 skips "\nUid:" and strtoul skips the tab.
    p.Uid = static_cast<uid_t>(std::strtoul(status.c_str() + uidAt + 5, nullptr, 10));
    // Without root, only processes whose real uid equals this process's real uid are listed.
    if (!root && p.Uid != self) continue;
    char buf[4096];
    const ssize_t n = ::readlink((base + "/exe").c_str(), buf, sizeof buf - 1);
    if (n <= 0) continue;  // a kernel thread, or gone
    p.ExePath.assign(buf, static_cast<size_t>(n));
    // The exe link of an executable removed since start ends with " (deleted)"; the suffix is
    // stripped so the path compares with names on disk.
    const std::string deleted = " (deleted)";
    if (p.ExePath.size() > deleted.size() &&
        p.ExePath.compare(p.ExePath.size() - deleted.size(), deleted.size(), deleted) == 0)
      p.ExePath.resize(p.ExePath.size() - deleted.size());
    p.Comm = ReadSmallFile(base + "/comm");
    while (!p.Comm.empty() && p.Comm.back() == '\n') p.Comm.pop_back();
    const char state = ProcessState(p.Pid);
    // Zombies ('Z'), dead entries ('X') and unreadable states (0) are left out.
    if (state == 0 || state == 'Z' || state == 'X') continue;
    list.push_back(std::move(p));
  }
  ::closedir(dir);
  return list;
}

// FFd stays -1 when no pidfd could be opened, for example when the process has already gone.
TProcessRef::TProcessRef(pid_t pid) : FPid(pid), FFd(PidfdOpenFor(pid)) {}

TProcessRef::~TProcessRef() {
  if (FFd >= 0) ::close(FFd);
}

int TProcessRef::Signal(bool force) {
  const int sig = force ? SIGKILL : SIGTERM;
#ifdef SYS_pidfd_send_signal
  // Signalling through the pidfd reaches exactly the process opened, even if its pid has been
  // reused; without a pidfd the pid is signalled with kill.
  if (FFd >= 0) return ::syscall(SYS_pidfd_send_signal, FFd, sig, nullptr, 0) == 0 ? 0 : errno;
#endif
  return ::kill(FPid, sig) == 0 ? 0 : errno;
}

bool TProcessRef::Alive() const {
  if (FFd >= 0) {
    pollfd p{FFd, POLLIN, 0};
    // A pidfd becomes readable when its process ends; a zero-timeout poll tests this without
    // waiting, and a failing poll counts as alive.
    return !(::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)));
  }
  // Without a pidfd, a zombie, a dead entry or an unreadable state counts as ended.
  const char state = ProcessState(FPid);
  return state != 0 && state != 'Z' && state != 'X';
}

bool WaitForProcessesToEnd(const std::vector<std::unique_ptr<TProcessRef>>& refs, int timeoutMs,
                           int wakeFd) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    std::vector<pollfd> fds;
    bool polling = true;
    // The poll list is rebuilt each round from the processes still alive; any living one without a
    // pidfd turns on the 10 ms re-check.
    for (const auto& r : refs) {
      if (!r->Alive()) continue;
      if (r->Fd() < 0) polling = false;
      else fds.push_back({r->Fd(), POLLIN, 0});
    }
    // Also true at once for an empty `refs`.
    if (fds.empty() && polling) return true;
    int wait = -1;
    if (timeoutMs >= 0) {
      // The remaining time is recomputed from the start on each round: with a 1000 ms limit and
      // 400 ms gone, the wait is 600 ms.
      const int64_t left = timeoutMs - MillisSince(start);
      if (left <= 0) return false;
      wait = static_cast<int>(left);
    }
    if (!polling && (wait < 0 || wait > 10)) wait = 10;  // no pidfd: look again shortly
    // Appended last, so fds.back() below is always the wake descriptor.
    if (wakeFd >= 0) fds.push_back({wakeFd, POLLIN, 0});
    // An interrupted poll just starts another round.
    if (::poll(fds.data(), fds.size(), wait) < 0 && errno != EINTR) return false;
    if (wakeFd >= 0 && (fds.back().revents & POLLIN)) return false;
  }
}

std::string BootID() {
  // "e" opens the file close-on-exec; the single line is read and its trailing newline removed.
  std::FILE* f = std::fopen("/proc/sys/kernel/random/boot_id", "re");
  if (!f) return {};
  char line[64] = {};
  const bool ok = std::fgets(line, sizeof line, f) != nullptr;
  std::fclose(f);
  std::string id = ok ? line : "";
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  return id;
}

std::string LoggedOnUserName() {
  auto nameOf = [](uid_t uid) -> std::string {
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) != 0 || !found) return {};
    return found->pw_name;
  };
  // Only when the real uid is root: SUDO_USER names the user directly, and PKEXEC_UID gives a uid
  // to look up; otherwise the real uid's name is used.
  if (getuid() == 0) {
    if (const char* sudo = std::getenv("SUDO_USER"); sudo && *sudo) return sudo;
    if (const char* pk = std::getenv("PKEXEC_UID"); pk && *pk) return nameOf(static_cast<uid_t>(std::strtoul(pk, nullptr, 10)));
  }
  return nameOf(getuid());
}

}  // namespace platform
