// The remote adapter against real servers on 127.0.0.1: sshd (SFTP) and pyftpdlib
// (plain FTP, explicit and implicit TLS, and a server without MLSD that lists by LIST).
#include "libs/remote/FTPClient.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "tests/support/TempDir.h"
#include "tests/support/TestServers.h"

namespace {

// One server setup for the parameterized tests: a test-name suffix, the rp protocol constant, the
// FTP TLS mode and extra server arguments.
struct TServerKind {
  const char* Name;
  int Protocol;
  const char* Tls;  // FTP: none, explicit, implicit
  std::vector<std::string> Extra;
};

// A running server and a client configured for it, with trust set up as a user would.
struct TRemoteFixture {
  TempDir Dir;
  std::string Root, State;
  std::unique_ptr<TTestServer> Server;
  std::string Base;  // the remote path of Root

  // Creates the root and state folders and starts the server. SFTP addresses files by absolute
  // path, and its host key goes into known_hosts. FTP serves Root as its top, so Base is empty and
  // remote paths start with '/'. A server certificate is copied into Certs so the client trusts
  // it.
  bool Start(const TServerKind& kind) {
    Root = Dir / "root";
    State = Dir / "state";
    mkdir(Root.c_str(), 0755);
    mkdir(State.c_str(), 0700);
    if (kind.Protocol == rpSFTP) {
      Server = TTestServer::StartSftp(State, "locked-pass");
      Base = Root;
      if (Server) WriteTextFile(Dir / "known_hosts", Server->HostKeyLine + "\n");
    } else {
      std::vector<std::string> extra = kind.Extra;
      int port = 0;
      if (std::string(kind.Tls) == "implicit") {  // implicit TLS is FTPS on port 990
        // The implicit-TLS server listens on the address OwnLoopbackAddress returns.
        extra.insert(extra.end(), {"--host", OwnLoopbackAddress()});
        port = 990;
      }
      Server = TTestServer::StartFtp(Root, State, kind.Tls, extra, port);
      Base = "";
      if (Server && !Server->CertPath.empty()) WriteTextFile(Dir / "Certs/server.pem", ReadTextFile(Server->CertPath));
    }
    return Server != nullptr;
  }

  // ImplicitTls follows from port 990 alone; the agent is off, so only the listed identity file
  // and the password can authenticate.
  void Configure(TFTPClient& c, int protocol) {
    c.Hostname = Server->Host;
    c.Port = Server->Port;
    c.Protocol = protocol;
    c.ImplicitTls = Server->Port == 990;
    c.Login = Server->User;
    c.Password = Server->Password;
    c.UseAgent = false;
    c.KnownHostsFile = Dir / "known_hosts";
    if (!Server->Keys.empty()) c.IdentityFiles = {Server->Keys[0]};
    c.CertsFolder = Dir / "Certs";
  }

  // Remote gives the client's path for a name under Root, and OnDisk gives the same file in the
  // local folder, so a test can act remotely and check directly on disk.
  std::string Remote(const std::string& rel) const { return Base + "/" + rel; }
  std::string OnDisk(const std::string& rel) const { return Root + "/" + rel; }
};

// Fills n bytes from a generator with a fixed seed, so each run transfers the same non-text
// content.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  uint32_t x = 12345;
  for (char& c : s) {
    x = x * 1103515245 + 12345;
    c = static_cast<char>(x >> 16);
  }
  return s;
}

class FTPClientServers : public ::testing::TestWithParam<TServerKind> {};

TEST_P(FTPClientServers, EveryOperationAgainstTheRealServer) {
  TRemoteFixture f;
  ASSERT_TRUE(f.Start(GetParam())) << "the test server did not start";
  TFTPClient c;
  f.Configure(c, GetParam().Protocol);

  // A rename on a client that never connected fails without connecting.
  EXPECT_FALSE(c.RenameFile(f.Remote("x"), f.Remote("y")));
  EXPECT_FALSE(c.IsConnected());

  ASSERT_TRUE(c.MakeDir(f.Remote("a/b c/ü"))) << c.LastErrorMsg();
  EXPECT_TRUE(c.DirExists(f.Remote("a/b c/ü")));
  EXPECT_TRUE(c.MakeDir(f.Remote("a/b c")));  // existing: still success

  // Upload under the temporary name, give it a time, then rename over an existing file.
  const std::string content = Pattern(300 * 1024 + 7);
  WriteTextFile(f.Dir / "local/src.bin", content);
  WriteTextFile(f.OnDisk("a/b c/ü/x.bin"), "old");
  int64_t lastPos = -1, lastTotal = -1;
  // The last progress report must give the whole size as both position and total.
  c.OnTransferProgress = [&](int64_t pos, int64_t total) {
    lastPos = pos;
    lastTotal = total;
  };
  const std::string temp = f.Remote("a/b c/ü/x.bin.~$quillmere");
  ASSERT_TRUE(c.UploadFile(f.Dir / "local/src.bin", temp)) << c.LastErrorMsg();
  EXPECT_EQ(lastPos, int64_t(content.size()));
  EXPECT_EQ(lastTotal, int64_t(content.size()));
  // The time set on the temporary file must survive the rename, as stat and Stat both check below.
  ASSERT_TRUE(c.SetModifiedTime(temp, 1600000000)) << c.LastErrorMsg();
  ASSERT_TRUE(c.RenameFile(temp, f.Remote("a/b c/ü/x.bin"))) << c.LastErrorMsg();
  EXPECT_EQ(ReadTextFile(f.OnDisk("a/b c/ü/x.bin")), content);
  EXPECT_FALSE(PathExists(f.OnDisk("a/b c/ü/x.bin.~$quillmere")));
  struct stat st {};
  ASSERT_EQ(stat(f.OnDisk("a/b c/ü/x.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1600000000);

  TRemoteEntry e;
  ASSERT_TRUE(c.Stat(f.Remote("a/b c/ü/x.bin"), e)) << c.LastErrorMsg();
  EXPECT_EQ(e.Type, TRemoteEntryType::File);
  EXPECT_EQ(e.Size, int64_t(content.size()));
  EXPECT_EQ(e.MTimeSec, 1600000000);
  EXPECT_TRUE(c.FileExists(f.Remote("a/b c/ü/x.bin")));
  // A folder is no file, and a missing path also records NotFound as the last failure.
  EXPECT_FALSE(c.FileExists(f.Remote("a/b c/ü")));
  EXPECT_FALSE(c.FileExists(f.Remote("a/missing")));
  EXPECT_EQ(c.LastFailure(), TRemoteFailure::NotFound);

  // Listing: names byte for byte, folders, sizes, times to the second.
  WriteTextFile(f.OnDisk("a/b c/ü/second file.txt"), "12345");
  ASSERT_TRUE(c.ListDir(f.Remote("a/b c/ü"))) << c.LastErrorMsg();
  std::map<std::string, TRemoteEntry> byName;
  // Entries are keyed by name so the check does not depend on listing order; the folder holds
  // exactly the two files.
  for (const TRemoteEntry& item : c.DirItems()) byName[item.Name] = item;
  ASSERT_EQ(byName.size(), 2u);
  EXPECT_EQ(byName["x.bin"].Size, int64_t(content.size()));
  EXPECT_EQ(byName["x.bin"].MTimeSec, 1600000000);
  EXPECT_EQ(byName["second file.txt"].Size, 5);
  // Listing the parent shows the subfolder as a Folder entry, and a failed listing leaves DirItems
  // empty.
  ASSERT_TRUE(c.ListDir(f.Remote("a")));
  ASSERT_EQ(c.DirItems().size(), 1u);
  EXPECT_EQ(c.DirItems()[0].Name, "b c");
  EXPECT_EQ(c.DirItems()[0].Type, TRemoteEntryType::Folder);
  EXPECT_FALSE(c.ListDir(f.Remote("nowhere")));
  EXPECT_EQ(c.LastFailure(), TRemoteFailure::NotFound);
  EXPECT_TRUE(c.DirItems().empty());

  // Checksums: the server's command where it has one, else the copy read back.
  EXPECT_EQ(c.RemoteCRC(f.Remote("a/b c/ü/x.bin")), c.LocalCRC(f.Dir / "local/src.bin"));
  EXPECT_EQ(c.RemoteCRC(f.Remote("a/missing")), "");

  // A download creates the local folder first.
  ASSERT_TRUE(c.DownloadFile(f.Dir / "local/new/sub/back.bin", f.Remote("a/b c/ü/x.bin"))) << c.LastErrorMsg();
  EXPECT_EQ(ReadTextFile(f.Dir / "local/new/sub/back.bin"), content);

  // Deleting: a tree with its contents, a file already gone, a folder already gone.
  EXPECT_TRUE(c.DeleteFile(f.Remote("a/missing")));
  ASSERT_TRUE(c.DeleteDir(f.Remote("a"))) << c.LastErrorMsg();
  EXPECT_FALSE(PathExists(f.OnDisk("a")));
  EXPECT_TRUE(c.DeleteDir(f.Remote("a")));
  EXPECT_FALSE(c.DeleteDir("/"));  // never the server's root
}

TEST_P(FTPClientServers, AConnectionThatDropsIsEstablishedAgainOnce) {
  TRemoteFixture f;
  ASSERT_TRUE(f.Start(GetParam()));
  TFTPClient c;
  f.Configure(c, GetParam().Protocol);
  ASSERT_TRUE(c.MakeDir(f.Remote("d"))) << c.LastErrorMsg();
  const int port = f.Server->Port;
  // Killing the server drops the open connection, so the next operation fails with a Connection
  // failure.
  f.Server->Kill();
  f.Server.reset();
  EXPECT_FALSE(c.ListDir(f.Remote("d")));
  EXPECT_EQ(c.LastFailure(), TRemoteFailure::Connection) << c.LastErrorMsg();
  // Started again on the same port: the client reconnects by itself.
  std::vector<std::string> extra = GetParam().Extra;
  // The implicit-TLS server must come back on the same address the client uses.
  if (port == 990) extra.insert(extra.end(), {"--host", c.Hostname});
  f.Server = GetParam().Protocol == rpSFTP ? TTestServer::StartSftp(f.State, "locked-pass", port)
                                           : TTestServer::StartFtp(f.Root, f.State, GetParam().Tls, extra, port);
  ASSERT_TRUE(f.Server);
  // The client reconnects on its own within this call, with no explicit Connect.
  EXPECT_TRUE(c.ListDir(f.Remote("d"))) << c.LastErrorMsg();
}

TEST_P(FTPClientServers, ATransferEndsWhenTheCallerNoLongerWantsIt) {
  TRemoteFixture f;
  ASSERT_TRUE(f.Start(GetParam()));
  TFTPClient c;
  f.Configure(c, GetParam().Protocol);
  // 8 MiB, so the transfer is still running when OnContinue first returns false.
  const std::string content = Pattern(8 << 20);
  WriteTextFile(f.Dir / "local/big.bin", content);
  int64_t seen = 0;
  c.OnTransferProgress = [&](int64_t pos, int64_t) { seen = pos; };
  c.OnContinue = [&] { return seen == 0; };  // stop after the first bytes went
  EXPECT_FALSE(c.UploadFile(f.Dir / "local/big.bin", f.Remote("big.bin.~$quillmere")));
  // A stop asked for by OnContinue fails the upload with a message that says cancelled.
  EXPECT_NE(c.LastErrorMsg().find("cancelled"), std::string::npos) << c.LastErrorMsg();
  EXPECT_LT(seen, int64_t(content.size()));
  // The client goes on with the next operation.
  c.OnContinue = nullptr;
  // The partial temporary file exists remotely and can be deleted.
  EXPECT_TRUE(c.DeleteFile(f.Remote("big.bin.~$quillmere"))) << c.LastErrorMsg();
  EXPECT_TRUE(c.UploadFile(f.Dir / "local/big.bin", f.Remote("big.bin"))) << c.LastErrorMsg();
  EXPECT_EQ(ReadTextFile(f.OnDisk("big.bin")), content);
}

// Runs each TEST_P once per server kind, naming each run after the kind's Name.
INSTANTIATE_TEST_SUITE_P(
    Remote, FTPClientServers,
    ::testing::Values(TServerKind{"sftp", rpSFTP, "", {}}, TServerKind{"ftp", rpFTP, "none", {}},
                      TServerKind{"ftp_list_only", rpFTP, "none", {"--no-mlsd"}},
                      TServerKind{"ftp_xcrc", rpFTP, "none", {"--xcrc"}},
                      TServerKind{"ftps_explicit", rpFTPS, "explicit", {}},
                      TServerKind{"ftps_implicit", rpFTPS, "implicit", {}}),
    [](const ::testing::TestParamInfo<TServerKind>& info) { return std::string(info.param.Name); });

TEST(FTPClientSftp, ABigFileGoesUpInRangesOverSeveralConnections) {
  TRemoteFixture f;
  ASSERT_TRUE(f.Start({"sftp", rpSFTP, "", {}}));
  TFTPClient c;
  f.Configure(c, rpSFTP);
  c.ParallelUploadMinBytes = 1 << 20;  // so that a small file shows it
  // 3 MiB, then 4 MiB plus 3 bytes, so the second size ends 3 bytes past a whole number of MiB.
  for (size_t size : {size_t(3) << 20, (size_t(4) << 20) + 3}) {
    const std::string content = Pattern(size);
    WriteTextFile(f.Dir / "local/big.bin", content);
    int64_t lastPos = -1, lastTotal = -1;
    bool backwards = false;
    c.OnTransferProgress = [&](int64_t pos, int64_t total) {
      // Progress gathered from several connections must still only grow.
      backwards = backwards || pos < lastPos;
      lastPos = pos;
      lastTotal = total;
    };
    // The remote file starts longer than the upload, so the result must be cut to the new size.
    WriteTextFile(f.OnDisk("big.bin"), "an older, longer file " + std::string(size + 100, 'o'));
    ASSERT_TRUE(c.UploadFile(f.Dir / "local/big.bin", f.Remote("big.bin"))) << c.LastErrorMsg();
    EXPECT_EQ(ReadTextFile(f.OnDisk("big.bin")), content) << size;
    EXPECT_EQ(lastPos, int64_t(size));
    EXPECT_EQ(lastTotal, int64_t(size));
    EXPECT_FALSE(backwards);
  }
}

// ---- trust and credentials -------------------------------------------------------

TEST(FTPClientTrust, SftpHostKeysMustBeKnownAndUnchanged) {
  TRemoteFixture f;
  ASSERT_TRUE(f.Start({"sftp", rpSFTP, "", {}}));
  TFTPClient c;
  f.Configure(c, rpSFTP);

  // An empty known_hosts leaves the server's key unknown: the connection is refused, and the
  // message names the host and the key's fingerprint.
  WriteTextFile(f.Dir / "known_hosts", "");
  EXPECT_FALSE(c.Connect());
  EXPECT_EQ(c.LastFailure(), TRemoteFailure::Refused);
  EXPECT_NE(c.LastErrorMsg().find("unknown"), std::string::npos) << c.LastErrorMsg();
  EXPECT_NE(c.LastErrorMsg().find("127.0.0.1"), std::string::npos);
  EXPECT_NE(c.LastErrorMsg().find(f.Server->Fingerprint), std::string::npos) << c.LastErrorMsg();

  // The same host recorded with another key: a changed key.
  const std::string otherKey = ReadTextFile(f.Server->Keys[0] + ".pub");
  // The host field is the first word of the server's own known_hosts line; pairing it with a
  // different public key makes a known host with a changed key.
  const std::string hostField = f.Server->HostKeyLine.substr(0, f.Server->HostKeyLine.find(' '));
  WriteTextFile(f.Dir / "known_hosts", hostField + " " + otherKey);
  EXPECT_FALSE(c.Connect());
  EXPECT_EQ(c.LastFailure(), TRemoteFailure::Refused);
  EXPECT_NE(c.LastErrorMsg().find("changed"), std::string::npos) << c.LastErrorMsg();
  EXPECT_NE(c.LastErrorMsg().find(f.Server->Fingerprint), std::string::npos) << c.LastErrorMsg();

  // Only the server's real line lets the connection through.
  WriteTextFile(f.Dir / "known_hosts", f.Server->HostKeyLine + "\n");
  EXPECT_TRUE(c.Connect()) << c.LastErrorMsg();
}

TEST(FTPClientTrust, SftpKeyFileWithPassphraseAndNothingSecretInTexts) {
  TRemoteFixture f;
  ASSERT_TRUE(f.Start({"sftp", rpSFTP, "", {}}));
  // Two keys are needed; Keys[1] opens with the passphrase given to StartSftp.
  ASSERT_EQ(f.Server->Keys.size(), 2u);
  std::string log;
  TFTPClient c;
  f.Configure(c, rpSFTP);
  // With the identity files cleared, the key given to EnableCertAuth is the only one offered.
  c.IdentityFiles.clear();
  c.OnReplyMessage = [&](const std::string& a, int, const std::string& b, const std::string& d) {
    log += a + "|" + b + "|" + d + "\n";
  };
  c.EnableCertAuth("wrong-passphrase-123", f.Server->Keys[1]);
  EXPECT_FALSE(c.Connect());
  EXPECT_EQ(c.LastFailure(), TRemoteFailure::Refused);
  EXPECT_EQ(c.LastErrorMsg().find("wrong-passphrase-123"), std::string::npos);
  c.EnableCertAuth("locked-pass", f.Server->Keys[1]);
  EXPECT_TRUE(c.Connect()) << c.LastErrorMsg();
  // Neither passphrase nor any private key text may reach the reply log.
  EXPECT_EQ(log.find("wrong-passphrase-123"), std::string::npos) << log;
  EXPECT_EQ(log.find("locked-pass"), std::string::npos) << log;
  EXPECT_EQ(log.find("PRIVATE KEY"), std::string::npos);
}

TEST(FTPClientTrust, FtpsCertificatesAreVerifiedAgainstTheCertsFolder) {
  struct Case {
    const char* cert;
    bool trustIt;
    bool connects;
  } cases[] = {{"valid", false, false}, {"valid", true, true}, {"expired", true, false}, {"wrong-host", true, false}};
  for (const Case& k : cases) {
    TRemoteFixture f;
    ASSERT_TRUE(f.Start({"ftps", rpFTPS, "explicit", {"--cert", k.cert}}));
    TFTPClient c;
    f.Configure(c, rpFTPS);
    // A folder that does not exist holds no trusted certificate.
    if (!k.trustIt) c.CertsFolder = f.Dir / "no-such-folder";
    EXPECT_EQ(c.Connect(), k.connects) << k.cert << ": " << c.LastErrorMsg();
    if (!k.connects) {
      EXPECT_EQ(c.LastFailure(), TRemoteFailure::Refused) << k.cert << ": " << c.LastErrorMsg();
      // After a refused connection, later operations fail as well.
      EXPECT_FALSE(c.ListDir("/"));
    }
  }
}

TEST(FTPClientTrust, WrongPasswordIsRefusedAndThePasswordAppearsNowhere) {
  TRemoteFixture f;
  ASSERT_TRUE(f.Start({"ftp", rpFTP, "none", {}}));
  std::vector<std::string> lines;
  TFTPClient c;
  f.Configure(c, rpFTP);
  // Each logged exchange is the command, the reply and the converted text joined with '|'.
  c.OnReplyMessage = [&](const std::string& command, int, const std::string& reply, const std::string& converted) {
    lines.push_back(command + "|" + reply + "|" + converted);
  };
  c.Password = "Wr0ngPa55word";
  EXPECT_FALSE(c.Connect());
  EXPECT_EQ(c.LastFailure(), TRemoteFailure::Refused) << c.LastErrorMsg();
  EXPECT_EQ(c.LastErrorMsg().find("Wr0ngPa55word"), std::string::npos);
  c.Password = "secret";
  lines.clear();
  ASSERT_TRUE(c.Connect()) << c.LastErrorMsg();
  bool sawPass = false;
  for (const std::string& l : lines) {
    EXPECT_EQ(l.find("secret"), std::string::npos) << l;
    // The PASS command is still logged, but without the password.
    if (l.find("CMD> PASS ") != std::string::npos) sawPass = true;
  }
  EXPECT_TRUE(sawPass);
  EXPECT_EQ(c.LastCommand().find("secret"), std::string::npos);
}

TEST(FTPClientTrust, RefusedPortAndUnknownHostAreConnectionFailures) {
  for (int protocol : {rpFTP, rpSFTP}) {
    TFTPClient c;
    c.Hostname = "127.0.0.1";
    c.Port = 1;  // nothing listens there
    c.Protocol = protocol;
    c.Login = "x";
    // ListDir connects on demand, and the refused port gives a Connection failure.
    EXPECT_FALSE(c.ListDir("/"));
    EXPECT_EQ(c.LastFailure(), TRemoteFailure::Connection) << c.LastErrorMsg();
    c.Hostname = "no-such-host.invalid";
    // The unknown host's name must appear in the error message.
    EXPECT_FALSE(c.Connect());
    EXPECT_NE(c.LastErrorMsg().find("no-such-host.invalid"), std::string::npos) << c.LastErrorMsg();
  }
}

}  // namespace
