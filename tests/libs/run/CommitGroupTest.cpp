#include "libs/run/CommitGroup.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "libs/base/MainThread.h"
#include "tests/support/FaultyFileCalls.h"
#include "tests/support/SmallFileSystem.h"
#include "tests/support/TempDir.h"

using namespace platform;

namespace {

// A folder for one tree: a small tmpfs inside a TempDir, so that the flushes measure this
// test and not the rest of a busy machine's writes (the order of steps is what is tested).
struct TRoot {
  TempDir Tmp;
  TSmallFileSystem Fs{Tmp / "fs", size_t(256) << 20};
  std::string operator/(const std::string& rel) const { return Tmp.Path() + "/fs/" + rel; }
};

std::string Content(const char* version, int i) {
  // Sizes from a few bytes to ~70 KiB so that copies take different paths and times.
  return std::string(version) + "-" + std::to_string(i) + std::string(size_t(i * 997 % 70000), char('a' + i % 26));
}

// Sources src/f<i> hold "new" content, destinations dst/f<i> the "old" one (odd files
// are new on the destination side).
void MakeTree(const TRoot& tmp, int n) {
  for (int i = 0; i < n; ++i) {
    WriteTextFile(tmp / ("src/f" + std::to_string(i)), Content("new", i));
    if (i % 2 == 0) WriteTextFile(tmp / ("dst/f" + std::to_string(i)), Content("old", i));
  }
}

TDestExpectation Listed(const std::string& path) {
  struct stat st {};
  TDestExpectation e;
  e.Known = true;
  e.Exists = lstat(path.c_str(), &st) == 0;
  e.Size = st.st_size;
  e.MTimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return e;
}

// One "run": copies every source to a temporary copy and hands it to the group.
// Returns the number of entries completed without error.
int CopyAll(const TRoot& tmp, int n, TCommitGroup& group) {
  std::atomic<int> ok{0};
  for (int i = 0; i < n; ++i) {
    std::string src = tmp / ("src/f" + std::to_string(i)), dst = tmp / ("dst/f" + std::to_string(i));
    TDestExpectation expect = Listed(dst);
    TCopiedFile copied;
    TFileOpError e = CopyToTempCopy(src, dst, {}, &copied);
    EXPECT_FALSE(e.Failed()) << e.Describe();
    TCommitEntry entry{copied.Path, dst, expect, copied.Size, copied.Device,
                       [&ok](const TFileOpError& r) { if (!r.Failed()) ++ok; }};
    group.Add(std::move(entry));
  }
  group.Flush();
  return ok;
}

// What a crash may leave: every destination is its old or its new version, whole.
void ExpectOnlyWholeVersions(const TRoot& tmp, int n, int* renamed = nullptr) {
  int fresh = 0;
  for (int i = 0; i < n; ++i) {
    std::string dst = tmp / ("dst/f" + std::to_string(i));
    std::string got = PathExists(dst) ? ReadTextFile(dst) : "";
    if (got == Content("new", i)) {
      ++fresh;
      continue;
    }
    if (i % 2 == 0) {
      EXPECT_EQ(got, Content("old", i)) << "f" << i << " is neither version";
    } else {
      EXPECT_FALSE(PathExists(dst)) << "f" << i << " is neither absent nor whole";
    }
  }
  if (renamed) *renamed = fresh;
}

// The next run's clean-up: temporary copies found in the destination are removed.
int RemoveTempCopies(const TRoot& tmp) {
  int removed = 0;
  for (auto& e : std::filesystem::directory_iterator(tmp / "dst"))
    if (IsTempCopyName(e.path().string())) {
      EXPECT_FALSE(RemovePath(e.path().string()).Failed());
      ++removed;
    }
  return removed;
}

}  // namespace

TEST(CommitGroup, PlacesEveryFileInGroupsAndCompletesInOrder) {
  TRoot tmp;
  ASSERT_TRUE(tmp.Fs.Mounted());
  const int n = 600;
  MakeTree(tmp, n);
  std::vector<int> order;
  TCommitGroup group({256, int64_t(64) << 20, 200});
  for (int i = 0; i < n; ++i) {
    std::string dst = tmp / ("dst/f" + std::to_string(i));
    TDestExpectation expect = Listed(dst);
    TCopiedFile copied;
    ASSERT_FALSE(CopyToTempCopy(tmp / ("src/f" + std::to_string(i)), dst, {}, &copied).Failed());
    group.Add({copied.Path, dst, expect, copied.Size, copied.Device, [&, i, dst](const TFileOpError& r) {
                 EXPECT_FALSE(r.Failed()) << r.Describe();
                 EXPECT_EQ(ReadTextFile(dst), Content("new", i)) << "complete only once placed";
                 order.push_back(i);
               }});
  }
  group.Flush();
  ASSERT_EQ(order.size(), size_t(n));
  for (int i = 0; i < n; ++i) EXPECT_EQ(order[i], i);
  EXPECT_GE(group.GroupsCommitted(), 3);
  EXPECT_LT(group.FlushCalls(), n / 10) << "one flush per file system and group, not per file";
  EXPECT_EQ(RemoveTempCopies(tmp), 0);
}

// The names of a group spread over many folders are made durable by the file system's
// flush, not by a journal commit per folder.
TEST(CommitGroup, GroupOverManyFoldersFlushesDataAndNamesOncePerFileSystem) {
  TRoot tmp;
  ASSERT_TRUE(tmp.Fs.Mounted());
  const int folders = 30;
  for (int i = 0; i < folders; ++i) WriteTextFile(tmp / ("src/d" + std::to_string(i) + "/f"), Content("new", i));
  std::atomic<int> ok{0};
  TCommitGroup group({256, int64_t(64) << 20, 100000});  // one group, closed by the Flush
  for (int i = 0; i < folders; ++i) {
    const std::string dst = tmp / ("dst/d" + std::to_string(i) + "/f");
    ASSERT_TRUE(ForceFolders(tmp / ("dst/d" + std::to_string(i))));
    TCopiedFile copied;
    ASSERT_FALSE(CopyToTempCopy(tmp / ("src/d" + std::to_string(i) + "/f"), dst, {}, &copied).Failed());
    group.Add({copied.Path, dst, Listed(dst), copied.Size, copied.Device, [&](const TFileOpError& r) {
                 EXPECT_FALSE(r.Failed()) << r.Describe();
                 ++ok;
               }});
  }
  group.Flush();
  EXPECT_EQ(ok, folders);
  EXPECT_EQ(group.GroupsCommitted(), 1);
  EXPECT_EQ(group.FlushCalls(), 2) << "one flush for the data, one for the names";
  for (int i = 0; i < folders; ++i)
    EXPECT_EQ(ReadTextFile(tmp / ("dst/d" + std::to_string(i) + "/f")), Content("new", i));
}

TEST(CommitGroup, ClosesByByteLimitAndAgeWithoutFlush) {
  TRoot tmp;
  MakeTree(tmp, 4);
  std::atomic<int> done{0};
  TCommitGroup group({1000, 1, 50});  // every file fills a group by bytes; age closes the rest
  for (int i = 0; i < 4; ++i) {
    std::string dst = tmp / ("dst/f" + std::to_string(i));
    TCopiedFile copied;
    ASSERT_FALSE(CopyToTempCopy(tmp / ("src/f" + std::to_string(i)), dst, {}, &copied).Failed());
    group.Add({copied.Path, dst, {}, copied.Size, copied.Device, [&](const TFileOpError&) { ++done; }});
  }
  for (int waited = 0; done < 4 && waited < 10000; waited += 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(done, 4);
  EXPECT_GE(group.GroupsCommitted(), 2);
}

TEST(CommitGroup, ChangedDestinationIsNeitherOverwrittenNorLeftWithACopy) {
  TRoot tmp;
  MakeTree(tmp, 3);
  mkdir((tmp / "dst/f1").c_str(), 0755);  // a folder where the file must go
  std::vector<TFileOpError> results(3);
  TCommitGroup group;
  for (int i = 0; i < 3; ++i) {
    std::string dst = tmp / ("dst/f" + std::to_string(i));
    TDestExpectation expect = Listed(dst);
    if (i == 1) expect.Exists = false;
    TCopiedFile copied;
    ASSERT_FALSE(CopyToTempCopy(tmp / ("src/f" + std::to_string(i)), dst, {}, &copied).Failed());
    if (i == 0) WriteTextFile(dst, "the user's edit after the listing");
    group.Add({copied.Path, dst, expect, copied.Size, copied.Device,
               [&results, i](const TFileOpError& r) { results[i] = r; }});
  }
  group.Flush();
  EXPECT_EQ(results[0].Reason, frDestinationChanged);
  EXPECT_EQ(ReadTextFile(tmp / "dst/f0"), "the user's edit after the listing");
  EXPECT_EQ(results[1].Reason, frIsFolder);
  EXPECT_FALSE(results[2].Failed());
  EXPECT_EQ(RemoveTempCopies(tmp), 0);
}

TEST(CommitGroup, NothingIsVisibleBeforeTheFlushAndCompletionRunsOnTheMainThread) {
  TRoot tmp;
  const int n = 20;
  MakeTree(tmp, n);
  MainThread::SetCurrentAsMain();
  std::atomic<bool> onMain{true}, finished{false};
  std::atomic<int> completed{0};
  // One group, closed by the Flush below.
  TCommitGroup group({256, int64_t(64) << 20, 100000},
                     [](const std::function<void()>& fn) { MainThread::Synchronize(fn); });
  group.SetFaultHook([&](TCommitPoint p, size_t i) {
    if (p == cpBeforeFlush || p == cpAfterFlush) {
      for (int k = 0; k < n; ++k)
        EXPECT_NE(ReadTextFile(tmp / ("dst/f" + std::to_string(k))), Content("new", k));
    }
    if (p == cpAfterRename) {
      EXPECT_EQ(ReadTextFile(tmp / ("dst/f" + std::to_string(i))), Content("new", int(i)));
    }
  });
  std::thread worker([&] {
    for (int i = 0; i < n; ++i) {
      std::string dst = tmp / ("dst/f" + std::to_string(i));
      TCopiedFile copied;
      EXPECT_FALSE(CopyToTempCopy(tmp / ("src/f" + std::to_string(i)), dst, {}, &copied).Failed());
      group.Add({copied.Path, dst, Listed(dst), copied.Size, copied.Device, [&](const TFileOpError& r) {
                   EXPECT_FALSE(r.Failed());
                   if (!MainThread::IsMainThread()) onMain = false;
                   ++completed;
                 }});
    }
    group.Flush();
    finished = true;
  });
  while (!finished) MainThread::WaitAndProcess(5);
  worker.join();
  EXPECT_EQ(completed, n);
  EXPECT_TRUE(onMain);
}

// kill -9 at every commit point and at random moments, then a new run: every file under
// a real name is a whole version at all times, and the rerun completes everything.
TEST(CommitGroup, CrashAtAnyPointThenRerunConverges) {
  struct Case {
    const char* what;
    int point;       // TCommitPoint to die at, -1: die after `delayMs`
    size_t index;    // for cpAfterRename
    int delayMs;
  } cases[] = {
      {"before flush", cpBeforeFlush, 0, 0},   {"after flush", cpAfterFlush, 0, 0},
      {"mid renames", cpAfterRename, 40, 0},   {"after folder flush", cpAfterFolderFlush, 0, 0},
      {"random early", -1, 0, 15},             {"random later", -1, 0, 60},
  };
  const int n = 160;
  for (const auto& c : cases) {
    TRoot tmp;
    ASSERT_TRUE(tmp.Fs.Mounted());
    MakeTree(tmp, n);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      TCommitGroup group({64, int64_t(64) << 20, 100000});  // groups of exactly 64
      int groups = 0;
      group.SetFaultHook([&](TCommitPoint p, size_t i) {
        if (p == cpBeforeFlush) ++groups;
        if (groups == 2 && c.point == int(p) && (p != cpAfterRename || i == c.index)) raise(SIGKILL);
      });
      CopyAll(tmp, n, group);
      _exit(0);
    }
    if (c.point < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(c.delayMs));
      kill(pid, SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (c.point >= 0) {
      ASSERT_TRUE(WIFSIGNALED(status)) << c.what;
    }

    int renamed = 0;
    ExpectOnlyWholeVersions(tmp, n, &renamed);
    int expected = c.point == cpAfterRename ? 64 + 41 : c.point == cpAfterFolderFlush ? 128 : 64;
    if (c.point >= 0) {
      EXPECT_EQ(renamed, expected) << c.what;
    }

    RemoveTempCopies(tmp);
    TCommitGroup group;
    EXPECT_EQ(CopyAll(tmp, n, group), n) << c.what;
    for (int i = 0; i < n; ++i)
      ASSERT_EQ(ReadTextFile(tmp / ("dst/f" + std::to_string(i))), Content("new", i)) << c.what;
    EXPECT_EQ(RemoveTempCopies(tmp), 0) << c.what;
  }
}

// Failing flushes and renames, and a commit that throws: every destination keeps a whole
// version, failed entries leave no temporary copy, and the next run completes everything.
TEST(CommitGroup, InjectedFaultsLeaveOnlyWholeVersionsAndAreReported) {
  using K = TFaultyFileCalls;
  struct Case {
    const char* what;
    std::function<void(TFaultyFileCalls&)> faults;
    int placed;          // entries completed without error
    const char* error;   // what the error handler hears ("" = nothing)
  } cases[] = {
      {"data flush fails", [](K& f) { f.FailFrom(K::fkSync, 1, EIO); }, 0, ""},
      {"third rename fails", [](K& f) { f.Fail(K::fkRename, 3, EIO); }, 7, ""},
      {"disk full from the fifth rename", [](K& f) { f.FailFrom(K::fkRename, 5, ENOSPC); }, 4, ""},
      {"second rename throws", [](K& f) { f.Throw(K::fkRename, 2); }, 1, "injected fault"},
  };
  const int n = 8;
  for (const auto& c : cases) {
    TRoot tmp;
    ASSERT_TRUE(tmp.Fs.Mounted());
    MakeTree(tmp, n);
    std::vector<std::string> errors;
    {
      TCommitGroup group({256, int64_t(64) << 20, 100000});  // one group, closed by Flush
      group.SetErrorHandler([&](const std::string& text) { errors.push_back(text); });
      TFaultyFileCalls faults;
      c.faults(faults);
      EXPECT_EQ(CopyAll(tmp, n, group), c.placed) << c.what;
    }
    int renamed = 0;
    ExpectOnlyWholeVersions(tmp, n, &renamed);
    EXPECT_EQ(renamed, c.placed) << c.what;
    EXPECT_EQ(RemoveTempCopies(tmp), 0) << c.what;
    EXPECT_EQ(errors, *c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{}) << c.what;

    TCommitGroup group;
    EXPECT_EQ(CopyAll(tmp, n, group), n) << c.what;
    for (int i = 0; i < n; ++i)
      EXPECT_EQ(ReadTextFile(tmp / ("dst/f" + std::to_string(i))), Content("new", i)) << c.what;
  }
}
