/*
 * Sets up a run fixture against one of the listed server kinds. The constructor starts the server
 * and, only if it came up, writes the scheme's client files into the run's home. StartServer also
 * serves for restarts and reuses the run's server/ state folder each time. TargetUrl builds the
 * scheme's URL from the user, host, port and path.
 */
#include "tests/support/RemoteRunWorld.h"

#include <sys/stat.h>

std::vector<TRemoteKind> RemoteKinds() {
  return {{"sftp", "sftp", "", {}},
          {"ftp", "ftp", "none", {}},
          {"ftp_list_only", "ftp", "none", {"--no-mlsd"}},  // LIST and MDTM instead of MLSD
          {"ftp_server_crc", "ftp", "none", {"--xcrc"}},    // verification by the server's XCRC
          {"ftps_explicit", "ftps", "explicit", {}},
          {"ftps_implicit", "ftps", "implicit", {}}};
}

TRemoteRunWorld::TRemoteRunWorld(const std::string& brindlePath, const TRemoteKind& kind)
    : Run(brindlePath), Kind(kind) {
  // Implicit TLS asks for port 990 on the fixture's own loopback address. That address is also
  // handed to the FTP server with --host. The other kinds ask for port 0 on the default host.
  const bool implicitTls = std::string(kind.Tls) == "implicit";
  if (implicitTls) FHost = OwnLoopbackAddress();
  // On failure the constructor returns with Server null, which Ok() reports, and nothing is
  // written to home.
  if (!StartServer(implicitTls ? 990 : 0)) return;
  const std::string home = Run.Dir() + "/home";
  if (std::string(kind.Scheme) == "sftp") {
    WriteTextFile(home + "/.ssh/known_hosts", Server->HostKeyLine + "\n");
    WriteTextFile(home + "/.ssh/id_ed25519", ReadTextFile(Server->Keys[0]));
    // SSH clients refuse private keys that others can read, hence 0600. The .netrc below gets the
    // same mode.
    chmod((home + "/.ssh/id_ed25519").c_str(), 0600);
  } else {
    WriteTextFile(home + "/.netrc", "machine " + FHost + " login tester password secret\n");
    chmod((home + "/.netrc").c_str(), 0600);
    if (!Server->CertPath.empty())
      WriteTextFile(Run.ConfigDir() + "/Certs/test-server.pem", ReadTextFile(Server->CertPath));
  }
}

bool TRemoteRunWorld::StartServer(int port) {
  const std::string state = Run.Dir() + "/server";
  mkdir(state.c_str(), 0700);
  if (std::string(Kind.Scheme) == "sftp") {
    Server = TTestServer::StartSftp(state, "", port);
  } else {
    std::vector<std::string> extra = Kind.Extra;
    if (port == 990) extra.insert(extra.end(), {"--host", FHost});
    Server = TTestServer::StartFtp(Run.Target(), state, Kind.Tls, extra, port);
  }
  return Server != nullptr;
}

std::string TRemoteRunWorld::TargetUrl(const std::string& below) const {
  const std::string user = std::string(Kind.Scheme) == "sftp" ? Server->User : "tester";
  // SFTP sees the machine's own paths; the FTP server's root is dst/ itself.
  std::string path = std::string(Kind.Scheme) == "sftp" ? Run.Target() : "";
  if (!below.empty()) path += "/" + below;
  if (path.empty()) path = "/";
  return std::string(Kind.Scheme) + "://" + user + "@" + FHost + ":" + std::to_string(Server->Port) + path;
}

void TRemoteRunWorld::WriteTask(TRunTaskSettings settings) {
  // Settings that bring their own folder pairs keep them unchanged. UseServ=1 is added in every
  // case.
  if (settings.FolderPairs.empty()) settings.FolderPairs = {{Run.Source(), TargetUrl()}};
  settings.ExtraLines.push_back("UseServ=1");
  Run.WriteTask(settings);
}

void TRemoteRunWorld::StopServer() {
  if (Server) Server->Kill();
}

bool TRemoteRunWorld::RestartServer() {
  // With no server the port is 0. The old server object is dropped before the new one is started.
  const int port = Server ? Server->Port : 0;
  Server.reset();
  return StartServer(port);
}
