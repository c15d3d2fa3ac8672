/*
 * Runs the program at FBrindle as a child inside a temporary world of folders (config, run, home,
 * src, dst and others), writes its task file, and inspects what the run left behind. Each start
 * numbers the run, sends its output to out/<n>.out and out/<n>.err, and maps the pid to that
 * number. Wait and Ended reap the child once and cache its status in FEnded, so later calls by pid
 * agree. Describe renders a tree as sorted lines in the form BuildTree reads, so a test can
 * compare a result with an expected description.
 */
#include "tests/support/RunFixture.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "tests/support/FixtureTree.h"
#include "tests/support/Unprivileged.h"

namespace fs = std::filesystem;

namespace {

// Name ending that marks temporary copies. TempCopiesBelow reports every path still carrying it.
constexpr std::string_view kTempSuffix = ".~$quillmere";

void Check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error("RunFixture: " + what);
}

std::string Line(const std::string& key, const std::string& value) { return key + "=" + value + "\n"; }
std::string Line(const std::string& key, long long value) { return Line(key, std::to_string(value)); }

// Content is shown as is only when it has at most 40 printable ASCII characters, so it stays on
// one line. For example, an empty file gives "a.txt=".
bool ShortText(const std::string& s) {
  if (s.size() > 40) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

// Yields "#<size>:" plus 16 hex digits, for example "#3:" followed by the hash for a 3-byte file.
// Equal contents give equal text within one run of the test program.
std::string Fingerprint(const std::string& content) {
  // std::hash runs in the optimised standard library: fast on big files in sanitizer builds.
  const size_t h = std::hash<std::string>{}(content);
  char buf[48];
  std::snprintf(buf, sizeof buf, "#%zu:%016llx", content.size(), static_cast<unsigned long long>(h));
  return buf;
}

// The whole file in one read (big files are common here); empty when unreadable.
std::string ReadWhole(const std::string& path) {
  std::string data;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return data;
  struct stat st;
  // A file whose size reads as 0 comes back empty. A file that shrinks during the read is cut to
  // the bytes that arrived.
  if (fstat(fd, &st) == 0 && st.st_size > 0) {
    data.resize(size_t(st.st_size));
    size_t done = 0;
    while (done < data.size()) {
      const ssize_t n = read(fd, &data[done], data.size() - done);
      if (n <= 0) break;
      done += size_t(n);
    }
    data.resize(done);
  }
  close(fd);
  return data;
}

// UTF-16LE (with or without the mark) to UTF-8.
std::string Utf16LeToUtf8(const std::string& bytes) {
  std::string out;
  // Skips the FF FE byte-order mark when present. A trailing odd byte is ignored by the loop
  // bound.
  size_t i = bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE' ? 2 : 0;
  for (; i + 1 < bytes.size(); i += 2) {
    uint32_t c = uint8_t(bytes[i]) | (uint32_t(uint8_t(bytes[i + 1])) << 8);
    // A high surrogate is joined with the next unit. For example, D83D DE00 gives 0x10000 + (0x3D
    // << 10) + 0x200 = 0x1F600, which is written as four bytes.
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size()) {
      uint32_t lo = uint8_t(bytes[i + 2]) | (uint32_t(uint8_t(bytes[i + 3])) << 8);
      c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
      i += 2;
    }
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

void ChownTree(const std::string& path, uid_t uid, gid_t gid) {
  std::error_code ec;
  lchown(path.c_str(), uid, gid);
  // symlink_status keeps a link to a folder from being entered. lchown changes links themselves,
  // and the walk stops at the first iteration error.
  if (!fs::is_directory(fs::symlink_status(path, ec))) return;
  for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    lchown(it->path().c_str(), uid, gid);
}

}  // namespace

TRunFixture::TRunFixture(std::string brindlePath) : FBrindle(std::move(brindlePath)) {
  for (const char* d : {"config", "run", "data", "home", "tmp", "src", "dst", "out", "log"}) {
    std::error_code ec;
    fs::create_directory(FTmp / d, ec);
    Check(!ec, std::string("cannot create ") + d);
  }
  // run/ is owner-only because XDG_RUNTIME_DIR points there.
  chmod((FTmp / "run").c_str(), 0700);
}

std::string TRunFixture::StopFile() const { return ConfigDir() + "/" + kTaskID + "_STOP"; }

void TRunFixture::WriteTask(const TRunTaskSettings& s) {
  std::string text = std::string("[") + kTaskID + "]\n";
  text += Line("ID", kTaskID);
  text += Line("Name", s.Name);
  // SyncMethodText, when set, replaces SyncMethod in the file.
  text += s.SyncMethodText.empty() ? Line("SyncMethod", s.SyncMethod) : Line("SyncMethod", s.SyncMethodText);
  std::vector<std::pair<std::string, std::string>> pairs = s.FolderPairs;
  // With no pairs given, one pair from src/ to dst/ is written. Keys are numbered from 0, as in
  // SourceFolder0.
  if (pairs.empty()) pairs.emplace_back(Source(), Target());
  for (size_t i = 0; i < pairs.size(); ++i) {
    text += Line("SourceFolder" + std::to_string(i), pairs[i].first);
    text += Line("TargetFolder" + std::to_string(i), pairs[i].second);
  }
  // Hidden files are ordinary files here; the engine's own names are never items anyway.
  text += Line("ExcludeHidden", s.ExcludeHidden ? 1 : 0);
  text += Line("ExcludeSystem", 1);
  // Without the key, files untouched for 300 days are left out; fixtures use old times.
  text += Line("DaysOlder", 0);
  text += Line("ConflictOption", s.ConflictOption);
  text += Line("ComparisonRule", s.ComparisonRule);
  text += Line("Verification", s.Verification ? 1 : 0);
  text += Line("UseRecyclebin", s.UseRecycleBin ? 1 : 0);
  text += Line("ThreadNumber", s.ThreadNumber);
  text += Line("LogType", 1);  // one log file, at LogPath()
  text += Line("LogFilePath", LogPath());
  text += Line("LogOnlyLastSync", s.LogOnlyLastSync ? 1 : 0);
  for (const std::string& extra : s.ExtraLines) text += extra + "\n";
  WriteTextFile(ConfigDir() + "/Task Groups/" + kTaskID + ".task", text);
}

void TRunFixture::Build(const std::string& root, const std::string& description) {
  std::error_code ec;
  fs::create_directories(root, ec);
  BuildTree(root, description);
}

std::vector<std::string> TRunFixture::Environment() const {
  std::vector<std::string> env{"HOME=" + (FTmp / "home"),
                               "XDG_RUNTIME_DIR=" + (FTmp / "run"),
                               "XDG_DATA_HOME=" + (FTmp / "data"),
                               "TMPDIR=" + (FTmp / "tmp"),
                               "LANG=C",
                               "PATH=" + (PathPrefix.empty() ? "" : PathPrefix + ":") + "/usr/bin:/bin",
                               "QUILLMERE_CONFIG_DIR=" + ConfigDir()};
  env.insert(env.end(), ExtraEnvironment.begin(), ExtraEnvironment.end());
  return env;
}

pid_t TRunFixture::Start(bool asNobody) {
  std::vector<std::string> argv{FBrindle, "/type=1", std::string("/id=") + kTaskID, "/mode=2"};
  argv.insert(argv.end(), ExtraArgs.begin(), ExtraArgs.end());
  return StartProgram(std::move(argv), asNobody);
}

pid_t TRunFixture::StartProgram(std::vector<std::string> argv, bool asNobody) {
  // ++FRuns makes the first run number 1, so its files are out/1.out and out/1.err.
  const int n = ++FRuns;
  const std::string out = FTmp / ("out/" + std::to_string(n) + ".out");
  const std::string err = FTmp / ("out/" + std::to_string(n) + ".err");
  std::vector<std::string> env = Environment();
  std::vector<char*> args, envp;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // The ids are looked up before fork, so the child only switches to them.
  const uid_t uid = NobodyUid();
  const gid_t gid = NobodyGid();
  const pid_t pid = fork();
  Check(pid >= 0, "fork");
  if (pid == 0) {
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(126);
    // Groups go first, then the gid, then the uid, because after setresuid drops root the other
    // two calls would be refused. Any failure exits with 125.
    if (asNobody && (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0))
      _exit(125);
    if (chdir((FTmp / "home").c_str()) != 0) _exit(124);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  // FRunOf lets Wait and OutputSoFar find this pid's output files.
  FRunOf[pid] = n;
  return pid;
}

namespace {

TRunResult ResultOf(int status) {
  TRunResult r;
  if (WIFEXITED(status)) r.ExitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.Signal = WTERMSIG(status);
  return r;
}

}  // namespace

bool TRunFixture::Ended(pid_t pid) {
  if (FEnded.count(pid)) return true;
  int status = 0;
  pid_t rc;
  // Retries only when interrupted. rc 0 means the child still runs, and false comes back below.
  while ((rc = waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
  }
  if (rc != pid) return rc < 0;  // not a child of ours (any more): nothing to wait for
  FEnded[pid] = ResultOf(status);
  return true;
}

TRunResult TRunFixture::Wait(pid_t pid) {
  TRunResult r;
  // A pid already reaped by Ended cannot be waited for again, so its cached status is used.
  if (auto it = FEnded.find(pid); it != FEnded.end()) {
    r = it->second;
  } else {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
      // On any error other than EINTR the result keeps its defaults and the output files are not
      // read.
      if (errno != EINTR) return r;
    }
    r = ResultOf(status);
    FEnded[pid] = r;
  }
  const std::string base = FTmp / ("out/" + std::to_string(FRunOf[pid]));
  r.Out = ReadTextFile(base + ".out");
  r.Err = ReadTextFile(base + ".err");
  return r;
}

std::string TRunFixture::OutputSoFar(pid_t pid) {
  return ReadTextFile(FTmp / ("out/" + std::to_string(FRunOf[pid]) + ".out"));
}

bool TRunFixture::WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    // Checks the condition about every millisecond until it holds or the time is up.
    usleep(1000);
  }
  return true;
}

void TRunFixture::Kill(pid_t pid, int signal) { ::kill(pid, signal); }

TRunResult TRunFixture::Run(bool asNobody) { return Wait(Start(asNobody)); }

TRunResult TRunFixture::RunProgram(std::vector<std::string> argv, bool asNobody) {
  return Wait(StartProgram(std::move(argv), asNobody));
}

void TRunFixture::PrepareForNobody() {
  // Everything except src and dst goes to nobody, and the fixture folder becomes 0755 so nobody
  // can reach its subfolders.
  OpenForOthers(Dir());
  for (const char* d : {"config", "run", "data", "home", "tmp", "out", "log"})
    ChownTree(FTmp / d, NobodyUid(), NobodyGid());
  chmod(Dir().c_str(), 0755);
}

void TRunFixture::GiveToNobody(const std::string& path) { ChownTree(path, NobodyUid(), NobodyGid()); }

// Applies the same ';' to line-break swap as BuildTree, so an expected Describe result can be
// written on one line.
std::string Lines(std::string text) {
  for (char& c : text)
    if (c == ';') c = '\n';
  return text;
}

std::string TRunFixture::Describe(const std::string& root) {
  std::vector<std::string> lines;
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(root, ec))) return {};
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // By text: fs::relative would resolve a link to its target.
    const std::string rel = it->path().string().substr(root.size() + (root.back() == '/' ? 0 : 1));
    const fs::file_status st = it->symlink_status();
    if (fs::is_symlink(st)) {
      lines.push_back(rel + "->" + fs::read_symlink(it->path()).string());
    } else if (fs::is_directory(st)) {
      lines.push_back(rel + "/");
    } else if (fs::is_fifo(st)) {
      lines.push_back(rel + "|");  // never opened: that would wait for a writer
    } else {
      const std::string content = ReadWhole(it->path().string());
      lines.push_back(rel + "=" + (ShortText(content) ? content : Fingerprint(content)));
    }
  }
  // Sorting removes any dependence on directory order. The lines are joined with '\n' and no
  // trailing break.
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (const std::string& l : lines) text += (text.empty() ? "" : "\n") + l;
  return text;
}

std::vector<std::string> TRunFixture::TempCopiesBelow(const std::string& root) {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Matches names that end in the suffix, whether files or folders.
    if (name.size() >= kTempSuffix.size() && name.compare(name.size() - kTempSuffix.size(), kTempSuffix.size(), kTempSuffix) == 0)
      found.push_back(it->path().string());
  }
  return found;
}

int TRunFixture::LastErrorState() const {
  const std::string text = ActivityText();
  const size_t p = text.find("\nErrorState=");
  if (p == std::string::npos) return -1;
  // 12 is the length of "\nErrorState=". atoi reads the digits that follow and stops at the line
  // end. Only the first such line counts, and -1 means none was found.
  return std::atoi(text.c_str() + p + 12);
}

std::string TRunFixture::ActivityText() const {
  return ReadTextFile(ConfigDir() + "/Logs/" + kTaskID + ".activity");
}

// The log file is read as UTF-16LE and turned into UTF-8, so tests can search it as ordinary text.
std::string TRunFixture::LogText() const { return Utf16LeToUtf8(ReadTextFile(LogPath())); }
