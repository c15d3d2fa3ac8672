// A headless run whose target folder is on a real test server: the run fixture's dst/
// is the folder the server serves, and the run's home holds what a user would set up
// (~/.ssh/known_hosts and a key for SFTP, ~/.netrc for FTP, the server's certificate in
// the configuration folder's Certs/ for FTPS).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/RunFixture.h"
#include "tests/support/TestServers.h"

struct TRemoteKind {
  const char* Name;
  const char* Scheme;  // sftp, ftp, ftps
  const char* Tls;     // FTP: none, explicit, implicit
  std::vector<std::string> Extra;  // more server options
};

// The kinds every method runs against.
std::vector<TRemoteKind> RemoteKinds();

class TRemoteRunWorld {
 public:
  // Starts the server; Ok() tells whether it runs.
  TRemoteRunWorld(const std::string& brindlePath, const TRemoteKind& kind);

  bool Ok() const { return Server != nullptr; }
  // The target folder URL of dst/ (or of a folder below it).
  std::string TargetUrl(const std::string& below = "") const;
  // A task whose one folder pair is src/ -> TargetUrl(), with UseServ=1.
  void WriteTask(TRunTaskSettings settings);
  // Stops the server at once / starts it again on the same port with the same keys.
  void StopServer();
  bool RestartServer();

  TRunFixture Run;
  TRemoteKind Kind;
  std::unique_ptr<TTestServer> Server;

 private:
  bool StartServer(int port);
  std::string FHost = "127.0.0.1";
};
