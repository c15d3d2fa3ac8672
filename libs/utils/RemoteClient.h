// TRemoteClient: what the engine asks of a connection to a remote folder (FTP, FTPS or
// SFTP server). The listing (check thread) and each copy thread hold their own client;
// one client serves one thread. The adapter that implements it lives in libs/remote, so
// the floors below reach the server only through this interface.
//
// Paths are remote paths: a folder URL (sftp://host/dir/a.txt) or its path part
// (/dir/a.txt). Every operation connects first when needed (except RenameFile and the
// time calls, which need a connection already made), reconnects once when the connection
// has dropped, and reports failure by its result; LastErrorMsg() says why, naming the
// operation and the path, never a password or key.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The protocol of a remote folder, chosen by its URL's scheme (ftp, ftps, sftp).
enum TRemoteProtocol : int { rpFTP = 0, rpFTPS = 1, rpSFTP = 2 };

enum class TRemoteEntryType : uint8_t { File, Folder, Link, Other };

// One entry of a remote folder. Links are reported as links, never followed.
struct TRemoteEntry {
  std::string Name;  // as the server sent it (bytes; not necessarily UTF-8)
  TRemoteEntryType Type = TRemoteEntryType::File;
  int64_t Size = 0;      // bytes
  int64_t MTimeSec = 0;  // modification time, UTC seconds since 1970; 0 when unknown
};

// Why the last operation failed.
enum class TRemoteFailure : uint8_t {
  None,
  NotFound,    // the path does not exist
  Connection,  // no connection could be made or it broke off
  Refused,     // login, host key or certificate refused, or a path the server cannot take
  Other,
};

// Transfer progress: bytes done of the total.
using TRemoteProgressFn = std::function<void(int64_t position, int64_t total)>;

class TRemoteClient {
 public:
  virtual ~TRemoteClient() = default;

  virtual bool Connect() = 0;
  virtual bool IsConnected() const = 0;
  virtual void Disconnect() = 0;

  // Lists a folder into DirItems() ("." and ".." left out). On failure DirItems() is empty.
  virtual bool ListDir(const std::string& path) = 0;
  virtual const std::vector<TRemoteEntry>& DirItems() const = 0;
  // Entries of the last listing left out because their names cannot be folder entries
  // here ("", ".", "..", a "/" or a control character in them).
  virtual int SkippedEntries() const = 0;
  // The entry at `path` itself (a link as a link), with its size and time.
  virtual bool Stat(const std::string& path, TRemoteEntry& entry) = 0;
  // A file (or link) whose modification time the server can give.
  virtual bool FileExists(const std::string& path, bool canCreate = false) = 0;
  virtual bool DirExists(const std::string& path) = 0;
  // Creates the folder and every missing parent; true when it exists afterwards.
  virtual bool MakeDir(const std::string& path) = 0;
  // Removes a folder with everything in it, or a file or link. Gone already = success.
  virtual bool DeleteDir(const std::string& path) = 0;
  virtual bool DeleteFile(const std::string& path) = 0;
  // Renames, replacing an existing file at newPath. Needs a connection made before.
  virtual bool RenameFile(const std::string& oldPath, const std::string& newPath) = 0;
  virtual bool UploadFile(const std::string& localPath, const std::string& remotePath) = 0;
  // Writes the remote file into the local file descriptor `fd` (from its current position).
  virtual bool DownloadToHandle(const std::string& remotePath, int fd) = 0;
  // Sets the modification time; needs a connection made before.
  virtual bool SetModifiedTime(const std::string& path, int64_t utcSeconds) = 0;
  // The CRC-32 of the remote file as 8 upper-case hex digits, by the server's own hash
  // command where it has one, else by reading the file back; "" on failure.
  virtual std::string RemoteCRC(const std::string& path) = 0;

  virtual std::string LastErrorMsg() const = 0;
  virtual TRemoteFailure LastFailure() const = 0;

  // Raised on the calling thread during a transfer.
  TRemoteProgressFn OnTransferProgress;
  // Asked during a transfer (any thread of it); false ends the transfer, which then fails.
  std::function<bool()> OnContinue;
};
