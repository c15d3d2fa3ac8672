/*
 * Covers expansion of %NAME% placeholders from the environment, from predefined and user lists and
 * from the configuration, and the mapping of volume labels to mount points. Names match regardless
 * of case, and unknown names stay as written. The volume and share results depend on the mounts
 * that TMountFixture declares.
 */
#include "libs/utils/Variables.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "libs/config/Config.h"
#include "libs/config/ConfigVariables.h"
#include "tests/support/MountFixture.h"
#include "tests/support/TempDir.h"

TEST(Variables, ExpandEnvVariables) {
  // Each entry splits at its first '=', so a value may contain more of them.
  const std::vector<std::string> env = {"PATH=/bin", "LS_COLORS=rs=0:di=01", "=C:=C:\\",
                                        "lower=v", "EMPTY="};
  struct Case { const char* text; const char* expected; } cases[] = {
      {"%PATH%/x", "/bin/x"},
      {"%path%%Path%", "/bin/bin"},
      {"%LS_COLORS%", "rs=0:di=01"},  // values may hold "="
      {"%Lower%", "v"},
      {"a%EMPTY%b", "ab"},
      {"%FOO%/x", "%FOO%/x"},
      {"%%", "%%"},
      {"%PATH", "%PATH"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandEnvVariables(c.text, env), c.expected) << c.text;

  // Without an explicit list, the process environment is read.
  setenv("QM_VARIABLES_TEST", "from env", 1);
  EXPECT_EQ(ExpandEnvVariables("<%qm_variables_test%>"), "<from env>");
}

// GetVolumeList returns the count and replaces earlier contents rather than appending. A mount
// without a label gets an empty label, so both lists stay aligned by index.
TEST(Variables, GetVolumeList) {
  TMountFixture fixture;
  std::vector<std::string> mountPoints{"stale"}, labels;
  ASSERT_EQ(GetVolumeList(mountPoints, labels), 4);
  EXPECT_EQ(mountPoints, (std::vector<std::string>{"/", "/media/ann/Backup Disk", "/mnt/data",
                                                   "/media/ann/Second"}));
  EXPECT_EQ(labels, (std::vector<std::string>{"rootfs", "Backup Disk", "", "SECOND"}));
}

// A label matches regardless of case and must be followed by '/' or end the path, so 'Backup
// Disk:x' stays. Labels with no mounted volume, one-letter drives and URLs are left untouched. A
// label on '/' joins without doubling the slash.
TEST(Variables, ResolveVolumeLabel) {
  TMountFixture fixture;
  struct Case { const char* path; const char* expected; } cases[] = {
      {"Backup Disk:/Photos", "/media/ann/Backup Disk/Photos"},
      {"backup disk:/Photos/12:30.jpg", "/media/ann/Backup Disk/Photos/12:30.jpg"},
      {"Backup Disk:", "/media/ann/Backup Disk"},
      {"second:/a", "/media/ann/Second/a"},
      {"rootfs:/etc", "/etc"},
      {"data:/x", "data:/x"},          // /mnt/data carries no label
      {"Offline:/x", "Offline:/x"},    // labelled but not mounted
      {"Nobody:/x", "Nobody:/x"},
      {"C:/x", "C:/x"},
      {"/home/ann/a:b", "/home/ann/a:b"},
      {"Backup Disk:x", "Backup Disk:x"},
      {"sftp://Backup Disk:22/x", "sftp://Backup Disk:22/x"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ResolveVolumeLabel(c.path), c.expected) << c.path;
}

// Predefined variables are replaced first, then the user's, and then environment names, volume
// labels and share paths are resolved. That is why '%DATE2%' ends as the literal '%DATE%', while
// '%PHOTOS%' becomes a mounted path. Names and values are used literally, so '.', '$1' and '\0'
// have no regex meaning, and an entry without a name is skipped.
TEST(Variables, ExpandVariables) {
  TMountFixture fixture;
  setenv("QM_VARIABLES_HOME", "/home/ann", 1);
  const std::vector<std::string> predefined = {"%CONFIG_DIR%=/var/lib/quillmere/",
                                               "%DATE%=20130302", "%A.B%=dot", "%DOLLAR%=$1\\0"};
  const std::vector<std::string> user = {"%PHOTOS%=Backup Disk:/Photos",
                                         "%HOMEVAR%=%QM_VARIABLES_HOME%/x", "=ignored",
                                         "%DATE2%=%DATE%"};
  struct Case { const char* text; const char* expected; } cases[] = {
      {"%CONFIG_DIR%Logs", "/var/lib/quillmere/Logs"},
      {"%config_dir%Logs", "/var/lib/quillmere/Logs"},
      {"%FOO%/x", "%FOO%/x"},
      {"%PHOTOS%/%DATE%", "/media/ann/Backup Disk/Photos/20130302"},
      {"%HOMEVAR%", "/home/ann/x"},
      {"%AxB%", "%AxB%"},                 // names are literal, not patterns
      {"%DOLLAR%", "$1\\0"},              // values are literal
      {"%DATE2%", "%DATE%"},              // predefined ones ran before the user's
      {"//nas/photos/2020", "/mnt/nas/2020"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandVariables(c.text, predefined, user), c.expected) << c.text;
  // With both lists empty, %HOME% still expands from the environment.
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(ExpandVariables("%HOME%/x", {}, {}), std::string(home) + "/x");
}

// The configuration singleton is freed before and after, so this test gets a fresh instance whose
// folder comes from the environment variable set here. The one-argument ExpandVariables takes its
// predefined values and UserVariables from that instance. %DATE% always expands to eight
// characters.
TEST(Variables, ExpandVariablesWithTheConfiguration) {
  TempDir dir;
  TConfig::FreeInstance();
  setenv("QUILLMERE_CONFIG_DIR", dir.Path().c_str(), 1);
  TConfig* config = TConfig::GetInstance();
  config->UserVariables = {"%PHOTOS%=/srv/photos"};
  EXPECT_EQ(ExpandVariables("%CONFIG_DIR%Logs"), config->ConfigFolder() + "Logs");
  EXPECT_EQ(ExpandVariables("%photos%/2020"), "/srv/photos/2020");
  EXPECT_EQ(ExpandVariables("%DATE%").size(), 8u);
  TConfig::FreeInstance();
  unsetenv("QUILLMERE_CONFIG_DIR");
}
