// A real SMTP server on 127.0.0.1 for one test: tests/servers/smtp_server.py under
// Debian's python (aiosmtpd), in its own temporary folder, ended with the object.
// Construction throws std::runtime_error when the server does not come up.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/TempDir.h"

struct TSmtpServerOptions {
  std::string Mode = "plain";  // plain, starttls, implicit, hang
  std::string Auth;            // "user:password": authentication required
  std::vector<std::string> Refuse;  // recipients the server refuses
};

// One message as the server received and decoded it.
struct TReceivedMail {
  std::string From;                 // envelope sender
  std::vector<std::string> To;      // envelope recipients
  bool Tls = false;                 // arrived over TLS
  std::string AuthLogin;            // "-" without authentication
  std::string Raw, Subject, FromHeader, ToHeader, Body;
};

class TSmtpServer {
 public:
  explicit TSmtpServer(const TSmtpServerOptions& options = {});
  ~TSmtpServer();
  TSmtpServer(const TSmtpServer&) = delete;
  TSmtpServer& operator=(const TSmtpServer&) = delete;

  int Port() const { return FPort; }
  // The server's self-signed certificate (starttls and implicit modes).
  std::string CertFile() const { return FDir / "cert.pem"; }
  // The messages received so far, in arrival order.
  std::vector<TReceivedMail> Messages() const;
  // "<mechanism> <login> ok|refused" per AUTH attempt.
  std::string AuthLog() const { return ReadTextFile(FDir / "auth.log"); }

 private:
  TempDir FDir;
  pid_t FPid = -1;
  int FPort = 0;
};

// A port on 127.0.0.1 where nothing listens (bound, then closed).
int ClosedLocalPort();
