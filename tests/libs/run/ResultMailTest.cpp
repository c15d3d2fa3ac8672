// The result e-mail against a real SMTP server on 127.0.0.1 (aiosmtpd): what arrives,
// how each secure type connects, and every way sending can fail.
#include "libs/run/ResultMail.h"

#include <gtest/gtest.h>

#include <chrono>

#include "libs/config/Config.h"
#include "libs/res/ResFormat.h"
#include "platform/SmtpClient.h"
#include "tests/libs/task/TaskTestConfig.h"
#include "tests/support/SmtpServer.h"

namespace {

class ResultMail : public TaskTestConfig {
 protected:
  void Use(const TSmtpServer& server, TEmailSecureType secure = estNo) {
    TConfig* c = Config();
    c->EmailServerAddr = "127.0.0.1";
    c->EmailServerPort = server.Port();
    c->EmailSecureType = secure;
    c->Recipients = "Ann Lee <ann@example.org>; bob@example.org;";
    c->FromName = "Quillmere";
    c->FromAddr = "qm@example.org";
  }
  void Login(const std::string& user, const std::string& password) {
    Config()->EmailServerLogin = true;
    Config()->EmailServerUserName = user;
    Config()->EmailServerPassword = password;
  }
  // The server's certificate as the configuration folder's trusted one.
  void Trust(const TSmtpServer& server) {
    WriteTextFile(Config()->ConfigFolder() + "Certs/test-server.pem", ReadTextFile(server.CertFile()));
  }
  std::vector<std::string> Send() { return SendResultMailWith(*Config(), Facts); }

  TResultMailFacts Facts{"Backup", "Completed successfully", false, "Line one\r\nLine two\r\n", "", "2026-12-17 08:00:00"};
};

std::string Joined(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& e : v) s += e + "\n";
  return s;
}

}  // namespace

TEST_F(ResultMail, SubjectNamesTheOutcomeAndMarksFailures) {
  EXPECT_EQ(ResultMailSubject(Facts), "Backup Completed successfully at 2026-12-17 08:00:00");
  Facts.Failed = true;
  Facts.LastResult = "Cancelled by the user";
  EXPECT_EQ(ResultMailSubject(Facts), "(!) Backup Cancelled by the user at 2026-12-17 08:00:00");
}

TEST_F(ResultMail, PlainDeliveryWithNamesAndTheLogAsBody) {
  TSmtpServer server;
  Use(server);
  Config()->Recipients = " Jürgen Müller <jm@example.de> ;; bob@example.org ; ;";
  EXPECT_EQ(Joined(Send()), "");
  const auto mails = server.Messages();
  ASSERT_EQ(mails.size(), 1u);
  const TReceivedMail& m = mails[0];
  EXPECT_EQ(m.From, "qm@example.org");
  EXPECT_EQ(m.To, (std::vector<std::string>{"jm@example.de", "bob@example.org"}));
  EXPECT_EQ(m.ToHeader, "Jürgen Müller <jm@example.de>, bob@example.org");
  EXPECT_EQ(m.FromHeader, "Quillmere <qm@example.org>");
  EXPECT_EQ(m.Subject, "Backup Completed successfully at 2026-12-17 08:00:00");
  EXPECT_EQ(m.Body, "Line one\r\nLine two\r\n");
  EXPECT_FALSE(m.Tls);
  EXPECT_EQ(m.AuthLogin, "-");
}

TEST_F(ResultMail, NothingSentWithoutServerOrRecipients) {
  TSmtpServer server;
  Use(server);
  Config()->Recipients = "";
  EXPECT_TRUE(Send().empty());
  Use(server);
  Config()->EmailServerAddr = "";
  EXPECT_TRUE(Send().empty());
  EXPECT_TRUE(server.Messages().empty());
  // Parts that leave no usable address: reported, and nothing is sent.
  Use(server);
  Config()->Recipients = "Ann <ann>; <bob@x>\r\nRCPT TO:<eve@x\r\nDATA>";
  const auto errors = Send();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], "Invalid recipient address \"ann\"");
  EXPECT_TRUE(server.Messages().empty());
}

// Both secure types ask for TLS and get STARTTLS on an ordinary port; the login only
// happens inside it.
TEST_F(ResultMail, StartTlsWithLoginForEitherSecureType) {
  for (TEmailSecureType secure : {estTLS, estSSL}) {
    TSmtpServer server({"starttls", "ann:s3cret", {}});
    Use(server, secure);
    Trust(server);
    Login("ann", "s3cret");
    EXPECT_EQ(Joined(Send()), "") << secure;
    const auto mails = server.Messages();
    ASSERT_EQ(mails.size(), 1u) << secure;
    EXPECT_TRUE(mails[0].Tls);
    EXPECT_EQ(mails[0].AuthLogin, "ann");
    EXPECT_NE(server.AuthLog().find(" ann ok"), std::string::npos);
  }
}

TEST_F(ResultMail, SecureTypeNeverFallsBackToPlainText) {
  // The server offers no STARTTLS: no login and no message go out.
  TSmtpServer server({"plain", "ann:s3cret", {}});
  Use(server, estTLS);
  Login("ann", "s3cret");
  const auto errors = Send();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("STARTTLS"), std::string::npos) << errors[0];
  EXPECT_EQ(server.AuthLog(), "");
  EXPECT_TRUE(server.Messages().empty());
}

TEST_F(ResultMail, UntrustedCertificateIsRefused) {
  TSmtpServer server({"starttls", "", {}});
  Use(server, estSSL);  // the certificate is not in Certs/
  const auto errors = Send();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("certificate"), std::string::npos) << errors[0];
  EXPECT_TRUE(server.Messages().empty());
}

TEST_F(ResultMail, ServerRefusals) {
  {
    TSmtpServer server({"plain", "ann:s3cret", {}});
    Use(server);
    EXPECT_EQ(Send().size(), 1u);  // authentication required, login off
    Login("ann", "wrong-Pa55word");
    const auto errors = Send();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].find("wrong-Pa55word"), std::string::npos);
    EXPECT_TRUE(server.Messages().empty());
  }
  {
    TSmtpServer server({"plain", "", {"bob@example.org"}});
    Use(server);
    const auto errors = Send();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("550"), std::string::npos) << errors[0];
    EXPECT_TRUE(server.Messages().empty());
  }
  {
    Config()->EmailServerAddr = "127.0.0.1";
    Config()->EmailServerPort = ClosedLocalPort();
    Config()->Recipients = "ann@example.org";
    const auto errors = Send();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("onnect"), std::string::npos) << errors[0];
  }
}

TEST_F(ResultMail, AHangingServerEndsTheExchangeAfterTheTimeout) {
  TSmtpServer server({"hang", "", {}});
  platform::TSmtpSettings s;
  s.Host = "127.0.0.1";
  s.Port = server.Port();
  s.ResponseTimeoutSeconds = 2;
  std::string error;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(platform::SendSmtpMail(s, "qm@example.org", {"ann@example.org"}, "Subject: x\r\n\r\nx\r\n", error));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
  EXPECT_FALSE(error.empty());
}

TEST_F(ResultMail, ImplicitTlsFromTheFirstByte) {
  TSmtpServer server({"implicit", "", {}});
  platform::TSmtpSettings s;
  s.Host = "127.0.0.1";
  s.Port = server.Port();
  s.Security = platform::TSmtpSecurity::ImplicitTls;
  TempDir certs;
  WriteTextFile(certs / "server.pem", ReadTextFile(server.CertFile()));
  s.ExtraCertFolder = certs.Path();
  std::string error;
  EXPECT_TRUE(platform::SendSmtpMail(s, "qm@example.org", {"ann@example.org"}, "Subject: x\r\n\r\nx\r\n", error))
      << error;
  const auto mails = server.Messages();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_TRUE(mails[0].Tls);
}

// A 50 MB log would exceed what servers take (this one takes 32 MiB, many 10 to 25 MB),
// and the whole notification would be lost: it is cut in the middle, keeping its start
// and its end (the summary and the error lines), with a note where the whole log is.
TEST_F(ResultMail, AFiftyMegabyteLogIsCutAndDelivered) {
  std::string log = "HEAD of the log\r\n";
  const std::string line = "Copied /some/folder/with/a/file-name.txt OK\r\n";
  while (log.size() < 50u * 1000 * 1000) log += line;
  log += "ERROR: the last lines\r\nTask completed\r\n";
  Facts.LogText = log;
  Facts.LogPath = "/var/log/qm/Backup.log";
  const std::string body = ResultMailBody(Facts.LogText, Facts.LogPath);
  EXPECT_LT(body.size(), kMailBodyLimit + 1000);
  EXPECT_EQ(body.rfind("HEAD of the log\r\n", 0), 0u);
  EXPECT_EQ(body.substr(body.size() - 40), log.substr(log.size() - 40));
  EXPECT_NE(body.find("the whole log is in /var/log/qm/Backup.log"), std::string::npos);
  // Whole lines on both sides of the note.
  const size_t note = body.find("\r\n[...");
  ASSERT_NE(note, std::string::npos);
  EXPECT_EQ(body.substr(note - line.size(), line.size()), line);

  TSmtpServer server;
  Use(server);
  EXPECT_EQ(Joined(Send()), "");
  const auto mails = server.Messages();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].Body, body);
  EXPECT_EQ(ResultMailBody("short", ""), "short");
}
