// What a run writes for itself stays private: a link planted at the task log's name is
// never written through, a log made private stays private when a run replaces it, and a
// password written into a folder text is in no file the run writes. Each runs the real
// brindle as root and as an unprivileged user, the way a second local user would try it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/ErrorStateOrdinals.h"
#include "tests/support/RunFixture.h"
#include "tests/support/Unprivileged.h"

namespace fs = std::filesystem;

namespace {

bool IsLink(const std::string& path) {
  struct stat st{};
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

struct stat StatOf(const std::string& path) {
  struct stat st{};
  lstat(path.c_str(), &st);
  return st;
}

std::string Utf16(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

const char* Who(bool asNobody) { return asNobody ? "as nobody" : "as root"; }

// The world of one run: the log's folder open to every user, as a shared folder is.
void PrepareRun(TRunFixture& f, bool asNobody) {
  f.Build(f.Source(), "a.txt@1700000000=A");
  if (asNobody) {
    f.PrepareForNobody();
    TRunFixture::GiveToNobody(f.Source());
    TRunFixture::GiveToNobody(f.Target());
  }
  chmod((f.Dir() + "/log").c_str(), 0777);
}

}  // namespace

// Another user replaces the kept log with a link to a file of the one who runs the task.
// Appending refuses the link (and a second name) and says so in the run's summary;
// replacing puts a file of its own in the link's place. The linked file is never touched.
TEST(RunPrivateFiles, ALinkPlantedAtTheLogIsNeverWrittenThrough) {
  const struct {
    const char* name;
    bool hardLink;
    bool onlyLastRun;  // replace rather than append
  } cases[] = {
      {"symbolic link, appending", false, false},
      {"hard link, appending", true, false},
      {"symbolic link, only the last run kept", false, true},
      {"hard link, only the last run kept", true, true},
  };
  for (const bool asNobody : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + Who(asNobody));
      TRunFixture f(BRINDLE_PATH);
      TRunTaskSettings s;
      s.LogOnlyLastSync = c.onlyLastRun;
      f.WriteTask(s);
      PrepareRun(f, asNobody);
      // The runner's own file, elsewhere.
      const std::string victim = f.Dir() + "/home/private-notes.txt";
      WriteTextFile(victim, "precious");
      chmod(victim.c_str(), 0600);
      if (asNobody) TRunFixture::GiveToNobody(victim);
      // Planted by another user (root here; in the open folder).
      if (c.hardLink) ASSERT_EQ(link(victim.c_str(), f.LogPath().c_str()), 0);
      else ASSERT_EQ(symlink(victim.c_str(), f.LogPath().c_str()), 0);

      const TRunResult r = f.Run(asNobody);
      EXPECT_EQ(r.ExitCode, 0) << r.Err;
      EXPECT_EQ(f.LastErrorState(), esNoError) << f.ActivityText();  // the run itself stands
      EXPECT_EQ(TRunFixture::Describe(f.Target()), "a.txt=A");
      EXPECT_EQ(ReadTextFile(victim), "precious");
      EXPECT_EQ(StatOf(victim).st_mode & 07777, 0600u);
      if (c.onlyLastRun) {
        EXPECT_FALSE(IsLink(f.LogPath()));
        EXPECT_EQ(StatOf(f.LogPath()).st_nlink, 1u);
        EXPECT_NE(f.LogText().find("a.txt"), std::string::npos) << f.LogText();
        EXPECT_EQ(StatOf(f.LogPath()).st_mode & 07777, 0600u);
      } else {
        // Left as it was; the summary of the run says where its log is missing and why.
        EXPECT_EQ(IsLink(f.LogPath()), !c.hardLink);
        const std::string activity = f.ActivityText();
        EXPECT_NE(activity.find("The log of this run was not written: Cannot append to the log file " +
                                f.LogPath() + ": it " + (c.hardLink ? "has more than one name" : "is a symbolic link")),
                  std::string::npos)
            << activity;
      }
    }
  }
}

// A log the user made private (0600, theirs) keeps its mode and owner when a run replaces
// it: with only the last run kept, and when it has grown over its size limit.
TEST(RunPrivateFiles, APrivateLogStaysPrivateAcrossAReplacingRun) {
  const struct {
    const char* name;
    bool onlyLastRun;
  } cases[] = {{"only the last run kept", true}, {"over the size limit", false}};
  for (const bool asNobody : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + Who(asNobody));
      TRunFixture f(BRINDLE_PATH);
      TRunTaskSettings s;
      s.LogOnlyLastSync = c.onlyLastRun;
      if (!c.onlyLastRun) s.ExtraLines = {"LogFileSizeLimitation=1", "LogFileSize=1"};  // KiB
      f.WriteTask(s);
      PrepareRun(f, asNobody);
      // The user's own log, made private; 2 KiB of earlier runs.
      WriteTextFile(f.LogPath(), "\xFF\xFE" + Utf16(std::string(1000, '.') + "earlier run\r\n"));
      chmod(f.LogPath().c_str(), 0600);
      TRunFixture::GiveToNobody(f.LogPath());

      const TRunResult r = f.Run(asNobody);
      EXPECT_EQ(r.ExitCode, 0) << r.Err;
      const std::string log = f.LogText();
      EXPECT_EQ(log.find("earlier run"), std::string::npos) << log;  // replaced
      EXPECT_NE(log.find("a.txt"), std::string::npos) << log;
      const struct stat st = StatOf(f.LogPath());
      EXPECT_EQ(st.st_mode & 07777, 0600u);
      EXPECT_EQ(st.st_uid, NobodyUid());
      EXPECT_EQ(st.st_gid, NobodyGid());
      EXPECT_EQ(TRunFixture::TempCopiesBelow(f.Dir() + "/log"), std::vector<std::string>{});
    }
  }
}

// A login with its password written into a folder text: the password is in no file the
// run writes (the log, the trace, the activity record, the schedule-log database, anything
// in the configuration folder) nor in what it prints; what the run creates there is
// private.
TEST(RunPrivateFiles, APasswordInAFolderTextIsInNoFileTheRunWrites) {
  // Typed as the user has it: also with characters an address would escape, which split
  // the login where an address parser looks ("/" ends the host part, a space a word).
  for (const std::string password : {"Pa55InUrl", "Pa5/5InUrl", "Pa55 InUrl"})
  for (const bool asNobody : {false, true}) {
    SCOPED_TRACE(password + ", " + Who(asNobody));
    TRunFixture f(BRINDLE_PATH);
    TRunTaskSettings s;
    s.FolderPairs = {{f.Source(), "ftp://tester:" + password + "@127.0.0.1:1/x"},
                     {"sftp://tester:" + password + "@127.0.0.1:1/y", f.Target()}};
    s.ExtraLines = {"UseServ=1"};
    f.WriteTask(s);
    WriteTextFile(f.ConfigDir() + "/Debug/debug.txt", "");  // the trace is on
    f.ExtraArgs = {"/debug=1"};
    PrepareRun(f, asNobody);
    const std::string taskFile = f.ConfigDir() + "/Task Groups/" + TRunFixture::kTaskID + ".task";
    const TRunResult r = f.Run(asNobody);
    EXPECT_EQ(r.Out.find(password) + r.Err.find(password), 2 * std::string::npos) << r.Out << r.Err;
    EXPECT_NE(f.LastErrorState(), esNoError);
    EXPECT_NE(f.LogText().find("127.0.0.1"), std::string::npos) << f.LogText();  // the refusal, naming the host

    size_t files = 0;
    for (const std::string& root : {f.ConfigDir(), f.Dir() + "/log", f.Dir() + "/tmp", f.Target()}) {
      for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string path = e.path().string();
        if (path == taskFile) continue;  // the user's own task file, written by the test
        const struct stat st = StatOf(path);
        if (S_ISDIR(st.st_mode)) continue;
        ++files;
        const std::string bytes = ReadTextFile(path);
        // UTF-8 and UTF-16 alike (the log).
        EXPECT_EQ(bytes.find(password), std::string::npos) << path;
        EXPECT_EQ(bytes.find(Utf16(password)), std::string::npos) << path;
        if (root == f.ConfigDir() && path.find("/Run/") == std::string::npos && path != f.ConfigDir() + "/Debug/debug.txt") {
          EXPECT_EQ(st.st_mode & 07777, 0600u) << path;
        }
      }
    }
    for (const char* folder : {"/Logs", "/Snapshot"})
      EXPECT_EQ(StatOf(f.ConfigDir() + folder).st_mode & 07777, 0700u) << folder;
    EXPECT_TRUE(PathExists(f.ConfigDir() + "/Logs/ScheduleLog.db3"));
    EXPECT_FALSE(ReadTextFile(f.ConfigDir() + "/Debug/debug.txt").empty());
    EXPECT_GE(files, 4u);
  }
}
