/*
 * Builds files, folders, links and FIFOs below a root from the text descriptions, and removes
 * trees without recursion or long paths. BuildTree turns ';' into line breaks and handles each
 * trimmed line alone. It checks for an arrow first, then a trailing '|', then a trailing '/', and
 * treats anything else as a file. EmptyFolderAt works only with descriptors and names relative to
 * them, going down one subfolder at a time and back up through "..".
 */
#include "tests/support/FixtureTree.h"

#include <dirent.h>
#include <sys/syscall.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <vector>

#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// All-whitespace input gives an empty string. Otherwise spaces, tabs and line ends are cut from
// both sides.
std::string Trimmed(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

void Fail(const std::string& what) { throw std::runtime_error("BuildTree: " + what); }

// Removes everything inside the open folder `fd` (and closes it) without recursion and
// with two descriptors at most, so trees of any depth go.
void EmptyFolderAt(int fd) {
  std::vector<std::string> names;  // the way down from the starting folder
  for (;;) {
    std::string sub;
    std::vector<std::string> files;
    // Each pass rewinds and rereads the folder, because files and a subfolder may have gone since
    // the last listing.
    lseek(fd, 0, SEEK_SET);
    alignas(8) char buffer[8192];
    long n;
    while ((n = syscall(SYS_getdents64, fd, buffer, sizeof buffer)) > 0) {
      for (long pos = 0; pos < n;) {
        const auto* d = reinterpret_cast<const dirent64*>(buffer + pos);
        pos += d->d_reclen;
        const std::string name = d->d_name;
        if (name == "." || name == "..") continue;
        struct stat st;
        // AT_SYMLINK_NOFOLLOW makes a link to a folder count as a file, so it is unlinked and
        // never followed. An entry whose fstatat fails is also tried as a file.
        if (fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
          // Only the first subfolder is entered per pass; the others are found again when this
          // folder is relisted after it is gone.
          if (sub.empty()) sub = name;
        } else {
          files.push_back(name);
        }
      }
    }
    for (const auto& f : files) unlinkat(fd, f.c_str(), 0);
    if (!sub.empty()) {
      // The subfolder is first made readable and searchable by its owner, so a fixture folder with
      // a restrictive mode can still be listed and emptied.
      fchmodat(fd, sub.c_str(), 0700, 0);
      const int child = openat(fd, sub.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
      if (child < 0) break;
      close(fd);
      fd = child;
      names.push_back(sub);
      continue;
    }
    if (names.empty()) break;
    // Going back up through ".." keeps at most two descriptors open. The finished child is then
    // removed by the name kept in names.
    const int parent = openat(fd, "..", O_RDONLY | O_DIRECTORY);
    close(fd);
    if (parent < 0) return;
    unlinkat(parent, names.back().c_str(), AT_REMOVEDIR);
    names.pop_back();
    fd = parent;
  }
  close(fd);
}

}  // namespace

void BuildTree(const std::string& root, const std::string& description) {
  std::string text = description;
  for (char& c : text)
    if (c == ';') c = '\n';
  size_t start = 0;
  // Using <= lets a text that ends in a separator produce one last empty piece, which is skipped.
  // The loop ends when start passes the size.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = Trimmed(text.substr(start, end - start));
    start = end + 1;
    if (line.empty()) continue;
    std::error_code ec;
    // The arrow is checked first, so a link whose target ends in '/' or '|' is still made as a
    // link.
    if (const size_t arrow = line.find("->"); arrow != std::string::npos) {
      const std::string path = root + "/" + Trimmed(line.substr(0, arrow));
      fs::create_directories(fs::path(path).parent_path(), ec);
      if (symlink(Trimmed(line.substr(arrow + 2)).c_str(), path.c_str()) != 0) Fail("symlink " + path);
    } else if (line.back() == '|') {
      const std::string path = root + "/" + line.substr(0, line.size() - 1);
      fs::create_directories(fs::path(path).parent_path(), ec);
      if (mkfifo(path.c_str(), 0644) != 0) Fail("mkfifo " + path);
    } else if (line.back() == '/') {
      fs::create_directories(root + "/" + line, ec);
      if (ec) Fail("mkdir " + line);
    } else {
      std::string entry = line, content;
      // Content is split off before '@' is looked for, so "a@5=x@y" becomes file "a" with content
      // "x@y" and time 5.
      if (const size_t eq = entry.find('='); eq != std::string::npos) {
        content = entry.substr(eq + 1);
        entry = entry.substr(0, eq);
      }
      long long mtime = -1;
      if (const size_t at = entry.find('@'); at != std::string::npos) {
        // std::stoll throws std::invalid_argument when no number follows '@'.
        mtime = std::stoll(entry.substr(at + 1));
        entry = entry.substr(0, at);
      }
      const std::string path = root + "/" + entry;
      WriteTextFile(path, content);
      if (!PathExists(path)) Fail("write " + path);
      if (mtime >= 0) {
        // Access and modification times both get the value, with zero nanoseconds.
        timespec times[2] = {{mtime, 0}, {mtime, 0}};
        if (utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) Fail("utimensat " + path);
      }
    }
  }
}

void RemoveDeepTree(const std::string& path) {
  // O_NOFOLLOW keeps a link given as the path from being opened and emptied. rmdir then removes
  // the emptied folder.
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (fd >= 0) EmptyFolderAt(fd);
  rmdir(path.c_str());
}
