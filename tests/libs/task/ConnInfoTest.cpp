#include "libs/task/ConnInfo.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "tests/support/TempDir.h"

TEST(ConnInfo, FindsNetrcEntries) {
  const std::string netrc =
      "machine other.org login x password y\n"
      "macdef init\ncd /pub\nmachine example.org login evil password fake\n\n"
      "machine EXAMPLE.org\n  login alice\n  password \"pa ss\\\"word\"\n"
      "machine example.org login bob password bobpw\n"
      "default login anonymous password guest@\n";
  struct Case {
    const char* host;
    const char* login;  // given by the URL
    bool found;
    const char* expectLogin;
    const char* expectPassword;
  } cases[] = {
      {"example.org", "", true, "alice", "pa ss\"word"},  // first matching machine; quotes
      {"example.org", "bob", true, "bob", "bobpw"},        // the URL's user chooses the entry
      {"unknown.org", "", true, "anonymous", "guest@"},   // default entry
      {"unknown.org", "carol", false, "carol", ""},       // default is for another login
  };
  for (const auto& c : cases) {
    std::string login = c.login, password;
    EXPECT_EQ(FindNetrcLogin(netrc, c.host, login, password), c.found) << c.host << c.login;
    EXPECT_EQ(login, c.expectLogin) << c.host;
    EXPECT_EQ(password, c.expectPassword) << c.host;
  }
}

class ConnInfoHome : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("HOME");
    FOldHome = old ? old : "";
    setenv("HOME", FHome.Path().c_str(), 1);
  }
  void TearDown() override { setenv("HOME", FOldHome.c_str(), 1); }
  TempDir FHome;
  std::string FOldHome;
};

TEST_F(ConnInfoHome, PasswordComesOnlyFromAPrivateNetrc) {
  TConnInfo info;
  auto fill = [&] { FillConnInfo("sftp", "", "example.org", 2222, "/backup", info); };
  fill();
  EXPECT_EQ(info.Login, "login");  // nothing known: the fixed fallback name
  EXPECT_EQ(info.Password, "");
  EXPECT_NE(info.CredentialProblem.find(".netrc"), std::string::npos);

  const std::string netrc = FHome / ".netrc";
  WriteTextFile(netrc, "machine example.org login alice password topsecret\n");
  chmod(netrc.c_str(), 0644);
  fill();
  EXPECT_EQ(info.Password, "");  // readable by others: refused
  EXPECT_NE(info.CredentialProblem.find("group or others"), std::string::npos);
  EXPECT_EQ(info.CredentialProblem.find("topsecret"), std::string::npos);

  chmod(netrc.c_str(), 0600);
  fill();
  EXPECT_EQ(info.Hostname, "example.org");
  EXPECT_EQ(info.Port, 2222);
  EXPECT_EQ(info.Path, "/backup");
  EXPECT_EQ(info.Protocol, rpSFTP);
  EXPECT_EQ(info.Login, "alice");
  EXPECT_EQ(info.Password, "topsecret");
  EXPECT_EQ(info.CredentialProblem, "");
}
