// The result e-mail of a run: subject, body (the run's log) and recipients from the
// configuration, sent over SMTP. The mail server settings, sender and recipients come
// from TConfig; what the run says comes from the caller.
//
// Security: estNo sends in plain text. estTLS and estSSL both ask for TLS and get it:
// port 465 speaks TLS from the first byte, any other port must offer STARTTLS, and the
// exchange stops before the login or the message when it does not. Certificates are
// verified against the system's trust store and ConfigFolder/Certs/.
//
// Any thread (the completion of a run); blocks for the SMTP exchange, which every wait
// bounds. Nothing here throws.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "libs/utils/MailMessage.h"

class TConfig;

// A log body longer than this is cut in the middle (see ResultMailBody).
constexpr size_t kMailBodyLimit = 4u << 20;

struct TResultMailFacts {
  std::string TaskName;
  std::string LastResult;  // the text of the run's outcome
  bool Failed = false;     // the outcome is not "no error": the subject starts with "(!) "
  std::string LogText;     // the run's log, UTF-8
  std::string LogPath;     // where the whole log is kept ("" when it is not kept)
  std::string When;        // the time in the subject
};

// "<name> <result> at <when>", with "(!) " in front for a failed run.
std::string ResultMailSubject(const TResultMailFacts& facts);
// The log as it goes into the mail. Up to kMailBodyLimit bytes it is whole; a longer log
// keeps its first quarter and its end (the summary and error lines) at whole lines, with
// a note in between saying how much was left out and where the whole log is.
std::string ResultMailBody(const std::string& logText, const std::string& logPath);

// Composes and sends the mail. Nothing is sent, and nothing reported, without a server
// address or recipients. Returns the failure messages (empty on success): the server's
// or connection's error, an unusable sender, and each recipient address that cannot be
// used (the others still get the mail). No message holds the password.
std::vector<std::string> SendResultMailWith(TConfig& config, const TResultMailFacts& facts);
