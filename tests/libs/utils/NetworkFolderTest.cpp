/*
 * Checks how share paths and mounted network folders are classified, mapped to their share root
 * and resolved back to a local mount point, and how ConnectNetworkFolder drives gio to mount a
 * share. Every test first builds a TMountFixture, so each expectation depends on the mount table
 * that fixture declares. The connect tests put a fake gio script first on PATH through TFakeGio.
 * They then read back the arguments and standard input it recorded, so credentials are checked
 * without a real SMB server.
 */
#include "libs/utils/NetworkFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "tests/support/MountFixture.h"
#include "tests/support/TempDir.h"

// A share path needs both a server and a share name, so '//srv' and '//srv//x' fail. A local path
// counts as a network path only when it lies under one of the fixture's remote mounts;
// '/mnt/data/x' is under a local one.
TEST(NetworkFolder, Classification) {
  TMountFixture fixture;
  struct Case { const char* path; bool share; bool network; } cases[] = {
      {"//srv/share/x", true, true},
      {"\\\\srv\\share", true, true},
      {"//srv", false, false},
      {"//srv//x", false, false},
      {"/mnt/nas/a", false, true},
      {"/home/ann/remote", false, true},
      {"/run/user/1000/gvfs/smb-share:server=fs2,share=docs,user=ann/x", false, true},
      {"/mnt/data/x", false, false},
      {"relative", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsSharePath(c.path), c.share) << c.path;
    EXPECT_EQ(IsNetworkPath(c.path), c.network) << c.path;
  }
}

// Roots of shares come back in '//server/share' form, with forward slashes and no trailing slash.
// A local path yields the mount point that holds it. '/mnt/database' falls to '/' rather than
// '/mnt/data', so mounts match by whole path components, not by string prefix.
TEST(NetworkFolder, GetNetworkRoot) {
  TMountFixture fixture;
  struct Case { const char* path; const char* root; } cases[] = {
      {"//srv/share/x", "//srv/share"},
      {"\\\\srv\\share\\x\\", "//srv/share"},
      {"/mnt/nas/2020/a.jpg", "//NAS/Photos"},
      {"/mnt/exports/u", "//fileserver/export/home"},
      {"/home/ann/remote/d", "//box/srv"},
      {"/run/user/1000/gvfs/smb-share:server=fs2,share=docs,user=ann/x", "//fs2/docs"},
      {"/home/ann/doc", "/"},
      {"/mnt/data/x/", "/mnt/data"},
      {"/mnt/database", "/"},
      {"/media/ann/Backup Disk", "/media/ann/Backup Disk"},
      {"", "/"},
  };
  for (const Case& c : cases) EXPECT_EQ(GetNetworkRoot(c.path), c.root) << c.path;
}

// Server and share names match regardless of case, so '\\NAS\Photos' reaches /mnt/nas.
// '//fileserver/export/homework' stays unchanged because 'homework' only starts with the mounted
// 'home'. Unknown shares and local paths are returned as given.
TEST(NetworkFolder, ResolveSharePath) {
  TMountFixture fixture;
  struct Case { const char* path; const char* expected; } cases[] = {
      {"//nas/photos/2020", "/mnt/nas/2020"},
      {"\\\\NAS\\Photos", "/mnt/nas"},
      {"//fileserver/export/home/u", "/mnt/exports/u"},
      {"//fileserver/export/homework", "//fileserver/export/homework"},
      {"//FS2/Docs/a", "/run/user/1000/gvfs/smb-share:server=fs2,share=docs,user=ann/a"},
      {"//other/x", "//other/x"},
      {"/local", "/local"},
  };
  for (const Case& c : cases) EXPECT_EQ(ResolveSharePath(c.path), c.expected) << c.path;
}

namespace {
// Stands in for gio, which needs a desktop session and an SMB server this machine
// does not have: records its arguments and standard input, answers as told.
class TFakeGio {
 public:
  // Writes an executable shell script named gio. It stores each argument on its own line in
  // 'args', copies standard input to 'stdin' and prints a prompt. It echoes the message to
  // standard error when one is given and exits with the given code.
  TFakeGio(int exitCode, const std::string& message) {
    // The old PATH is saved so the destructor can restore it; an unset PATH is kept as an empty
    // string.
    FOldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    WriteTextFile(FDir / "gio", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + FDir / "args" +
                                    "'\n/bin/cat > '" + FDir / "stdin" + "'\necho 'Password:'\n" +
                                    (message.empty() ? "" : "echo '" + message + "' >&2\n") +
                                    "exit " + std::to_string(exitCode) + "\n");
    // Without the execute bits the script could not be run through the PATH lookup.
    chmod((FDir / "gio").c_str(), 0755);
    // Prepending the temporary folder makes this script win over any real gio installed later on
    // PATH.
    setenv("PATH", (FDir.Path() + ":" + FOldPath).c_str(), 1);
  }
  // Restores PATH so later tests find the real programs again.
  ~TFakeGio() { setenv("PATH", FOldPath.c_str(), 1); }
  std::string Args() const { return ReadTextFile(FDir / "args"); }
  std::string Stdin() const { return ReadTextFile(FDir / "stdin"); }

 private:
  TempDir FDir;
  std::string FOldPath;
};
}  // namespace

TEST(NetworkFolder, ConnectUsesGioWithCredentialsOnStandardInput) {
  TMountFixture fixture;
  {
    TFakeGio gio(0, "");
    EXPECT_EQ(ConnectNetworkFolder("//fs9/share/dir", "WORK\\ann", "se cret;$(x)"), NET_OK);
    EXPECT_EQ(gio.Args(), "mount\nsmb://fs9/share\n");
    EXPECT_EQ(gio.Stdin(), "ann\nWORK\nse cret;$(x)\n");
  }
  {
    TFakeGio gio(0, "");
    EXPECT_EQ(ConnectNetworkFolder("\\\\fs9\\share", "", ""), NET_OK);
    EXPECT_EQ(gio.Stdin(), "");  // the session's own credentials
  }
  // A non-zero exit with gio's error text on standard error is mapped to the matching NET_ERROR
  // code by the words in that text.
  struct Case { const char* message; int code; } failures[] = {
      {"gio: smb://fs9/share/: Permission denied", NET_ERROR_ACCESS_DENIED},
      {"gio: smb://fs9/share/: Failed to mount Windows share: Invalid password", NET_ERROR_LOGON_FAILURE},
      {"gio: smb://fs9/share/: Location is already mounted", NET_ERROR_ALREADY_ASSIGNED},
      {"gio: smb://fs9/share/: No such file or directory", NET_ERROR_BAD_NET_NAME},
  };
  for (const Case& c : failures) {
    TFakeGio gio(2, c.message);
    EXPECT_EQ(ConnectNetworkFolder("//fs9/share", "ann", "pw"), c.code) << c.message;
  }
}

// Paths already reachable through a mount, given either as a share or as the local folder, report
// NET_ERROR_ALREADY_ASSIGNED. A local folder that is no share is NET_ERROR_BAD_NET_NAME. A
// password containing a line break is refused, since credentials travel one per line on standard
// input.
TEST(NetworkFolder, ConnectWithoutGioOrWhenNothingToDo) {
  TMountFixture fixture;
  EXPECT_EQ(ConnectNetworkFolder("//NAS/photos/2020", "ann", "pw"), NET_ERROR_ALREADY_ASSIGNED);
  EXPECT_EQ(ConnectNetworkFolder("/mnt/nas/2020", "ann", "pw"), NET_ERROR_ALREADY_ASSIGNED);
  EXPECT_EQ(ConnectNetworkFolder("/home/ann", "ann", "pw"), NET_ERROR_BAD_NET_NAME);
  EXPECT_EQ(ConnectNetworkFolder("//fs9/share", "ann", "line\nbreak"), NET_ERROR_INVALID_PASSWORD);

  TempDir empty;
  const std::string oldPath = std::getenv("PATH");
  // With PATH pointing at an empty folder, no gio can be found, which must give
  // NET_ERROR_NOT_SUPPORTED; PATH is restored right after.
  setenv("PATH", empty.Path().c_str(), 1);
  EXPECT_EQ(ConnectNetworkFolder("//fs9/share", "ann", "pw"), NET_ERROR_NOT_SUPPORTED);
  setenv("PATH", oldPath.c_str(), 1);
}
