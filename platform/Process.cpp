#include "platform/Process.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {

std::string ExecutableFolder() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "./";
  std::string path(buf, static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

namespace {
bool EnsurePrivateFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st{};
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
    return false;
  if ((st.st_mode & 0077) != 0 && chmod(path.c_str(), 0700) != 0) return false;
  return true;
}
}  // namespace

std::string RuntimeFolder() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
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
    if (locale.compare(0, n, e.prefix) == 0 &&
        (locale.size() == n || locale[n] == '_' || locale[n] == '.' || locale[n] == '@'))
      return e.id;
  }
  return 0;
}

int UserDefaultLanguageId() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) return LanguageIdFromLocale(v);
  }
  return 0;
}

}  // namespace platform
