// Real FTP/FTPS and SFTP servers for tests, started from tests/servers/ on 127.0.0.1
// with free ports and folders of the test's own. The server stops when the object goes
// (or at once with Kill); its scripts also stop when this process dies.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

class TTestServer {
 public:
  ~TTestServer();
  TTestServer(const TTestServer&) = delete;
  TTestServer& operator=(const TTestServer&) = delete;

  // pyftpdlib serving `root` to user "tester" with password "secret"; tls "none",
  // "explicit" or "implicit"; `extra` are more script options (--no-mlsd, --xcrc,
  // --cert expired, --host 127.x.y.z, ...). `state` receives the certificate. Null when it
  // did not start.
  static std::unique_ptr<TTestServer> StartFtp(const std::string& root, const std::string& state,
                                               const std::string& tls, const std::vector<std::string>& extra = {},
                                               int port = 0);
  // sshd with internal-sftp; logs in the current user with the keys it makes in `state`.
  static std::unique_ptr<TTestServer> StartSftp(const std::string& state, const std::string& passphrase = "",
                                                int port = 0);

  // Stops the server and every session at once.
  void Kill();

  int Port = 0;
  std::string Host = "127.0.0.1";
  std::string User;         // the login (FTP: "tester")
  std::string Password;     // FTP only
  std::string CertPath;     // FTPS: the server's certificate (PEM)
  std::string HostKeyLine;  // SFTP: its known_hosts line
  std::string Fingerprint;  // SFTP: "SHA256:..."; FTPS: the certificate's SHA-256 "AB:CD:..."
  std::vector<std::string> Keys;  // SFTP: client key files (the first without passphrase)

 private:
  TTestServer() = default;
  bool Start(const std::vector<std::string>& argv);

  pid_t FPid = -1;
  int FStdin = -1;
};

// A loopback address of this process's own (127.x.y.z), for servers that must listen on a
// fixed port (implicit FTPS on 990).
std::string OwnLoopbackAddress();
