// Sending one e-mail over SMTP (libcurl): plain, STARTTLS (required: the exchange stops
// when the server does not offer it, so nothing goes out in the clear) or TLS from the
// first byte. Certificates are verified against the system's trust store and, when
// given, the PEM certificates of an extra folder. Every wait is bounded, so a server
// that stops answering ends the exchange with an error.
//
// Any thread; one exchange per call, nothing kept. Error texts never hold the password.
#pragma once

#include <string>
#include <vector>

namespace platform {

enum class TSmtpSecurity { None, StartTls, ImplicitTls };

struct TSmtpSettings {
  std::string Host;
  int Port = 25;
  TSmtpSecurity Security = TSmtpSecurity::None;
  bool Login = false;  // authenticate (LOGIN or PLAIN, as the server offers)
  std::string UserName, Password;
  std::string ExtraCertFolder;  // "" = system trust store only
  int ConnectTimeoutSeconds = 30;
  int ResponseTimeoutSeconds = 60;  // for each answer of the server, and for stalled sending
};

// `from` and `recipients` are bare addresses; `message` the whole text with CR LF line
// ends. True when the server took the message; else `error` says why.
bool SendSmtpMail(const TSmtpSettings& settings, const std::string& from,
                  const std::vector<std::string>& recipients, const std::string& message, std::string& error);

// The Date header's value for now, in the local zone ("Thu, 17 Dec 2026 08:13:18 +0100").
std::string MailDateNow();
// A new Message-ID value (without angle brackets), unique on this machine.
std::string NewMessageId();

}  // namespace platform
