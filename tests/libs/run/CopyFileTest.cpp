/*
 * Tests CopyFileItem on one planned file item between a src and a dst folder under a temporary
 * directory. Each test builds a TFixture, writes files, and calls Plan to record both sides' size
 * and modification time as a listing would. It then runs Copy and checks the item's State,
 * ErrorMsg and Percent, the file contents, and that no file is left at platform::TempCopyName.
 * Plan must run after the files are written, because the copy is expected to compare these records
 * with the disk; several cases change the disk after Plan to trigger that check. Further tests
 * cover conflict copies, read-back verification, commits deferred through a TCommitGroup, and
 * refusal to write through a symbolic link in the destination path.
 */
#include "libs/run/CopyFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>

#include "libs/base/DateTime.h"
#include "libs/run/CommitGroup.h"
#include "platform/LocalFileOps.h"
#include "tests/support/TempDir.h"

namespace {

// The same value goes into Context.UtcOffsetSeconds in TFixture, so the listing helper and the
// copy convert times with one offset.
constexpr int kOffset = 3600;  // the listing's zone offset in these tests

// What the listing records for a file: -1 when missing.
void Listed(const std::string& path, int64_t& size, TDateTime& modified) {
  struct stat st {};
  // lstat records a link at the final component as the link itself; links in earlier components
  // are still resolved. A missing file gets size -1 and time -1.0, the values the tests use for
  // "not listed".
  if (lstat(path.c_str(), &st) != 0) {
    size = -1;
    modified = -1.0;
    return;
  }
  size = st.st_size;
  // The nanosecond part is kept, so the recorded time matches the file to below one second.
  modified = UnixToDateTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec, kOffset);
}

// One folder pair src/ and dst/ with one file item "name" planned with `action`.
struct TFixture {
  TempDir Tmp;
  // Declared before Item, so Item, which is created under Root, is destroyed first.
  std::unique_ptr<TFileItem> Root;
  std::unique_ptr<TFileItem> Item;
  TCopyFileContext Context;

  explicit TFixture(const std::string& name = "a.txt") {
    Root.reset(TFileItem::CreateRoot(nullptr, Tmp / "src", Tmp / "dst"));
    Item.reset(TFileItem::Create(Root.get(), name));
    Context.UtcOffsetSeconds = kOffset;
  }
  std::string Src() const { return Item->SourceFileName(); }
  std::string Dst() const { return Item->TargetFileName(); }
  // Lists both sides now and plans `action`.
  void Plan(TFileItemAction action) {
    // Reads the disk at the moment of the call; a file written after Plan looks to the copy like a
    // change since the listing.
    Listed(Src(), Item->SourceSize, Item->SourceModified);
    Listed(Dst(), Item->TargetSize, Item->TargetModified);
    Item->Action = action;
  }
  // No third argument and an empty progress function unless a test passes one.
  TCopyFileResult Copy(const TCopyProgressFn& progress = {}) { return CopyFileItem(*Item, Context, nullptr, progress); }
};

}  // namespace

TEST(CopyFile, BothDirectionsAndConflictCopies) {
  struct Case {
    const char* what;
    TFileItemAction action;
    TConflictOption option;
    const char* conflictCopy;  // expected conflict copy beside the destination, or null
  } cases[] = {
      {"add to target", faAddTarget, coAuto, nullptr},
      {"update target", faUpdateTarget, coAuto, nullptr},
      {"update source", faUpdateSource, coAuto, nullptr},
      {"conflict to target, auto", faConflictUpdateTarget, coAuto, " (Conflict-Target)"},
      {"conflict to source, auto", faConflictUpdateSource, coAuto, " (Conflict-Source)"},
      {"conflict to target, overwrite older", faConflictUpdateTarget, coOverwriteOlder, nullptr},
  };
  for (const auto& c : cases) {
    TFixture f;
    // The side being copied from always holds "origin". For faUpdateSource this is dst, and the
    // result is expected in Src.
    bool toTarget = ActionDirectionOf(c.action) == fdToTarget;
    WriteTextFile(f.Src(), toTarget ? "origin" : "destination");
    // An add has no destination yet, so only the source is written.
    if (c.action != faAddTarget) WriteTextFile(f.Dst(), toTarget ? "destination" : "origin");
    chmod(f.Src().c_str(), 0640);
    f.Plan(c.action);
    f.Context.ConflictOption = c.option;
    ASSERT_EQ(f.Copy(), cfDone) << c.what;
    EXPECT_EQ(f.Item->State, fsSuccessfully) << c.what << ": " << f.Item->ErrorMsg();
    EXPECT_EQ(f.Item->ErrorMsg(), "OK");
    EXPECT_EQ(f.Item->Percent(), 100);
    std::string written = toTarget ? f.Dst() : f.Src();
    EXPECT_EQ(ReadTextFile(written), "origin") << c.what;
    EXPECT_FALSE(PathExists(platform::TempCopyName(written))) << c.what;
    // Both suffixes are checked for every case, so a case with a null conflictCopy also proves
    // that no conflict copy appears. For "conflict to target, auto", expected is true only for "
    // (Conflict-Target)".
    for (const char* suffix : {" (Conflict-Target)", " (Conflict-Source)"}) {
      bool expected = c.conflictCopy && std::string(suffix) == c.conflictCopy;
      EXPECT_EQ(PathExists(written + suffix), expected) << c.what << suffix;
      if (expected) {
        // The conflict copy keeps what the overwritten side held before the copy.
        EXPECT_EQ(ReadTextFile(written + suffix), "destination") << c.what;
      }
    }
  }
}

TEST(CopyFile, ASecondConflictReplacesTheConflictCopy) {
  TFixture f;
  f.Context.ConflictOption = coAuto;
  // On the second round a conflict copy already exists from the first; it must now hold "second".
  for (const char* version : {"first", "second"}) {
    WriteTextFile(f.Dst(), version);
    WriteTextFile(f.Src(), std::string("new after ") + version);
    // Planned again each round, because the previous copy changed both sides on disk.
    f.Plan(faConflictUpdateTarget);
    ASSERT_EQ(f.Copy(), cfDone);
    ASSERT_EQ(f.Item->State, fsSuccessfully) << f.Item->ErrorMsg();
    EXPECT_EQ(ReadTextFile(f.Dst() + " (Conflict-Target)"), version);
  }
}

TEST(CopyFile, FailuresLeaveTheDestinationAndNoTemporaryCopy) {
  struct Case {
    const char* what;
    std::function<void(TFixture&)> afterPlan;
    TFileItemState state;
    const char* text;  // part of ErrorMsg
  } cases[] = {
      {"destination edited after the listing", [](TFixture& f) { WriteTextFile(f.Dst(), "user's edit!"); },
       fsError, "changed since it was listed"},
      {"destination appeared after the listing",
       [](TFixture& f) { unlink(f.Dst().c_str()); f.Item->TargetModified = -1; f.Item->TargetSize = -1;
                         // The listing is made to say the destination was missing, then a file is
                         // created there, so it exists where none was listed.
                         WriteTextFile(f.Dst(), "user's edit!"); },
       fsError, "changed since it was listed"},
      {"source deleted after the listing", [](TFixture& f) { unlink(f.Src().c_str()); }, fsError, "ErrCode=2"},
      {"stopped", [](TFixture& f) { f.Context.Breaked = [] { return true; }; }, fsBreaked, "Cancelled by user!"},
  };
  for (const auto& c : cases) {
    TFixture f;
    // 10u << 20 is 10,485,760 bytes.
    WriteTextFile(f.Src(), std::string(10u << 20, 'n'));  // more than one chunk, so a stop can hit
    WriteTextFile(f.Dst(), "destination");
    f.Plan(faUpdateTarget);
    c.afterPlan(f);
    // Read after afterPlan, so the expectation is that any edit made after the listing survives
    // the failed copy.
    std::string before = ReadTextFile(f.Dst());
    ASSERT_EQ(f.Copy(), cfDone) << c.what;
    EXPECT_EQ(f.Item->State, c.state) << c.what << ": " << f.Item->ErrorMsg();
    EXPECT_NE(f.Item->ErrorMsg().find(c.text), std::string::npos) << c.what << ": " << f.Item->ErrorMsg();
    EXPECT_EQ(ReadTextFile(f.Dst()), before) << c.what;
    EXPECT_FALSE(PathExists(platform::TempCopyName(f.Dst()))) << c.what;
  }

  // A folder where the file must go.
  TFixture f;
  WriteTextFile(f.Src(), "x");
  // mkdir does not create parents, so dst is made first; then a folder is made at the file's own
  // destination path.
  mkdir((f.Tmp / "dst").c_str(), 0755);
  mkdir(f.Dst().c_str(), 0755);
  f.Plan(faUpdateTarget);
  // Listed stored the folder's st_size; this sets the recorded size to 0, the value ListSide in
  // the thread tests records for folders.
  f.Item->TargetSize = 0;
  ASSERT_EQ(f.Copy(), cfDone);
  EXPECT_EQ(f.Item->State, fsError);
  EXPECT_NE(f.Item->ErrorMsg().find("folder"), std::string::npos) << f.Item->ErrorMsg();
}

TEST(CopyFile, Verification) {
  TFixture f;
  f.Context.Verification = true;
  // Expected as the start of the message, followed by each path with "=" and a value.
  f.Context.VerifyErrorText = "Verify error";
  WriteTextFile(f.Src(), "verified content");
  WriteTextFile(f.Dst(), "old");
  f.Plan(faUpdateTarget);
  ASSERT_EQ(f.Copy(), cfDone);
  EXPECT_EQ(f.Item->State, fsSuccessfully) << f.Item->ErrorMsg();

  // A copy that does not read back as its origin: the destination stays, the copy stays beside it.
  WriteTextFile(f.Dst(), "old");
  f.Plan(faUpdateTarget);
  const std::string temp = platform::TempCopyName(f.Dst());
  // When done reaches total and the temporary copy exists, it is overwritten. "damaged content!"
  // and "verified content" are both 16 bytes, so only the content differs, not the size.
  ASSERT_EQ(f.Copy([&](int64_t done, int64_t total) {
    if (done == total && PathExists(temp)) WriteTextFile(temp, "damaged content!");  // same size
  }), cfDone);
  EXPECT_EQ(f.Item->State, fsVerifyError);
  std::string msg = f.Item->ErrorMsg();
  EXPECT_EQ(msg.rfind("Verify error: " + f.Src() + "=", 0), 0u) << msg;
  EXPECT_NE(msg.find(", " + f.Dst() + "="), std::string::npos) << msg;
  // Beyond the fixed text, the message holds 16 more characters: two 8-character values, the
  // length FileOpSameCRC gives its checksum strings in FileOpTest.
  EXPECT_EQ(msg.size(), std::string("Verify error: " + f.Src() + "=" + ", " + f.Dst() + "=").size() + 16) << msg;
  EXPECT_EQ(ReadTextFile(f.Dst()), "old");
  // After a verify failure the temporary copy is expected to remain for inspection, and the
  // destination is not replaced.
  EXPECT_TRUE(PathExists(temp));
}

TEST(CopyFile, GroupCommitCompletesLater) {
  TFixture f;
  TCommitGroup group;
  f.Context.Group = &group;
  std::atomic<int> committed{0};
  f.Context.OnCommitted = [&](TFileItem& item) {
    EXPECT_EQ(&item, f.Item.get());
    EXPECT_EQ(item.State, fsSuccessfully);
    ++committed;
  };
  WriteTextFile(f.Src(), "grouped");
  f.Plan(faAddTarget);
  std::vector<int64_t> progress;
  // With a Group set, the copy returns cfPending and the item stays fsReady until the group
  // commits it.
  ASSERT_EQ(f.Copy([&](int64_t done, int64_t) { progress.push_back(done); }), cfPending);
  EXPECT_EQ(f.Item->State, fsReady) << "not final before the commit";
  // The commit and the OnCommitted call happen inside Flush, so the count is checked only after
  // it.
  group.Flush();
  EXPECT_EQ(committed, 1);
  EXPECT_EQ(ReadTextFile(f.Dst()), "grouped");
  // "grouped" is 7 bytes, so the last progress report equals the full size.
  EXPECT_EQ(progress.back(), 7) << "local copies report progress";
}

TEST(CopyFile, ALinkInTheDestinationPathIsNeverFollowed) {
  // dst/sub is a link to a folder outside the target.
  struct Case { TFileItemAction action; bool outsideFileExists; } cases[] = {
      {faAddTarget, false}, {faConflictUpdateTarget, true}};
  for (const auto& c : cases) {
    // The item sits in a subfolder, so the destination path runs through dst/sub.
    TFixture f("sub/a.txt");
    WriteTextFile(f.Src(), "origin");
    if (c.outsideFileExists) WriteTextFile(f.Tmp / "outside/a.txt", "outside");
    ASSERT_EQ(mkdir((f.Tmp / "dst").c_str(), 0755), 0);
    // Not asserted, because in the second case writing outside/a.txt has already created the
    // folder.
    mkdir((f.Tmp / "outside").c_str(), 0755);
    ASSERT_EQ(symlink((f.Tmp / "outside").c_str(), (f.Tmp / "dst/sub").c_str()), 0);
    // Planned after the link exists; lstat resolves dst/sub, so in the second case the listing
    // records outside/a.txt as the destination, and the copy must still refuse.
    f.Plan(c.action);
    f.Context.ConflictOption = coAuto;
    ASSERT_EQ(f.Copy(), cfDone);
    EXPECT_EQ(f.Item->State, fsError) << c.action;
    EXPECT_NE(f.Item->ErrorMsg().find("symbolic link"), std::string::npos) << f.Item->ErrorMsg();
    // When outside/a.txt is missing, the test expects ReadTextFile to give ""; the next check
    // confirms whether it exists.
    EXPECT_EQ(ReadTextFile(f.Tmp / "outside/a.txt"), c.outsideFileExists ? "outside" : "") << c.action;
    EXPECT_EQ(PathExists(f.Tmp / "outside/a.txt"), c.outsideFileExists) << c.action;
    EXPECT_FALSE(PathExists(platform::TempCopyName(f.Tmp / "outside/a.txt")));
    EXPECT_FALSE(PathExists(f.Tmp / "outside/a.txt (Conflict-Target)"));
  }
}

TEST(CopyFile, AFolderSwappedForALinkBetweenTwoCopiesIsNotReused) {
  TFixture f("sub/a.txt");
  std::unique_ptr<TFileItem> second(TFileItem::Create(f.Root.get(), "sub/b.txt"));
  WriteTextFile(f.Src(), "a");
  WriteTextFile(second->SourceFileName(), "b");
  mkdir((f.Tmp / "outside").c_str(), 0755);
  f.Plan(faAddTarget);
  ASSERT_EQ(f.Copy(), cfDone);
  ASSERT_EQ(f.Item->State, fsSuccessfully) << f.Item->ErrorMsg();

  // dst/sub was created as a real folder by the first copy; it is moved aside and a link takes its
  // name.
  ASSERT_EQ(rename((f.Tmp / "dst/sub").c_str(), (f.Tmp / "dst/moved").c_str()), 0);
  ASSERT_EQ(symlink((f.Tmp / "outside").c_str(), (f.Tmp / "dst/sub").c_str()), 0);
  // Set by hand instead of through Plan: "b" is 1 byte, and the destination is left unlisted as
  // for an add.
  second->SourceSize = 1;
  second->SourceModified = f.Item->SourceModified;
  second->Action = faAddTarget;
  // The same Context as the first copy is reused, so a folder made for item a must be checked
  // again before b is written into it.
  ASSERT_EQ(CopyFileItem(*second, f.Context, nullptr, {}), cfDone);
  EXPECT_EQ(second->State, fsError);
  EXPECT_NE(second->ErrorMsg().find("symbolic link"), std::string::npos) << second->ErrorMsg();
  EXPECT_FALSE(PathExists(f.Tmp / "outside/b.txt"));
  EXPECT_FALSE(PathExists(platform::TempCopyName(f.Tmp / "outside/b.txt")));
  EXPECT_FALSE(PathExists(platform::TempCopyName(f.Tmp / "dst/moved/b.txt")));
}
