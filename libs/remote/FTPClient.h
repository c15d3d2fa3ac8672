// TFTPClient: the remote folder adapter. One object is one connection to an FTP, FTPS
// or SFTP server (the protocol chosen by Protocol), used by one thread: the check
// thread's browse client lists, and each copy thread owns its own client for all its
// items. Operations connect first when needed, re-establish a dropped connection once,
// and return success flags; LastErrorMsg() names the operation, the path and the
// server's or library's words. No password, passphrase or key reaches an error text,
// the reply log or a trace.
//
// Trust: SFTP host keys must be in KnownHostsFile; FTPS certificates must verify
// against the system's store plus the PEM files in CertsFolder. Plain FTP (rpFTP) sends
// the password in the clear, as the task asked by naming an ftp:// folder.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "libs/base/DateTime.h"
#include "libs/utils/RemoteClient.h"

class TRemoteSession;
struct TRemoteError;

class TFTPClient : public TRemoteClient {
 public:
  TFTPClient();
  ~TFTPClient() override;
  TFTPClient(const TFTPClient&) = delete;
  TFTPClient& operator=(const TFTPClient&) = delete;

  // The connection (set before the first operation).
  std::string Hostname;
  std::string Login;
  std::string Password;
  int Protocol = rpFTP;
  int Port = 0;  // 0: the protocol's default (21, 22)
  // FTPS with TLS from the first byte (implicit) instead of AUTH TLS; NewFTPClient sets
  // it for port 990.
  bool ImplicitTls = false;
  // Trust and keys.
  std::string KnownHostsFile;               // SFTP: ~/.ssh/known_hosts
  std::vector<std::string> IdentityFiles;   // SFTP: ~/.ssh/id_* tried in order
  bool UseAgent = true;                     // SFTP: ask ssh-agent
  std::string CertsFolder;                  // FTPS: extra trusted PEM certificates
  // SFTP: files of at least this size go up in ranges over several connections at once
  // (one connection's encryption is the limit otherwise); 0 = never.
  int64_t ParallelUploadMinBytes = int64_t(64) << 20;
  int UtcOffsetSeconds = 0;  // the zone offset TDateTime values are taken in
  // Why no password could be found (a ~/.netrc readable by others, no entry), named in a
  // refused login's message.
  std::string CredentialProblem;
  int ConnectTimeoutSec = 20;
  int IdleTimeoutSec = 60;

  // The reply log: for each command and reply, two raises (the command line, then the
  // reply line), only when set. A PASS command appears as "CMD> PASS ", never the password.
  std::function<void(const std::string& command, int replyCode, const std::string& replyText,
                     const std::string& commandConverted)>
      OnReplyMessage;

  // Key-based SFTP login with this key file and passphrase only.
  void EnableCertAuth(const std::string& keyPassphrase, const std::string& keyFile);

  bool Connect() override;
  bool IsConnected() const override;
  void Disconnect() override;

  bool ListDir(const std::string& path) override;
  const std::vector<TRemoteEntry>& DirItems() const override { return FItems; }
  int SkippedEntries() const override { return FSkipped; }
  bool Stat(const std::string& path, TRemoteEntry& entry) override;
  bool FileExists(const std::string& path, bool canCreate = false) override;
  bool DirExists(const std::string& path) override;
  bool MakeDir(const std::string& path) override;
  bool DeleteDir(const std::string& path) override;
  bool DeleteFile(const std::string& path) override;
  bool RenameFile(const std::string& oldPath, const std::string& newPath) override;
  bool UploadFile(const std::string& localPath, const std::string& remotePath) override;
  bool DownloadToHandle(const std::string& remotePath, int fd) override;
  // Downloads into a local file, creating its folder with missing parents first.
  bool DownloadFile(const std::string& localPath, const std::string& remotePath, int64_t fileSize = -1);
  bool SetModifiedTime(const std::string& path, int64_t utcSeconds) override;
  // The same with a local date-time (see UtcOffsetSeconds).
  bool SetModified(const std::string& path, TDateTime fileAge);
  std::string RemoteCRC(const std::string& path) override;
  std::string LocalCRC(const std::string& path);
  bool Site(const std::string& command);

  std::string LastErrorMsg() const override { return FLastError; }
  TRemoteFailure LastFailure() const override { return FLastFailure; }
  // What the server offers, in words ("" before the first connection).
  std::string Features() const;
  const std::string& LastCommand() const { return FLastCommand; }

 private:
  std::string RemotePart(const std::string& path) const;
  bool OpenSession();
  bool EnsureConnected();
  bool Record(const std::string& operation, const std::string& path, const TRemoteError& e);
  template <class F>
  bool Run(const std::string& operation, const std::string& path, bool connectFirst, F op);
  bool RemoveTree(const std::string& path, int depth);
  bool MakeDirs(const std::string& path, int depth);
  void Reply(const std::string& command, int code, const std::string& text);

  std::unique_ptr<TRemoteSession> FSession;
  std::string FKeyFile, FKeyPassphrase;
  std::vector<TRemoteEntry> FItems;
  int FSkipped = 0;
  std::string FLastError;
  TRemoteFailure FLastFailure = TRemoteFailure::None;
  std::string FLastCommand;
};
