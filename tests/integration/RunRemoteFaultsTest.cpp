// A remote target when things go wrong: trust and logins refused, a server that dies in
// the middle of an upload and comes back, a listing that breaks off, names a server may
// list, a huge folder and a path too long for the server. Each ends in a clear per-run or
// per-item error, never writes outside the target, and deletes nothing on a failed listing.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "tests/support/ErrorStateOrdinals.h"
#include "tests/support/RemoteRunWorld.h"

namespace {

const TRemoteKind kSftp{"sftp", "sftp", "", {}};
const TRemoteKind kFtp{"ftp", "ftp", "none", {}};
const TRemoteKind kFtps{"ftps", "ftps", "explicit", {}};

// A file of `size` bytes (a pattern, not one byte repeated) with the given time.
void WriteBig(const std::string& path, size_t size, time_t mtime) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = char((i * 2654435761u) >> 13);
  WriteTextFile(path, data);
  timespec times[2] = {{mtime, 0}, {mtime, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

std::string Everything(const TRemoteRunWorld& w, const TRunResult& r) {
  return r.Out + r.Err + w.Run.LogText() + ReadTextFile(w.Run.Dir() + "/home/debug.txt");
}

// known_hosts names the server with another key (the client's own): a changed host key.
void TrustAnotherHostKey(TRemoteRunWorld& w) {
  const std::string host = w.Server->HostKeyLine.substr(0, w.Server->HostKeyLine.find(' '));
  WriteTextFile(w.Run.Dir() + "/home/.ssh/known_hosts", host + " " + ReadTextFile(w.Server->Keys[0] + ".pub"));
}

TEST(RunRemoteFaults, RefusedTrustOrLoginEndsTheRunWithAClearErrorAndTouchesNothing) {
  struct Case {
    const char* name;
    TRemoteKind kind;
    std::function<void(TRemoteRunWorld&)> spoil;
    std::string expected;  // in the log's critical error
  } cases[] = {
      {"unknown host key", kSftp,
       [](TRemoteRunWorld& w) { WriteTextFile(w.Run.Dir() + "/home/.ssh/known_hosts", ""); }, "is unknown"},
      {"changed host key", kSftp,
       TrustAnotherHostKey, "has changed"},
      {"no key the server accepts", kSftp,
       [](TRemoteRunWorld& w) { unlink((w.Run.Dir() + "/home/.ssh/id_ed25519").c_str()); }, "refused"},
      {"wrong password", kFtp,
       [](TRemoteRunWorld& w) {
         WriteTextFile(w.Run.Dir() + "/home/.netrc", "machine 127.0.0.1 login tester password Wr0ngPa55\n");
         chmod((w.Run.Dir() + "/home/.netrc").c_str(), 0600);
       },
       "Login denied"},
      {"netrc readable by others", kFtp,
       [](TRemoteRunWorld& w) { chmod((w.Run.Dir() + "/home/.netrc").c_str(), 0644); }, ".netrc"},
      {"untrusted certificate", kFtps,
       [](TRemoteRunWorld& w) { unlink((w.Run.ConfigDir() + "/Certs/test-server.pem").c_str()); }, "certificate"},
      {"expired certificate", TRemoteKind{"ftps", "ftps", "explicit", {"--cert", "expired"}},
       [](TRemoteRunWorld&) {}, "certificate"},
      {"certificate for another host", TRemoteKind{"ftps", "ftps", "explicit", {"--cert", "wrong-host"}},
       [](TRemoteRunWorld&) {}, "subject name"},
  };
  for (const Case& c : cases) {
    TRemoteRunWorld w(BRINDLE_PATH, c.kind);
    ASSERT_TRUE(w.Ok()) << c.name;
    TRunTaskSettings settings;
    settings.SyncMethod = 2;  // exact copy: would delete what the target does not hold
    w.WriteTask(settings);
    w.Run.Build(w.Run.Source(), "a.txt@1700000000=A");
    w.Run.Build(w.Run.Target(), "keep.txt@1700000000=K");
    c.spoil(w);
    const TRunResult r = w.Run.Run();
    EXPECT_EQ(r.ExitCode, 0) << c.name;
    EXPECT_EQ(w.Run.LastErrorState(), esListingError) << c.name << "\n" << Everything(w, r);
    const std::string log = w.Run.LogText();
    EXPECT_NE(log.find("Critical error: "), std::string::npos) << c.name << "\n" << log;
    EXPECT_NE(log.find(c.expected), std::string::npos) << c.name << "\n" << log;
    if (c.expected != "refused" && c.expected != "Login denied" && c.expected != ".netrc") {
      EXPECT_NE(log.find(w.Server->Fingerprint), std::string::npos) << c.name << "\n" << log;
    }
    EXPECT_EQ(Everything(w, r).find("secret"), std::string::npos) << c.name;
    EXPECT_EQ(Everything(w, r).find("Wr0ngPa55"), std::string::npos) << c.name;
    EXPECT_EQ(TRunFixture::Describe(w.Run.Source()), "a.txt=A") << c.name;
    EXPECT_EQ(TRunFixture::Describe(w.Run.Target()), "keep.txt=K") << c.name;
  }
}

// With a snapshot, a two-way run first checks that the remote target exists: a changed
// host key there is a refusal, told as such, not a missing folder.
TEST(RunRemoteFaults, AChangedHostKeyBeforeALaterTwoWayRunIsARefusalNotAMissingFolder) {
  TRemoteRunWorld w(BRINDLE_PATH, kSftp);
  ASSERT_TRUE(w.Ok());
  TRunTaskSettings settings;
  settings.SyncMethod = 3;
  w.WriteTask(settings);
  w.Run.Build(w.Run.Source(), "a.txt@1700000000=A");
  TRunResult r = w.Run.Run();
  ASSERT_EQ(w.Run.LastErrorState(), esNoError) << r.Out << r.Err << w.Run.LogText();
  TrustAnotherHostKey(w);
  r = w.Run.Run();
  EXPECT_EQ(w.Run.LastErrorState(), esListingError) << r.Out << r.Err << w.Run.LogText();
  const std::string log = w.Run.LogText();
  EXPECT_NE(log.find("has changed"), std::string::npos) << log;
  EXPECT_NE(log.find(w.Server->Fingerprint), std::string::npos) << log;
  EXPECT_EQ(log.find("not exists"), std::string::npos) << log;
  EXPECT_EQ(TRunFixture::Describe(w.Run.Source()), "a.txt=A");
}

// A password written into the address is refused before any connection: it would be
// shown with every path of the run and sent as part of the login name.
TEST(RunRemoteFaults, APasswordInTheAddressIsRefusedAndShownNowhere) {
  TRemoteRunWorld w(BRINDLE_PATH, kFtp);
  ASSERT_TRUE(w.Ok());
  TRunTaskSettings settings;
  std::string url = w.TargetUrl();
  url.replace(url.find("tester@"), 7, "tester:Pa55InUrl@");
  settings.FolderPairs = {{w.Run.Source(), url}};
  w.WriteTask(settings);
  w.Run.Build(w.Run.Source(), "a.txt@1700000000=A");
  const TRunResult r = w.Run.Run();
  EXPECT_EQ(w.Run.LastErrorState(), esListingError) << r.Out << r.Err << w.Run.LogText();
  EXPECT_NE(w.Run.LogText().find("~/.netrc"), std::string::npos) << w.Run.LogText();
  const std::string activity = ReadTextFile(w.Run.ConfigDir() + "/Logs/" + TRunFixture::kTaskID + ".activity");
  EXPECT_EQ((Everything(w, r) + activity).find("Pa55InUrl"), std::string::npos) << Everything(w, r) << activity;
  EXPECT_EQ(TRunFixture::Describe(w.Run.Target()), "");
}

TEST(RunRemoteFaults, AServerThatCannotBeReachedEndsTheRunWithAListingError) {
  for (const char* url : {"sftp://u@127.0.0.1:1/x", "ftp://u@127.0.0.1:1/x", "sftp://u@no-such-host.invalid/x"}) {
    TRunFixture f(BRINDLE_PATH);
    TRunTaskSettings settings;
    settings.FolderPairs = {{f.Source(), url}};
    settings.ExtraLines = {"UseServ=1"};
    f.WriteTask(settings);
    f.Build(f.Source(), "a.txt=A");
    const TRunResult r = f.Run();
    EXPECT_EQ(r.ExitCode, 0) << url;
    EXPECT_EQ(f.LastErrorState(), esListingError) << url << "\n" << r.Out << r.Err << f.LogText();
    EXPECT_NE(f.LogText().find("Critical error: "), std::string::npos) << url;
    EXPECT_EQ(TRunFixture::Describe(f.Source()), "a.txt=A");
  }
}

// The server dies while a big file is uploaded: no file under its real name is ever
// half-written, and once the server is back the next run converges.
TEST(RunRemoteFaults, ServerKilledInTheMiddleOfAnUploadAndStartedAgain) {
  for (const TRemoteKind& kind : {kSftp, kFtp}) {
    TRemoteRunWorld w(BRINDLE_PATH, kind);
    ASSERT_TRUE(w.Ok());
    TRunTaskSettings settings;
    settings.SyncMethod = 2;
    settings.ThreadNumber = 1;
    settings.ExtraLines = {"SpeedOption=1"};  // 80 ms after each progress report: a slow upload
    w.WriteTask(settings);
    w.Run.Build(w.Run.Source(), "small.txt@1700000000=S;z/late.txt=L");
    WriteBig(w.Run.Source() + "/big.bin", 20 << 20, 1700000000);
    w.Run.Build(w.Run.Target(), "big.bin@1600000000=old big");
    const pid_t pid = w.Run.Start();
    ASSERT_TRUE(TRunFixture::WaitUntil(
        [&] {
          for (const std::string& t : TRunFixture::TempCopiesBelow(w.Run.Target())) {
            struct stat st {};
            if (stat(t.c_str(), &st) == 0 && st.st_size > 100000) return true;
          }
          return false;
        },
        60000))
        << kind.Name << ": the upload never started";
    w.StopServer();
    const TRunResult r = w.Run.Wait(pid);
    EXPECT_EQ(r.ExitCode, 0) << kind.Name;
    // Under its real name the old content or nothing, never a part of the new one.
    EXPECT_EQ(ReadTextFile(w.Run.Target() + "/big.bin"), "old big") << kind.Name;

    ASSERT_TRUE(w.RestartServer()) << kind.Name;
    settings.ExtraLines.clear();
    w.WriteTask(settings);
    const TRunResult again = w.Run.Run();
    EXPECT_EQ(w.Run.LastErrorState(), esNoError) << kind.Name << "\n" << again.Out << again.Err << w.Run.LogText();
    EXPECT_EQ(TRunFixture::Describe(w.Run.Target()), TRunFixture::Describe(w.Run.Source())) << kind.Name;
    EXPECT_TRUE(TRunFixture::TempCopiesBelow(w.Run.Target()).empty()) << kind.Name;
  }
}

// A stop during a slow upload ends the transfer itself: the run ends as stopped, and
// neither the file under its real name nor a temporary copy stays on the server.
TEST(RunRemoteFaults, AStopEndsAnUploadInTheMiddle) {
  for (const TRemoteKind& kind : {kSftp, kFtp}) {
    TRemoteRunWorld w(BRINDLE_PATH, kind);
    ASSERT_TRUE(w.Ok());
    TRunTaskSettings settings;
    settings.ThreadNumber = 1;
    settings.ExtraLines = {"SpeedOption=5"};  // 400 ms after each progress report
    w.WriteTask(settings);
    WriteBig(w.Run.Source() + "/big.bin", 40 << 20, 1700000000);
    const pid_t pid = w.Run.Start();
    ASSERT_TRUE(TRunFixture::WaitUntil([&] { return !TRunFixture::TempCopiesBelow(w.Run.Target()).empty(); }, 60000))
        << kind.Name;
    WriteTextFile(w.Run.StopFile(), "");
    const TRunResult r = w.Run.Wait(pid);
    EXPECT_EQ(r.ExitCode, 0) << kind.Name;
    EXPECT_EQ(w.Run.LastErrorState(), esUserBreaked) << kind.Name << "\n" << r.Out << r.Err << w.Run.LogText();
    EXPECT_FALSE(PathExists(w.Run.Target() + "/big.bin")) << kind.Name;
    EXPECT_TRUE(TRunFixture::TempCopiesBelow(w.Run.Target()).empty()) << kind.Name;
  }
}

// The connection drops while a folder is listed: the listing fails as a whole and a
// two-way run deletes nothing on either side.
TEST(RunRemoteFaults, AConnectionThatDropsInTheMiddleOfAListingDeletesNothing) {
  TRemoteRunWorld w(BRINDLE_PATH, kFtp);
  ASSERT_TRUE(w.Ok());
  TRunTaskSettings settings;
  settings.SyncMethod = 3;  // two-way: a folder missing on one side would be deleted on the other
  w.WriteTask(settings);
  w.Run.Build(w.Run.Source(), "a.txt@1700000000=A;deep/x.txt@1700000000=X;deep/y.txt@1700000000=Y");
  ASSERT_EQ(w.Run.Run().ExitCode, 0);
  ASSERT_EQ(w.Run.LastErrorState(), esNoError) << w.Run.LogText();
  const std::string before = TRunFixture::Describe(w.Run.Source());
  ASSERT_EQ(TRunFixture::Describe(w.Run.Target()), before);

  w.Kind.Extra = {"--drop-listing", "deep"};
  w.StopServer();
  ASSERT_TRUE(w.RestartServer());
  const TRunResult r = w.Run.Run();
  EXPECT_EQ(w.Run.LastErrorState(), esListingError) << r.Out << r.Err << w.Run.LogText();
  EXPECT_NE(w.Run.LogText().find("Failed to list target"), std::string::npos) << w.Run.LogText();
  EXPECT_EQ(TRunFixture::Describe(w.Run.Source()), before);
  EXPECT_EQ(TRunFixture::Describe(w.Run.Target()), before);
}

// The server's folder emptied (a disk not mounted on the server, a folder wiped): a two-way
// run must not read that as "everything was deleted there" and empty the source. The
// remote root is guarded like a local one, from what the listing found; a listing that
// breaks off does not change what the guard remembers.
TEST(RunRemoteFaults, AnEmptiedRemoteTargetStopsATwoWayRunBeforeAnyDeletion) {
  TRemoteRunWorld w(BRINDLE_PATH, kSftp);
  ASSERT_TRUE(w.Ok());
  TRunTaskSettings settings;
  settings.SyncMethod = 3;
  w.WriteTask(settings);
  w.Run.Build(w.Run.Source(), "a.txt@1700000000=A;deep/x.txt@1700000000=X");
  for (int run = 0; run < 2; ++run) {
    const TRunResult r = w.Run.Run();
    ASSERT_EQ(w.Run.LastErrorState(), esNoError) << r.Out << r.Err << w.Run.LogText();
  }
  const std::string before = TRunFixture::Describe(w.Run.Source());
  ASSERT_EQ(TRunFixture::Describe(w.Run.Target()), before);

  for (const char* rel : {"/deep/x.txt", "/a.txt"}) unlink((w.Run.Target() + rel).c_str());
  rmdir((w.Run.Target() + "/deep").c_str());
  for (int run = 0; run < 2; ++run) {  // the second run is refused as well
    const TRunResult r = w.Run.Run();
    EXPECT_EQ(w.Run.LastErrorState(), esTargetFolderEmpty) << r.Out << r.Err << w.Run.LogText();
    EXPECT_EQ(TRunFixture::Describe(w.Run.Source()), before) << w.Run.LogText();
    EXPECT_EQ(TRunFixture::Describe(w.Run.Target()), "");
  }

  // One placeholder left on purpose: the deletions go through.
  w.Run.Build(w.Run.Target(), "placeholder.txt=P");
  const TRunResult r = w.Run.Run();
  EXPECT_EQ(w.Run.LastErrorState(), esNoError) << r.Out << r.Err << w.Run.LogText();
  EXPECT_EQ(TRunFixture::Describe(w.Run.Source()), Lines("placeholder.txt=P"));
}

// What a server may list: a name with a control character, one that is not UTF-8, links
// (one leading out of the target). Exact copy deletes what the source does not hold,
// except what it could not see or must not follow.
TEST(RunRemoteFaults, NamesAServerListsAndLinksThatAreNeverFollowed) {
  TRemoteRunWorld w(BRINDLE_PATH, kSftp);
  ASSERT_TRUE(w.Ok());
  TRunTaskSettings settings;
  settings.SyncMethod = 2;
  w.WriteTask(settings);
  w.Run.Build(w.Run.Source(), "keep.txt@1700000000=K");
  const std::string outside = w.Run.Dir() + "/outside";
  w.Run.Build(outside, "precious.txt=P");
  WriteTextFile(w.Run.Target() + "/bad\x01name.txt", "B");
  WriteTextFile(w.Run.Target() + "/caf\xe9.txt", "C");
  ASSERT_EQ(symlink(outside.c_str(), (w.Run.Target() + "/out").c_str()), 0);
  const TRunResult r = w.Run.Run();
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(w.Run.LastErrorState(), esNoError) << r.Out << r.Err << w.Run.LogText();
  // The control-character name was left alone (and reported), the link too; the other
  // target-only file went.
  EXPECT_TRUE(PathExists(w.Run.Target() + "/bad\x01name.txt"));
  EXPECT_FALSE(PathExists(w.Run.Target() + "/caf\xe9.txt"));
  struct stat st {};
  EXPECT_EQ(lstat((w.Run.Target() + "/out").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(TRunFixture::Describe(outside), "precious.txt=P");
  EXPECT_EQ(ReadTextFile(w.Run.Target() + "/keep.txt"), "K");
  EXPECT_NE(w.Run.LogText().find("cannot be synchronised"), std::string::npos) << w.Run.LogText();
  EXPECT_NE(w.Run.LogText().find("not followed"), std::string::npos) << w.Run.LogText();
}

// A local name the server's listing would never show (a control character) is not
// uploaded: once there, a two-way run would miss it on the server, read that as "deleted
// there" and delete the source file.
TEST(RunRemoteFaults, ALocalNameTheServerListingCannotShowIsNeitherUploadedNorDeleted) {
  TRemoteRunWorld w(BRINDLE_PATH, kSftp);
  ASSERT_TRUE(w.Ok());
  TRunTaskSettings settings;
  settings.SyncMethod = 3;
  w.WriteTask(settings);
  w.Run.Build(w.Run.Source(), "keep.txt@1700000000=K");
  WriteTextFile(w.Run.Source() + "/bad\x01name.txt", "B");
  for (int run = 0; run < 2; ++run) {
    const TRunResult r = w.Run.Run();
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(ReadTextFile(w.Run.Source() + "/bad\x01name.txt"), "B") << run << "\n" << w.Run.LogText();
    EXPECT_FALSE(PathExists(w.Run.Target() + "/bad\x01name.txt")) << run;
    EXPECT_EQ(ReadTextFile(w.Run.Target() + "/keep.txt"), "K") << run;
    EXPECT_NE(w.Run.LogText().find("Run time exclusion"), std::string::npos) << w.Run.LogText();
  }
}

TEST(RunRemoteFaults, AHundredThousandEntriesInOneFolder) {
  TRemoteRunWorld w(BRINDLE_PATH, kSftp);
  ASSERT_TRUE(w.Ok());
  TRunTaskSettings settings;
  settings.SyncMethod = 0;  // update: the target's own files stay
  w.WriteTask(settings);
  w.Run.Build(w.Run.Source(), "big/new.txt@1700000000=N");
  const std::string folder = w.Run.Target() + "/big";
  mkdir(folder.c_str(), 0755);
  for (int i = 0; i < 100000; ++i) {
    const std::string path = folder + "/f" + std::to_string(i);
    const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  const TRunResult r = w.Run.Run();
  EXPECT_EQ(w.Run.LastErrorState(), esNoError) << r.Out << r.Err;
  EXPECT_EQ(ReadTextFile(folder + "/new.txt"), "N");
  EXPECT_TRUE(PathExists(folder + "/f99999"));
}

// A path longer than the server takes (the target folder is already deep, the source's
// paths are not) fails its items with the server's words; the run goes on with the rest.
TEST(RunRemoteFaults, APathLongerThanTheServerAllows) {
  for (const TRemoteKind& kind : {kSftp, kFtp}) {
    TRemoteRunWorld w(BRINDLE_PATH, kind);
    ASSERT_TRUE(w.Ok());
    // The task's folder can be about 2,000 characters long, a local path about 4,000: a
    // deep target folder and a deep source tree together pass the server's limit of 4,096.
    std::string longRoot;
    for (int i = 0; i < 7; ++i) longRoot += (i ? "/" : "") + std::string(240, char('a' + i));
    w.Run.Build(w.Run.Target(), longRoot + "/");
    TRunTaskSettings settings;
    settings.FolderPairs = {{w.Run.Source(), w.TargetUrl(longRoot)}};
    w.WriteTask(settings);
    std::string deep;
    for (int i = 0; i < 10; ++i) deep += std::string(240, char('k' + i)) + "/";
    w.Run.Build(w.Run.Source(), "ok.txt@1700000000=OK;" + deep + "x.txt@1700000000=X");
    const TRunResult r = w.Run.Run();
    EXPECT_EQ(r.ExitCode, 0) << kind.Name;
    EXPECT_EQ(w.Run.LastErrorState(), esFilesFailed) << kind.Name << "\n" << r.Out << r.Err << w.Run.LogText();
    EXPECT_EQ(ReadTextFile(w.Run.Target() + "/" + longRoot + "/ok.txt"), "OK") << kind.Name;
  }
}

}  // namespace
