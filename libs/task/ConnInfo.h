// TConnInfo: the connection data of a task whose target lives on a remote server,
// built from the first remote folder (URL) of its folder pairs. The password never
// comes from a folder text or a built-in value: it is looked up in the user's
// ~/.netrc, which is refused when group or others may read it. No member text ever
// contains the password except Password itself; never log it.
#pragma once

#include <string>

#include "libs/utils/RemoteClient.h"

struct TConnInfo {
  std::string Hostname;
  std::string Login;
  std::string Password;
  std::string Path;  // remote base path, "/..." (the URL's path)
  int Protocol = rpFTP;
  int Port = 0;  // 0 = the protocol's default port
  // Why no password could be supplied (empty when one was found or none is needed);
  // names the file, never a secret.
  std::string CredentialProblem;

  void Clear() { *this = TConnInfo(); }
};

// Looks `host` up in the text of a netrc file: the first "machine" entry whose name
// equals the host (ASCII case ignored) and, when `login` is not empty, whose login
// equals it; else the "default" entry. Fills login (when empty) and password; false
// when no entry applies.
bool FindNetrcLogin(const std::string& netrcText, const std::string& host, std::string& login,
                    std::string& password);

// Fills `info` from the parts of a remote folder URL: protocol from the scheme ("ftp",
// "ftps", "sftp"), host, port, path, login (the URL's user, else the netrc login, else
// "login") and the password from ~/.netrc.
void FillConnInfo(const std::string& scheme, const std::string& user, const std::string& host,
                  int port, const std::string& path, TConnInfo& info);
