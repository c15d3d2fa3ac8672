/*
 * Builds and sends the result mail: the subject from the run's facts, the body from its log (cut
 * in the middle when too long), and the SMTP settings from the configuration. Addresses are
 * checked before anything is sent, and every problem comes back as a text rather than an
 * exception.
 */
#include "libs/run/ResultMail.h"

#include "libs/config/Config.h"
#include "libs/res/Res.h"
#include "libs/res/ResFormat.h"
#include "libs/utils/FormatUtils.h"
#include "platform/SmtpClient.h"

namespace {

constexpr int kImplicitTlsPort = 465;

// The start of the line that holds byte `at`, or the end of that line (`after`).
size_t LineStart(const std::string& text, size_t at) {
  // rfind searches at or before `at`, so the result is the start of the line holding that byte;
  // with no newline before it, the result is 0.
  const size_t nl = text.rfind('\n', at);
  return nl == std::string::npos ? 0 : nl + 1;
}

}  // namespace

std::string ResultMailSubject(const TResultMailFacts& facts) {
  return std::string(facts.Failed ? "(!) " : "") + facts.TaskName + " " + facts.LastResult + " at " + facts.When;
}

std::string ResultMailBody(const std::string& logText, const std::string& logPath) {
  if (logText.size() <= kMailBodyLimit) return logText;
  // Head and tail both break at line starts. A 10 MiB log keeps everything up to the line holding
  // byte 1 MiB and everything from the line holding byte 7 MiB, so about 6 MiB is left out; the
  // tail can run a little longer than 3 MiB.
  const size_t headEnd = LineStart(logText, kMailBodyLimit / 4);
  size_t tailStart = LineStart(logText, logText.size() - kMailBodyLimit * 3 / 4);
  if (tailStart < headEnd) tailStart = headEnd;
  const int64_t leftOut = static_cast<int64_t>(tailStart - headEnd);
  const std::string note = logPath.empty() ? ResFormat("MailLogCut", {FormatThousands(leftOut)})
                                           : ResFormat("MailLogCutFile", {FormatThousands(leftOut), logPath});
  return logText.substr(0, headEnd) + "\r\n" + note + "\r\n\r\n" + logText.substr(tailStart);
}

std::vector<std::string> SendResultMailWith(TConfig& config, const TResultMailFacts& facts) {
  std::vector<std::string> errors;
  if (config.EmailServerAddr.empty() || config.Recipients.empty()) return errors;

  TMailMessage m;
  m.From = {config.FromName, config.FromAddr};
  // An unusable sender stops everything at once, before any recipient is checked.
  if (!IsValidMailAddress(m.From.Address)) {
    errors.push_back("Invalid sender address \"" + m.From.Address + "\"");
    return errors;
  }
  for (TMailAddress& a : ParseRecipients(config.Recipients)) {
    if (IsValidMailAddress(a.Address))
      m.To.push_back(std::move(a));
    else
      errors.push_back("Invalid recipient address \"" + a.Address + "\"");
  }
  if (m.To.empty()) {
    // "No recipient" is added only when no invalid address already explains the empty list.
    if (errors.empty()) errors.push_back("No recipient");
    return errors;
  }
  m.Subject = ResultMailSubject(facts);
  m.Body = ResultMailBody(facts.LogText, facts.LogPath);

  platform::TSmtpSettings s;
  s.Host = config.EmailServerAddr;
  // A port outside 1..65535 falls back to 25.
  s.Port = config.EmailServerPort > 0 && config.EmailServerPort < 65536 ? config.EmailServerPort : 25;
  if (config.EmailSecureType != estNo)
    s.Security = s.Port == kImplicitTlsPort ? platform::TSmtpSecurity::ImplicitTls : platform::TSmtpSecurity::StartTls;
  s.Login = config.EmailServerLogin;
  s.UserName = config.EmailServerUserName;
  s.Password = config.EmailServerPassword;
  s.ExtraCertFolder = config.ConfigFolder() + "Certs";
  std::vector<std::string> to;
  for (const TMailAddress& a : m.To) to.push_back(a.Address);
  std::string error;
  const std::string text = RenderMailMessage(m, platform::MailDateNow(), platform::NewMessageId());
  if (!platform::SendSmtpMail(s, m.From.Address, to, text, error)) errors.push_back(error);
  return errors;
}
