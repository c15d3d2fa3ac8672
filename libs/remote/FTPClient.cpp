/*
 * Drives remote file operations over FTP, FTPS or SFTP through a session object built from the
 * client's public settings. Most operations pass a lambda to Run. Run opens the session when
 * needed, retries once after a dropped connection, and ends in Record. Record leaves the outcome
 * in FLastFailure and FLastError, which callers and the follow-up checks in MakeDirs, ListDir and
 * RemoveTree read. A retry runs the lambda again, so each lambda resets whatever it fills before
 * it starts. Server replies go through Reply to OnReplyMessage with passwords masked.
 */
#include "libs/remote/FTPClient.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "libs/remote/FtpSession.h"
#include "libs/remote/RemoteFiles.h"
#include "libs/remote/SftpSession.h"
#include "libs/utils/CRC32.h"
#include "libs/utils/PathUtils.h"
#include "platform/FileHandle.h"
#include "platform/Folders.h"

namespace {

constexpr double kUnixEpochDays = 25569.0;  // 1970-01-01 as a TDateTime
constexpr int kMaxDepth = 4096;             // folder trees deeper than this are refused

std::string CrcText(uint32_t crc) {
  char buf[16];
  // This gives eight upper-case hex digits, zero-padded: 0x1A2B becomes "00001A2B".
  std::snprintf(buf, sizeof buf, "%08X", crc);
  return buf;
}

std::string ParentOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  // A path with no slash, or only a leading one, has the root as its parent. "/a" and "a" both
  // give "/", while "/a/b" gives "/a".
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

std::string Child(const std::string& folder, const std::string& name) {
  // A slash is added only when the folder lacks a trailing one: "/" with "x" gives "/x", and "/a"
  // with "x" gives "/a/x".
  return folder.empty() || folder.back() != '/' ? folder + "/" + name : folder + name;
}

std::string TimeOfDay() {
  const TDateTime now = Now();
  const double frac = now - std::floor(now);
  // The modulo wraps a fraction that rounds up to a full day. 0.999999 × 86400 rounds to 86400,
  // which prints as 00:00:00 rather than 24:00:00.
  int secs = static_cast<int>(std::lround(frac * 86400.0)) % 86400;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", secs / 3600, (secs / 60) % 60, secs % 60);
  return buf;
}

}  // namespace

TFTPClient::TFTPClient() = default;

TFTPClient::~TFTPClient() = default;

void TFTPClient::EnableCertAuth(const std::string& keyPassphrase, const std::string& keyFile) {
  FKeyPassphrase = keyPassphrase;
  FKeyFile = keyFile;
  Disconnect();  // the next connection logs in with this key
}

std::string TFTPClient::RemotePart(const std::string& path) const {
  // A plain path is used as given, with empty meaning the root. A URL contributes only its path
  // part, and a URL that does not parse is passed through whole.
  if (!IsRemotePath(path)) return path.empty() ? "/" : path;
  TRemoteUrl url;
  if (!ParseRemoteUrl(path, url)) return path;
  return url.Path.empty() ? "/" : url.Path;
}

void TFTPClient::Reply(const std::string& command, int code, const std::string& text) {
  // A command starting with "PASS" or "pass" is recorded and echoed as the bare word. The password
  // text therefore reaches neither FLastCommand nor the callback.
  const bool pass = command.size() >= 4 && (command.compare(0, 4, "PASS") == 0 || command.compare(0, 4, "pass") == 0);
  FLastCommand = pass ? "PASS" : command;
  if (!OnReplyMessage) return;
  const std::string time = TimeOfDay();
  if (pass)
    OnReplyMessage("PASS", code, text, "CMD> PASS ");
  else
    OnReplyMessage(command, code, text, time + "> " + command);
  // Each reply produces two callbacks: the echoed command, then the server's text. Both are
  // stamped with the local time of day, except the masked echo, which shows "CMD" instead.
  OnReplyMessage(pass ? "PASS" : command, code, text, time + "  " + text);
}

bool TFTPClient::OpenSession() {
  TSessionSettings s;
  s.Host = Hostname;
  s.Port = Port;
  s.Login = Login;
  s.Password = Password;
  s.KnownHostsFile = KnownHostsFile;
  s.IdentityFiles = IdentityFiles;
  s.UseAgent = UseAgent;
  s.KeyFile = FKeyFile;
  s.KeyPassphrase = FKeyPassphrase;
  s.ConnectTimeoutSec = ConnectTimeoutSec;
  s.IdleTimeoutSec = IdleTimeoutSec;
  s.ParallelMinBytes = ParallelUploadMinBytes;
  if (Protocol == rpFTPS) {
    s.Tls = true;
    s.ImplicitTls = ImplicitTls;
    if (!CertsFolder.empty()) s.ExtraCertificates = ReadCertificateFolder(CertsFolder);
  }
  // A new session each time: the settings may have changed since the last one.
  FSession = Protocol == rpSFTP ? NewSftpSession(s) : NewFtpSession(s);
  // The callbacks capture this. The session is held in FSession, so it is destroyed with the
  // client.
  FSession->OnReply = [this](const std::string& command, int code, const std::string& text) {
    Reply(command, code, text);
  };
  // Without an OnContinue handler the session always keeps going.
  FSession->KeepGoing = [this] { return !OnContinue || OnContinue(); };
  const std::string scheme = Protocol == rpSFTP ? "sftp" : Protocol == rpFTPS ? "ftps" : "ftp";
  // This check comes after the session is built. An empty host therefore still replaces FSession,
  // and it fails with a Refused record that names only the scheme.
  if (Hostname.empty())
    return Record("connect", scheme + "://", {TRemoteFailure::Refused, "the task names no server"});
  TRemoteError e = FSession->Open();
  // The credential hint is added only for a refusal when no password was set and CredentialProblem
  // holds a reason.
  if (e.Kind == TRemoteFailure::Refused && !CredentialProblem.empty() && Password.empty())
    e.Text += "; no password was used: " + CredentialProblem;
  return Record("connect", scheme + "://" + Hostname + (Port ? ":" + std::to_string(Port) : std::string()), e);
}

bool TFTPClient::Connect() {
  if (IsConnected()) return true;
  return OpenSession();
}

bool TFTPClient::IsConnected() const { return FSession && FSession->IsOpen(); }

void TFTPClient::Disconnect() {
  if (FSession) FSession->Close();
}

bool TFTPClient::EnsureConnected() { return IsConnected() || OpenSession(); }

bool TFTPClient::Record(const std::string& operation, const std::string& path, const TRemoteError& e) {
  FLastFailure = e.Kind;
  if (!e.Failed()) {
    FLastError.clear();
    return true;
  }
  // The message reads like `delete "/a/b": ` followed by the session's text. A success clears it,
  // so FLastError always describes the latest recorded call.
  FLastError = operation + " \"" + path + "\": " + e.Text;
  return false;
}

template <class F>
bool TFTPClient::Run(const std::string& operation, const std::string& path, bool connectFirst, F op) {
  // With connectFirst false, the operation needs an existing connection and otherwise fails as a
  // Connection failure. With it true, a failed open has already been recorded by OpenSession.
  if (connectFirst ? !EnsureConnected() : !IsConnected()) {
    if (!connectFirst) Record(operation, path, {TRemoteFailure::Connection, "not connected"});
    return false;
  }
  TRemoteError e = op();
  // There is one retry only, and only when OnContinue is absent or still says to go on. A second
  // Connection failure is recorded as it is.
  if (e.Kind == TRemoteFailure::Connection && !(OnContinue && !OnContinue())) {
    // The connection dropped: re-establish it once and try again.
    FSession->Close();
    if (!OpenSession()) return false;
    e = op();
  }
  return Record(operation, path, e);
}

bool TFTPClient::ListDir(const std::string& path) {
  const std::string p = RemotePart(path);
  FItems.clear();
  FSkipped = 0;
  // FItems and FSkipped are also reset inside the lambda, so a retried listing does not add to the
  // first attempt's entries.
  const bool ok = Run("list", p, true, [&] {
    FItems.clear();
    FSkipped = 0;
    return FSession->List(p, FItems, FSkipped);
  });
  if (ok) return true;
  FItems.clear();  // never the entries of a listing that failed
  // Other stands for a generic refusal. If Stat then reports NotFound, the failure becomes
  // NotFound but keeps the listing's message. Any other Stat outcome restores Other.
  if (FLastFailure == TRemoteFailure::Other) {
    // The server refused the folder: tell a missing folder from other refusals.
    const std::string error = FLastError;
    TRemoteEntry e;
    if (!Stat(p, e) && FLastFailure == TRemoteFailure::NotFound) {
      FLastError = error;
      return false;
    }
    FLastError = error;
    FLastFailure = TRemoteFailure::Other;
  }
  return false;
}

bool TFTPClient::Stat(const std::string& path, TRemoteEntry& entry) {
  const std::string p = RemotePart(path);
  return Run("stat", p, true, [&] { return FSession->Stat(p, entry); });
}

bool TFTPClient::FileExists(const std::string& path, bool) {
  TRemoteEntry e;
  // An entry whose modification time is zero counts as absent.
  return Stat(path, e) && e.Type != TRemoteEntryType::Folder && e.MTimeSec != 0;
}

bool TFTPClient::DirExists(const std::string& path) {
  TRemoteEntry e;
  return Stat(path, e) && e.Type == TRemoteEntryType::Folder;
}

bool TFTPClient::MakeDirs(const std::string& p, int depth) {
  if (p == "/" || p.empty()) return true;
  // Depth counts recursion into parents. A path more than kMaxDepth missing levels below an
  // existing folder is refused instead of recursing further.
  if (depth > kMaxDepth) return Record("create folder", p, {TRemoteFailure::Refused, "too deep"});
  if (Run("create folder", p, true, [&] { return FSession->MakeDir(p); })) return true;
  // A lost connection or a refusal ends here. Any other failure may mean the folder already exists
  // or its parent is missing.
  if (FLastFailure == TRemoteFailure::Connection || FLastFailure == TRemoteFailure::Refused) return false;
  const std::string error = FLastError;
  TRemoteEntry e;
  if (Stat(p, e)) {
    // An existing folder counts as success, and Record with no error clears the failure that
    // MakeDir left.
    if (e.Type == TRemoteEntryType::Folder) return Record("create folder", p, {});
    return Record("create folder", p, {TRemoteFailure::Other, "a file is in the way"});
  }
  if (FLastFailure != TRemoteFailure::NotFound) return false;
  // Trace for "/a/b" when only "/a" exists: MakeDir fails and Stat reports NotFound.
  // MakeDirs("/a") then finds a folder and succeeds. Finally "/a/b" is created on the second
  // attempt below.
  const std::string parent = ParentOf(p);
  // The test parent == p stops the recursion when the parent would not get shorter.
  if (parent == p || !MakeDirs(parent, depth + 1)) return false;
  if (Run("create folder", p, true, [&] { return FSession->MakeDir(p); })) return true;
  FLastError = FLastError.empty() ? error : FLastError;
  return false;
}

bool TFTPClient::MakeDir(const std::string& path) { return MakeDirs(RemotePart(path), 0); }

bool TFTPClient::RemoveTree(const std::string& p, int depth) {
  if (depth > kMaxDepth) return Record("delete", p, {TRemoteFailure::Refused, "too deep"});
  TRemoteEntry e;
  // An entry that is already gone counts as deleted.
  if (!Stat(p, e)) return FLastFailure == TRemoteFailure::NotFound ? Record("delete", p, {}) : false;
  if (e.Type != TRemoteEntryType::Folder)  // a file or a link: the entry itself, never a link's target
    return DeleteFile(p);
  if (!ListDir(p)) return FLastFailure == TRemoteFailure::NotFound ? Record("delete", p, {}) : false;
  // FItems is copied because the recursive calls below run ListDir again and replace it.
  const std::vector<TRemoteEntry> entries = FItems;
  for (const TRemoteEntry& child : entries) {
    const std::string c = Child(p, child.Name);
    const bool ok = child.Type == TRemoteEntryType::Folder ? RemoveTree(c, depth + 1) : DeleteFile(c);
    // The first child that cannot be deleted stops the walk and leaves its error in FLastError.
    if (!ok) return false;
  }
  if (Run("remove folder", p, true, [&] { return FSession->RemoveDir(p); })) return true;
  // A folder that vanished meanwhile counts as removed.
  return FLastFailure == TRemoteFailure::NotFound ? Record("delete", p, {}) : false;
}

bool TFTPClient::DeleteDir(const std::string& path) {
  const std::string p = RemotePart(path);
  if (p == "/") return Record("delete", p, {TRemoteFailure::Refused, "the server's root folder is never deleted"});
  return RemoveTree(p, 0);
}

bool TFTPClient::DeleteFile(const std::string& path) {
  const std::string p = RemotePart(path);
  if (Run("delete", p, true, [&] { return FSession->RemoveFile(p); })) return true;
  // A missing file counts as deleted, and its NotFound record is replaced by a success.
  return FLastFailure == TRemoteFailure::NotFound ? Record("delete", p, {}) : false;
}

bool TFTPClient::RenameFile(const std::string& oldPath, const std::string& newPath) {
  const std::string from = RemotePart(oldPath), to = RemotePart(newPath);
  // This needs an already open connection, and an error names the old path.
  return Run("rename", from, false, [&] { return FSession->Rename(from, to); });
}

bool TFTPClient::UploadFile(const std::string& localPath, const std::string& remotePath) {
  const std::string p = RemotePart(remotePath);
  return Run("upload", p, true, [&] { return FSession->Put(localPath, p, OnTransferProgress); });
}

bool TFTPClient::DownloadToHandle(const std::string& remotePath, int fd) {
  const std::string p = RemotePart(remotePath);
  return Run("download", p, true, [&] {
    // A retry after a dropped connection starts the local file again.
    platform::SeekFileHandle(fd, 0);
    platform::SetHandleSize(fd, 0);
    // The sink reports success only when the write returned 0.
    return FSession->Get(
        p, [fd](const char* data, size_t n) { return platform::WriteFileHandle(fd, data, n) == 0; },
        OnTransferProgress);
  });
}

bool TFTPClient::DownloadFile(const std::string& localPath, const std::string& remotePath, int64_t) {
  std::string error;
  const size_t slash = localPath.find_last_of('/');
  // The local parent folders are created first. A path whose only slash is its first character
  // skips this step.
  if (slash != std::string::npos && slash > 0 && !platform::ForceFolders(localPath.substr(0, slash), &error))
    return Record("download", RemotePart(remotePath), {TRemoteFailure::Other, error});
  platform::TFileHandle fd = platform::kInvalidFileHandle;
  if (int err = platform::CreateFileForReadWrite(localPath, fd); err != 0)
    return Record("download", RemotePart(remotePath),
                  {TRemoteFailure::Other, "cannot write " + localPath + ": " + std::strerror(err)});
  const bool ok = DownloadToHandle(remotePath, fd);
  // The handle is closed whatever the outcome of the transfer.
  platform::CloseFileHandle(fd);
  return ok;
}

bool TFTPClient::SetModifiedTime(const std::string& path, int64_t utcSeconds) {
  const std::string p = RemotePart(path);
  return Run("set the time of", p, false, [&] { return FSession->SetTime(p, utcSeconds); });
}

bool TFTPClient::SetModified(const std::string& path, TDateTime fileAge) {
  // Example: fileAge 25570.5 gives (25570.5 − 25569) × 86400 = 129600. With UtcOffsetSeconds 3600
  // that becomes 126000.
  const int64_t utc = std::llround((fileAge - kUnixEpochDays) * 86400.0) - UtcOffsetSeconds;
  return SetModifiedTime(path, utc);
}

std::string TFTPClient::RemoteCRC(const std::string& path) {
  const std::string p = RemotePart(path);
  std::string crc;
  bool supported = false;
  // A failed checksum command or connection gives an empty string. A server without the command
  // answers with supported set to false.
  if (!Run("checksum", p, true, [&] { return FSession->ServerCRC(p, supported, crc); })) return "";
  if (supported) return crc;
  // No checksum command: read the file back.
  uint32_t sum = 0;
  const bool ok = Run("checksum", p, true, [&] {
    // The sum restarts inside the lambda, so a retried download is not added onto a partial one.
    sum = 0;
    return FSession->Get(
        p,
        [&sum](const char* data, size_t n) {
          sum = ContinueCRC32(sum, data, n);
          return true;
        },
        nullptr);
  });
  return ok ? CrcText(sum) : "";
}

// This uses the same format as RemoteCRC, so the two texts can be compared directly.
std::string TFTPClient::LocalCRC(const std::string& path) { return CrcText(FileCRC32(path)); }

bool TFTPClient::Site(const std::string& command) {
  // The error text names the SITE command where other operations name a path.
  return Run("SITE", command, true, [&] { return FSession->Command("SITE " + command); });
}

// This is empty until the first session is built.
std::string TFTPClient::Features() const { return FSession ? FSession->Features() : ""; }
