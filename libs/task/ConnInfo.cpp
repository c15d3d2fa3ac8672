/*
 * Fills a connection record from a URL's parts and looks up its credentials in the user's
 * ~/.netrc. The file is tokenised, grouped into machine and default entries, and searched for the
 * host. Whatever stops a lookup is kept as CredentialProblem text instead of failing.
 */
#include "libs/task/ConnInfo.h"

#include <cctype>
#include <vector>

#include "libs/base/StrUtils.h"
#include "platform/PrivateFile.h"

namespace {

// Splits netrc text into tokens: blanks and line ends separate, double quotes group
// (with backslash escapes). Macro bodies ("macdef name" up to an empty line) are skipped.
std::vector<std::string> NetrcTokens(const std::string& text) {
  std::vector<std::string> tokens;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    while (i < n && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i >= n) break;
    std::string token;
    if (text[i] == '"') {
      ++i;
      while (i < n && text[i] != '"') {
        if (text[i] == '\\' && i + 1 < n) ++i;
        token += text[i++];
      }
      ++i;
    } else {
      while (i < n && !std::isspace(static_cast<unsigned char>(text[i]))) token += text[i++];
    }
    tokens.push_back(token);
    // After a macro's name its body runs to the first empty line.
    if (tokens.size() >= 2 && tokens[tokens.size() - 2] == "macdef") {
      const size_t end = text.find("\n\n", i);
      i = end == std::string::npos ? n : end + 2;
    }
  }
  return tokens;
}

}  // namespace

bool FindNetrcLogin(const std::string& netrcText, const std::string& host, std::string& login,
                    std::string& password) {
  const std::vector<std::string> t = NetrcTokens(netrcText);
  struct Entry {
    bool isDefault = false;
    std::string machine, login, password;
  };
  std::vector<Entry> entries;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == "machine" && i + 1 < t.size()) {
      entries.push_back({false, t[++i], "", ""});
    } else if (t[i] == "default") {
      entries.push_back({true, "", "", ""});
    } else if (entries.empty()) {
      // Tokens before the first machine or default keyword belong to no entry and are ignored.
      continue;
    } else if (t[i] == "login" && i + 1 < t.size()) {
      entries.back().login = t[++i];
    } else if (t[i] == "password" && i + 1 < t.size()) {
      entries.back().password = t[++i];
    } else if ((t[i] == "account" || t[i] == "macdef") && i + 1 < t.size()) {
      // The account's value and a macro's name are consumed, so they are not read as keywords.
      ++i;
    }
  }
  const Entry* match = nullptr;
  // A machine entry wins first: the first whose name equals the host ignoring case and, when the
  // caller gave a login, whose login equals it.
  for (const Entry& e : entries) {
    if (e.isDefault || !SameText(e.machine, host)) continue;
    if (!login.empty() && e.login != login) continue;
    match = &e;
    break;
  }
  if (!match) {
    // A default entry is tried only after that, and it fits when either login is empty or both are
    // equal.
    for (const Entry& e : entries)
      if (e.isDefault && (login.empty() || e.login.empty() || e.login == login)) {
        match = &e;
        break;
      }
  }
  if (!match) return false;
  // A login the caller gave is kept; the password always comes from the matched entry.
  if (login.empty()) login = match->login;
  password = match->password;
  return true;
}

void FillConnInfo(const std::string& scheme, const std::string& user, const std::string& host,
                  int port, const std::string& path, TConnInfo& info) {
  info.Clear();
  info.Hostname = host;
  info.Port = port;
  info.Path = path;
  // Any scheme other than sftp or ftps counts as FTP.
  info.Protocol = SameText(scheme, "sftp") ? rpSFTP : SameText(scheme, "ftps") ? rpFTPS : rpFTP;
  info.Login = user;

  const std::string home = platform::HomeFolder();
  std::string text, error;
  switch (platform::ReadPrivateFile(home + "/.netrc", text, &error)) {
    case platform::TPrivateReadResult::Ok: {
      std::string login = info.Login, password;
      if (FindNetrcLogin(text, host, login, password)) {
        info.Login = login;
        info.Password = password;
      } else {
        info.CredentialProblem = "no entry for " + host + " in " + home + "/.netrc";
      }
      break;
    }
    case platform::TPrivateReadResult::Missing:
      info.CredentialProblem = home + "/.netrc does not exist";
      break;
    default:
      info.CredentialProblem = error;
      break;
  }
  // When there is still no login after the lookup, the placeholder "login" is used.
  if (info.Login.empty()) info.Login = "login";
}
