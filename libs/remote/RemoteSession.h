// One protocol connection behind TFTPClient: FTP/FTPS (libcurl) or SFTP (libssh2).
// A session answers one operation at a time with a TRemoteError; TFTPClient adds the
// connection management (connect first, reconnect once), the folder-tree operations and
// the error texts. Used by one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "libs/utils/RemoteClient.h"

struct TRemoteError {
  TRemoteFailure Kind = TRemoteFailure::None;
  std::string Text;  // the server's or library's words; never a secret
  bool Failed() const { return Kind != TRemoteFailure::None; }
};

inline TRemoteError RemoteOk() { return {}; }
inline TRemoteError RemoteFail(TRemoteFailure kind, std::string text) { return {kind, std::move(text)}; }

// The connection settings a session needs.
struct TSessionSettings {
  std::string Host;
  int Port = 0;  // 0: the protocol's default
  std::string Login;
  std::string Password;  // may be empty (SFTP keys)
  // FTP: TLS on the control and data connections (explicit AUTH TLS, or implicit on 990).
  bool Tls = false;
  bool ImplicitTls = false;
  // FTPS: PEM certificates trusted besides the system's store (contents, concatenated).
  std::string ExtraCertificates;
  // SFTP: the known_hosts file, key files to try (private key paths), the key file and
  // passphrase the task names, and whether ssh-agent may be asked.
  std::string KnownHostsFile;
  std::vector<std::string> IdentityFiles;
  std::string KeyFile;
  std::string KeyPassphrase;
  bool UseAgent = true;
  // SFTP: a file of at least this size is uploaded in ranges over several connections
  // (0: never).
  int64_t ParallelMinBytes = int64_t(64) << 20;
  int ConnectTimeoutSec = 20;
  int IdleTimeoutSec = 60;  // a transfer that moves nothing this long fails
};

// A command and its reply, for the reply log (the command already without secrets).
using TReplyFn = std::function<void(const std::string& command, int code, const std::string& text)>;

class TRemoteSession {
 public:
  virtual ~TRemoteSession() = default;

  virtual TRemoteError Open() = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;

  virtual TRemoteError List(const std::string& path, std::vector<TRemoteEntry>& entries, int& skipped) = 0;
  virtual TRemoteError Stat(const std::string& path, TRemoteEntry& entry) = 0;
  virtual TRemoteError MakeDir(const std::string& path) = 0;   // one level
  virtual TRemoteError RemoveDir(const std::string& path) = 0;  // an empty folder
  virtual TRemoteError RemoveFile(const std::string& path) = 0;
  // Renames, replacing a file at newPath.
  virtual TRemoteError Rename(const std::string& oldPath, const std::string& newPath) = 0;
  virtual TRemoteError Put(const std::string& localPath, const std::string& remotePath,
                           const TRemoteProgressFn& progress) = 0;
  // Streams the file to `sink`; a false from the sink ends the transfer (Other).
  virtual TRemoteError Get(const std::string& remotePath, const std::function<bool(const char*, size_t)>& sink,
                           const TRemoteProgressFn& progress) = 0;
  virtual TRemoteError SetTime(const std::string& path, int64_t utcSeconds) = 0;
  // The server's CRC-32 of a file; `supported` false when the server has no such command.
  virtual TRemoteError ServerCRC(const std::string& path, bool& supported, std::string& crcHex) = 0;
  virtual TRemoteError Command(const std::string& command) = 0;  // FTP: a raw command (SITE ...)

  // What this server offers, in words (for reports): "MLSD MFMT ...".
  virtual std::string Features() const = 0;

  TReplyFn OnReply;
  // Asked during transfers; false ends the transfer (it fails as cancelled).
  std::function<bool()> KeepGoing;

 protected:
  bool Cancelled() const { return KeepGoing && !KeepGoing(); }
};
