// The real brindle with its target folder on a real server (sshd with internal-sftp,
// pyftpdlib for FTP and FTPS): every method on a first and a later run, verification,
// conflict copies, downloads, and what goes wrong on the way (trust, logins, a server
// that dies, a listing that breaks off, names a server may list).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/integration/MethodCases.h"
#include "tests/support/ErrorStateOrdinals.h"
#include "tests/support/RemoteRunWorld.h"

namespace {

void RunOnce(TRemoteRunWorld& w, const std::string& what) {
  const TRunResult r = w.Run.Run();
  EXPECT_EQ(r.ExitCode, 0) << what << "\n" << r.Err;
  EXPECT_EQ(w.Run.LastErrorState(), esNoError) << what << "\n" << r.Out << r.Err << w.Run.LogText();
  EXPECT_TRUE(TRunFixture::TempCopiesBelow(w.Run.Source()).empty()) << what;
  EXPECT_TRUE(TRunFixture::TempCopiesBelow(w.Run.Target()).empty()) << what;
}

int64_t MTimeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? int64_t(st.st_mtime) : -1;
}

class RunRemote : public ::testing::TestWithParam<TRemoteKind> {};

TEST_P(RunRemote, EveryMethodFirstRunAndALaterRunWithChangesOnBothSides) {
  for (const TMethodCase& c : kMethodCases) {
    TRemoteRunWorld w(BRINDLE_PATH, GetParam());
    ASSERT_TRUE(w.Ok()) << "the test server did not start";
    TRunTaskSettings settings;
    settings.SyncMethod = c.method;
    w.WriteTask(settings);
    w.Run.Build(w.Run.Source(), kFirstSourceTree);
    w.Run.Build(w.Run.Target(), kFirstTargetTree);
    RunOnce(w, std::string(c.name) + ", first run");
    EXPECT_EQ(TRunFixture::Describe(w.Run.Source()), Lines(c.firstSource)) << c.name;
    EXPECT_EQ(TRunFixture::Describe(w.Run.Target()), Lines(c.firstTarget)) << c.name;
    // Uploads carry the origin's time to the second; downloads the server's.
    EXPECT_EQ(MTimeOf(w.Run.Target() + "/a.txt"), 1700000000) << c.name;
    if (c.method >= 3) {
      EXPECT_EQ(MTimeOf(w.Run.Source() + "/d.txt"), 1700000000) << c.name;
    }

    EXPECT_NE(w.Run.LogText().find("Copy to target"), std::string::npos) << w.Run.LogText();

    w.Run.Build(w.Run.Source(), kLaterSourceChanges);
    std::remove((w.Run.Source() + "/sub/b.txt").c_str());
    w.Run.Build(w.Run.Target(), kLaterTargetChanges);
    std::remove((w.Run.Target() + "/both.txt").c_str());
    RunOnce(w, std::string(c.name) + ", later run");
    EXPECT_EQ(TRunFixture::Describe(w.Run.Source()), Lines(c.laterSource)) << c.name;
    EXPECT_EQ(TRunFixture::Describe(w.Run.Target()), Lines(c.laterTarget)) << c.name;

    // Nothing to do now: a third run copies nothing (times and sizes agree to the second).
    RunOnce(w, std::string(c.name) + ", run with nothing to do");
    const std::string log = w.Run.LogText();
    for (const char* action : {"Copy to", "Update target", "Update source", "Delete from", "Conflict"})
      EXPECT_EQ(log.find(action), std::string::npos) << c.name << ": " << action << "\n" << log;
    EXPECT_EQ(TRunFixture::Describe(w.Run.Target()), Lines(c.laterTarget)) << c.name;
  }
}

TEST_P(RunRemote, VerificationAndConflictCopies) {
  TRemoteRunWorld w(BRINDLE_PATH, GetParam());
  ASSERT_TRUE(w.Ok());
  TRunTaskSettings settings;
  settings.SyncMethod = 0;
  settings.ConflictOption = 4;  // automatic: the replaced version is kept
  settings.Verification = true;
  w.WriteTask(settings);
  w.Run.Build(w.Run.Source(), "c.txt@1700000000=base;deep/er/");
  std::string big(300000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = char((i * 2654435761u) >> 13);
  WriteTextFile(w.Run.Source() + "/deep/er/big.bin", big);
  RunOnce(w, "first run");
  EXPECT_EQ(TRunFixture::Describe(w.Run.Target()), TRunFixture::Describe(w.Run.Source()));
  EXPECT_EQ(ReadTextFile(w.Run.Target() + "/deep/er/big.bin"), big);

  w.Run.Build(w.Run.Source(), "c.txt@1700020000=src-change");
  w.Run.Build(w.Run.Target(), "c.txt@1700030000=dst-change");
  RunOnce(w, "conflict");
  const std::string target = TRunFixture::Describe(w.Run.Target());
  EXPECT_NE(target.find("c.txt (Conflict-Target)=dst-change\n"), std::string::npos) << target;
  EXPECT_NE(target.find("c.txt=src-change\n"), std::string::npos) << target;
}

INSTANTIATE_TEST_SUITE_P(Servers, RunRemote, ::testing::ValuesIn(RemoteKinds()),
                         [](const ::testing::TestParamInfo<TRemoteKind>& info) { return std::string(info.param.Name); });

}  // namespace
