#include "platform/PrivateFile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {

// Trailing slashes are trimmed, but a lone "/" is kept: "/home/u//" becomes "/home/u".
std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  std::string result;
  if (home && *home) {
    result = home;
  } else {
    passwd pw{};
    passwd* found = nullptr;
    // The fixed buffer holds the password entry; when an entry needs more space getpwuid_r fails,
    // and the result stays empty.
    char buf[4096];
    if (getpwuid_r(geteuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir)
      result = found->pw_dir;
  }
  while (result.size() > 1 && result.back() == '/') result.pop_back();
  return result;
}

TPrivateReadResult ReadPrivateFile(const std::string& path, std::string& data,
                                   std::string* error) {
  data.clear();
  // Every failure goes through this helper, so `error` always starts with the path.
  auto fail = [&](TPrivateReadResult r, const std::string& why) {
    if (error) *error = path + ": " + why;
    return r;
  };
  // O_NONBLOCK keeps a FIFO at the path from blocking the open; the type check below then refuses
  // it.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    const int e = errno;
    return fail(e == ENOENT ? TPrivateReadResult::Missing : TPrivateReadResult::Failed,
                std::strerror(e));
  }
  struct stat st{};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return fail(TPrivateReadResult::Failed, "not a regular file");
  }
  // Permissions are judged on the opened file itself, so a swap after the check
  // cannot slip a readable file in.
  if ((st.st_mode & (S_IRGRP | S_IROTH)) != 0) {
    close(fd);
    return fail(TPrivateReadResult::NotPrivate,
                "readable by group or others; refusing to use it");
  }
  char buf[8192];
  for (;;) {
    // Reads until end of file, repeating reads interrupted by EINTR.
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      close(fd);
      // Partial content is dropped, so a caller never sees a truncated secret.
      data.clear();
      return fail(TPrivateReadResult::Failed, std::strerror(e));
    }
    data.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  if (error) error->clear();
  return TPrivateReadResult::Ok;
}

}  // namespace platform
