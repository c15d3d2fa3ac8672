// Headless runs over a share that is not mounted yet, with a stored login. This machine
// has no SMB server, so a stand-in gio on PATH "mounts" a local folder the way gvfs
// shows its mounts: an entry smb-share:server=...,share=... in $XDG_RUNTIME_DIR/gvfs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/support/RunFixture.h"

namespace {

constexpr int esNoError = 1, esNetfolderUnavailable = 12;

class NetworkLogin : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteTextFile(F.Dir() + "/share/data/photo.jpg", "pixels");
    // Answers like gio: a prompt, then an error line and exit 2, or the mount.
    WriteTextFile(F.Dir() + "/bin/gio",
                  "#!/bin/sh\n"
                  "[ \"$1\" = mount ] || exit 1\n"
                  "rest=${2#smb://}; server=${rest%%/*}; share=${rest#*/}\n"
                  "read user; read domain; read password\n"
                  "echo \"$user\" >> '" + F.Dir() + "/gio-users'\n"
                  "echo 'Password:'\n"
                  "if [ \"$server\" != fs9 ]; then echo \"gio: $2/: Failed to mount Windows share: Connection refused\" >&2; exit 2; fi\n"
                  "if [ \"$password\" != 's3cret pw' ]; then echo \"gio: $2/: Failed to mount Windows share: Permission denied\" >&2; exit 2; fi\n"
                  "mkdir -p \"$XDG_RUNTIME_DIR/gvfs\"\n"
                  "ln -s '" + F.Dir() + "/share' \"$XDG_RUNTIME_DIR/gvfs/smb-share:server=$server,share=$share\"\n");
    chmod((F.Dir() + "/bin/gio").c_str(), 0755);
    F.PathPrefix = F.Dir() + "/bin";
  }
  void Task(const std::string& source, const std::string& password) {
    TRunTaskSettings s;
    s.FolderPairs = {{source, F.Target()}};
    s.ExtraLines = {"NetworkLoginPath0=//fs9/photos", "NetworkLoginName0=WORK\\ann",
                    "NetworkLoginPasswd0=" + password, "NetworkLoginPath1=//nosuch/photos",
                    "NetworkLoginName1=ann", "NetworkLoginPasswd1=" + password};
    F.WriteTask(s);
  }
  // Nothing the run wrote or printed holds the password.
  void ExpectNoPassword(const std::string& password, const TRunResult& r) {
    EXPECT_EQ(F.LogText().find(password), std::string::npos);
    EXPECT_EQ(F.ActivityText().find(password), std::string::npos);
    EXPECT_EQ(r.Out.find(password), std::string::npos);
    EXPECT_EQ(r.Err.find(password), std::string::npos);
  }

  TRunFixture F{BRINDLE_PATH};
};

}  // namespace

TEST_F(NetworkLogin, MountedShareIsUsedForTheRun) {
  Task("//fs9/photos/data", "s3cret pw");
  const TRunResult r = F.Run();
  EXPECT_EQ(F.LastErrorState(), esNoError) << F.LogText();
  EXPECT_EQ(ReadTextFile(F.Target() + "/photo.jpg"), "pixels");
  EXPECT_EQ(ReadTextFile(F.Dir() + "/gio-users"), "ann\n");  // the domain went on its own line
  ExpectNoPassword("s3cret pw", r);
  // A second run finds the share mounted and does not log in again.
  F.Run();
  EXPECT_EQ(F.LastErrorState(), esNoError);
  EXPECT_EQ(ReadTextFile(F.Dir() + "/gio-users"), "ann\n");
}

TEST_F(NetworkLogin, RefusedLoginOrUnreachableServerFailsWithTheSystemsWords) {
  struct Case {
    const char* source;
    const char* password;
    std::string line;
  } cases[] = {
      {"//fs9/photos/data", "wrong-Pa55",
       "Unable to login to source : //fs9/photos/data (gio: smb://fs9/photos/: Failed to mount Windows share: "
       "Permission denied)"},
      {"//nosuch/photos/data", "s3cret pw",
       "Unable to login to source : //nosuch/photos/data (gio: smb://nosuch/photos/: Failed to mount Windows "
       "share: Connection refused)"},
  };
  for (const Case& c : cases) {
    Task(c.source, c.password);
    const TRunResult r = F.Run();
    EXPECT_EQ(F.LastErrorState(), esNetfolderUnavailable) << c.source;
    EXPECT_NE(F.LogText().find(c.line), std::string::npos) << F.LogText();
    EXPECT_FALSE(PathExists(F.Target() + "/photo.jpg"));
    ExpectNoPassword(c.password, r);
  }
}
