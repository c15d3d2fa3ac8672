/*
 * Builds TFixedMountTable snapshots from /proc/self/mountinfo, /dev/disk/by-label and the gvfs
 * folder, and keeps an optional process-wide override table. ReadSystemMountTable parses mountinfo
 * with octal-escape decoding, resolves /dev/ sources to real paths, lists labels with decoded
 * names and device numbers, and lists gvfs mount names. CurrentMountTable returns the override,
 * taken under a mutex, when one is installed; otherwise it reads the system afresh on every call.
 * Unreadable sources give empty lists.
 */
#include "platform/Mounts.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

namespace platform {

TFixedMountTable::TFixedMountTable(std::vector<TMountEntry> mounts,
                                   std::vector<TVolumeLabelEntry> labels, std::string gvfsFolder,
                                   std::vector<std::string> gvfsMounts)
    : FMounts(std::move(mounts)),
      FLabels(std::move(labels)),
      FGvfsFolder(std::move(gvfsFolder)),
      FGvfsMounts(std::move(gvfsMounts)) {}

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only spaces separate fields, and runs of them collapse; for example, "a  b" gives {"a", "b"}.
std::vector<std::string_view> SplitBlanks(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

// "8:17" gives major 8 and minor 17. ":5", "8:", non-digits and values above UINT32_MAX are
// rejected, and the 64-bit accumulator catches an overflow before it can wrap.
bool ParseDeviceNumber(std::string_view text, uint32_t& major, uint32_t& minor) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 >= text.size()) return false;
  auto parse = [](std::string_view s, uint32_t& out) {
    uint64_t v = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + static_cast<uint64_t>(c - '0');
      if (v > UINT32_MAX) return false;
    }
    out = static_cast<uint32_t>(v);
    return true;
  };
  return parse(text.substr(0, colon), major) && parse(text.substr(colon + 1), minor);
}

// A file that cannot be opened yields an empty string.
std::string ReadWholeFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Each link yields one entry. Device is set only when realpath resolves, and Major/Minor only when
// stat, which follows the link, finds a block device; otherwise they stay empty and zero.
std::vector<TVolumeLabelEntry> ReadLabels() {
  std::vector<TVolumeLabelEntry> labels;
  const std::string folder = "/dev/disk/by-label/";
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return labels;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    TVolumeLabelEntry entry;
    entry.Label = DecodeLabelName(name);
    char resolved[PATH_MAX];
    if (::realpath((folder + name).c_str(), resolved)) entry.Device = resolved;
    struct stat st{};
    if (::stat((folder + name).c_str(), &st) == 0 && S_ISBLK(st.st_mode)) {
      entry.Major = ::major(st.st_rdev);
      entry.Minor = ::minor(st.st_rdev);
    }
    labels.push_back(std::move(entry));
  }
  ::closedir(dir);
  return labels;
}

void ReadGvfs(std::string& folder, std::vector<std::string>& names) {
  // gvfs shows its mounts in the session's runtime folder (normally /run/user/UID).
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // XDG_RUNTIME_DIR is used only when it is absolute; otherwise uid 1000 gives
  // "/run/user/1000/gvfs". The folder is set even when it cannot be opened, and names then stays
  // empty.
  folder = (runtime && *runtime == '/' ? std::string(runtime) : "/run/user/" + std::to_string(::getuid())) + "/gvfs";
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
}

// Tables never change after they are built, so only the pointer swap needs this lock.
std::mutex gOverrideLock;
std::shared_ptr<const TMountTable> gOverride;

}  // namespace

// For example, "a\040b" gives "a b". It takes exactly three octal digits with a first digit of
// 0–3, which keeps the value at 255 or below; any other backslash is kept literally.
std::string DecodeMountField(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const char a = field[i + 1], b = field[i + 2], c = field[i + 3];
      if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
        out += static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0'));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

// For example, "My\x20Disk" gives "My Disk"; hex digits of either case are accepted, and malformed
// escapes are kept as they are.
std::string DecodeLabelName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x') {
      const int hi = HexValue(name[i + 2]), lo = HexValue(name[i + 3]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 3;
        continue;
      }
    }
    out += name[i];
  }
  return out;
}

// mountinfo: ID PARENT MAJ:MIN ROOT MOUNTPOINT OPTIONS [OPTIONAL...] - FSTYPE SOURCE SUPER
std::vector<TMountEntry> ParseMountInfo(std::string_view text) {
  std::vector<TMountEntry> mounts;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::vector<std::string_view> f = SplitBlanks(text.substr(pos, end - pos));
    pos = end + 1;
    size_t dash = 0;
    // The first six fields are mandatory, so the "-" that ends the optional fields is searched
    // from index 6. dash staying 0 means none was found, and such lines are skipped, as are lines
    // with no type and source after the "-".
    for (size_t i = 6; i < f.size(); ++i)
      if (f[i] == "-") {
        dash = i;
        break;
      }
    if (dash == 0 || dash + 2 >= f.size()) continue;
    TMountEntry e;
    if (!ParseDeviceNumber(f[2], e.Major, e.Minor)) continue;
    e.Root = DecodeMountField(f[3]);
    e.MountPoint = DecodeMountField(f[4]);
    // Only absolute mount points are kept, and trailing slashes are trimmed; for example,
    // "/mnt/x/" becomes "/mnt/x", while "/" stays "/".
    if (e.MountPoint.empty() || e.MountPoint[0] != '/') continue;
    while (e.MountPoint.size() > 1 && e.MountPoint.back() == '/') e.MountPoint.pop_back();
    e.FsType = DecodeMountField(f[dash + 1]);
    e.Source = DecodeMountField(f[dash + 2]);
    mounts.push_back(std::move(e));
  }
  return mounts;
}

std::shared_ptr<const TMountTable> ReadSystemMountTable() {
  std::vector<TMountEntry> mounts = ParseMountInfo(ReadWholeFile("/proc/self/mountinfo"));
  // Device paths in the table may be links (/dev/mapper/x, /dev/disk/by-uuid/...);
  // resolve them so they compare with the devices the labels name.
  for (TMountEntry& m : mounts) {
    // Only sources under /dev/ are resolved; if resolution fails, the text is kept.
    if (m.Source.rfind("/dev/", 0) != 0) continue;
    char resolved[PATH_MAX];
    if (::realpath(m.Source.c_str(), resolved)) m.Source = resolved;
  }
  std::string gvfsFolder;
  std::vector<std::string> gvfsMounts;
  ReadGvfs(gvfsFolder, gvfsMounts);
  return std::make_shared<TFixedMountTable>(std::move(mounts), ReadLabels(), std::move(gvfsFolder),
                                            std::move(gvfsMounts));
}

// The override is copied under the lock; the system is read outside it, so slow file reads never
// block SetMountTable.
std::shared_ptr<const TMountTable> CurrentMountTable() {
  {
    std::lock_guard lock(gOverrideLock);
    if (gOverride) return gOverride;
  }
  return ReadSystemMountTable();
}

// Passing null clears the override, so later calls read the system again.
void SetMountTable(std::shared_ptr<const TMountTable> table) {
  std::lock_guard lock(gOverrideLock);
  gOverride = std::move(table);
}

}  // namespace platform
