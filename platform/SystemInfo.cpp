/*
 * Small wrappers over POSIX and C library calls for host and locale details, temporary files,
 * random bytes, the environment and paths. Each function stands alone, and failures come back as
 * empty strings, false or an errno value. StandardUtcOffsetMinutes holds a lock because tzset
 * writes process-wide globals.
 */
#include "platform/SystemInfo.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <mutex>

extern char** environ;

namespace platform {

// Returns the name before the first dot, e.g. "build.lan" gives "build"; "" when gethostname
// fails.
std::string HostName() {
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return {};
  std::string name(buf);
  const size_t dot = name.find('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

int StandardUtcOffsetMinutes() {
  // tzset fills the global `timezone` (seconds west of UTC, standard time); it is
  // process-wide state, so read it under a lock.
  static std::mutex lock;
  std::lock_guard guard(lock);
  ::tzset();
  // timezone is seconds west of UTC: -3600 (one hour east) returns 60.
  return static_cast<int>(-::timezone / 60);
}

std::string ThousandsSeparatorOfLocale(const std::string& localeName) {
  locale_t loc = ::newlocale(LC_NUMERIC_MASK, localeName.c_str(), static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return {};
  // The text is copied into `sep` before freelocale, because it points into the locale's own data.
  std::string sep = ::nl_langinfo_l(THOUSEP, loc);
  ::freelocale(loc);
  return sep;
}

std::string LocaleThousandsSeparator() {
  // LC_ALL, then LC_NUMERIC, then LANG: the first one set and non-empty decides; "" when none is
  // set.
  for (const char* var : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) return ThousandsSeparatorOfLocale(v);
  }
  return {};
}

std::string TempFolder() {
  const char* tmp = std::getenv("TMPDIR");
  struct stat st{};
  if (tmp && *tmp && ::stat(tmp, &st) == 0 && S_ISDIR(st.st_mode)) {
    std::string folder = tmp;
    if (folder.back() != '/') folder += '/';
    return folder;
  }
  return "/tmp/";
}

// mkostemp creates the file empty, with a unique name in place of "XXXXXX"; it is closed at once,
// and removing it is the caller's job.
std::string CreateUniqueFile(const std::string& folder, const std::string& prefix, int& error) {
  std::string name = folder;
  if (!name.empty() && name.back() != '/') name += '/';
  name += prefix + "XXXXXX";
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return {};
  }
  ::close(fd);
  error = 0;
  return name;
}

bool RandomBytes(void* out, size_t length) {
  auto* p = static_cast<unsigned char*>(out);
  while (length > 0) {
    // getrandom can return fewer bytes than asked for, so the loop continues until `length` bytes
    // are filled.
    const ssize_t n = ::getrandom(p, length, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

std::vector<std::string> EnvironmentEntries() {
  std::vector<std::string> entries;
  for (char** e = environ; e && *e; ++e) entries.emplace_back(*e);
  return entries;
}

void SetEnvironmentVariable(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}

// No normalisation happens: with the current folder "/home", "a/../b" becomes "/home/a/../b"; ""
// when getcwd fails.
std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char* cwd = ::getcwd(nullptr, 0);
  if (!cwd) return "";
  std::string result = cwd;
  std::free(cwd);
  if (path.empty() || path == ".") return result;
  if (result.back() != '/') result += '/';
  return result + path;
}

}  // namespace platform
