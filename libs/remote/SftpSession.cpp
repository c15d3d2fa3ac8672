/*
 * SFTP sessions over libssh2 on a plain TCP socket. Open connects, does the SSH handshake, and
 * accepts the host only when its key matches a known_hosts entry. It then logs in and starts the
 * SFTP subsystem, which every other operation uses, so Open must succeed first. A failure in Open
 * closes the whole session. Failed operations are turned into TRemoteError by Error, from the SFTP
 * status code or the session's last error. Put sends a big file in ranges: the calling thread
 * writes the first range, and extra sessions on helper threads write the others at their own
 * offsets, sharing one atomic byte count.
 */
#include "libs/remote/SftpSession.h"

#include <libssh2.h>
#include <libssh2_sftp.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "libs/remote/FtpListParser.h"
#include "platform/FileHandle.h"
#include "platform/TcpSocket.h"

namespace {

// Writes of this size keep many SFTP packets in flight.
constexpr size_t kChunk = 1024 * 1024;
// libssh2 encrypts on the thread that sends, and this version does it block by block, so
// one connection tops out well below the disk and the loopback. A big file goes up in
// ranges over this many connections at once (each range written at its offset).
// (TSessionSettings::ParallelMinBytes says from which size.)
constexpr int kParallelStreams = 4;

// libssh2_init is process-wide. call_once runs it once even when Put builds helper sessions on
// several threads at the same moment.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { libssh2_init(0); });
}

// Texts for the SFTP status codes, used in error messages. Any code without a case gets the
// generic text.
const char* FxText(unsigned long fx) {
  switch (fx) {
    case LIBSSH2_FX_NO_SUCH_FILE: return "no such file";
    case LIBSSH2_FX_NO_SUCH_PATH: return "no such path";
    case LIBSSH2_FX_PERMISSION_DENIED: return "permission denied";
    case LIBSSH2_FX_FILE_ALREADY_EXISTS: return "file already exists";
    case LIBSSH2_FX_WRITE_PROTECT: return "write protected";
    case LIBSSH2_FX_NO_SPACE_ON_FILESYSTEM: return "no space left on the server";
    case LIBSSH2_FX_QUOTA_EXCEEDED: return "quota exceeded";
    case LIBSSH2_FX_DIR_NOT_EMPTY: return "folder not empty";
    case LIBSSH2_FX_NOT_A_DIRECTORY: return "not a folder";
    case LIBSSH2_FX_INVALID_FILENAME: return "invalid file name";
    case LIBSSH2_FX_OP_UNSUPPORTED: return "operation not supported by the server";
    case LIBSSH2_FX_BAD_MESSAGE: return "bad message";
    case LIBSSH2_FX_NO_CONNECTION: return "no connection";
    case LIBSSH2_FX_CONNECTION_LOST: return "connection lost";
    default: return "the server reported a failure";
  }
}

// Turns the session's host key type into the key-type flag libssh2_knownhost_checkp expects. The
// ECDSA and ED25519 cases exist only when the library headers define them. An unlisted type gives
// the UNKNOWN flag.
int KnownHostKeyType(int hostKeyType) {
  switch (hostKeyType) {
    case LIBSSH2_HOSTKEY_TYPE_RSA: return LIBSSH2_KNOWNHOST_KEY_SSHRSA;
    case LIBSSH2_HOSTKEY_TYPE_DSS: return LIBSSH2_KNOWNHOST_KEY_SSHDSS;
#ifdef LIBSSH2_HOSTKEY_TYPE_ECDSA_256
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_256: return LIBSSH2_KNOWNHOST_KEY_ECDSA_256;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_384: return LIBSSH2_KNOWNHOST_KEY_ECDSA_384;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_521: return LIBSSH2_KNOWNHOST_KEY_ECDSA_521;
#endif
#ifdef LIBSSH2_HOSTKEY_TYPE_ED25519
    case LIBSSH2_HOSTKEY_TYPE_ED25519: return LIBSSH2_KNOWNHOST_KEY_ED25519;
#endif
    default: return LIBSSH2_KNOWNHOST_KEY_UNKNOWN;
  }
}

// The key type as it appears in fingerprint messages; all three ECDSA sizes read "ECDSA".
const char* KeyTypeName(int hostKeyType) {
  switch (hostKeyType) {
    case LIBSSH2_HOSTKEY_TYPE_RSA: return "RSA";
    case LIBSSH2_HOSTKEY_TYPE_DSS: return "DSA";
#ifdef LIBSSH2_HOSTKEY_TYPE_ECDSA_256
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_256:
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_384:
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_521: return "ECDSA";
#endif
#ifdef LIBSSH2_HOSTKEY_TYPE_ED25519
    case LIBSSH2_HOSTKEY_TYPE_ED25519: return "ED25519";
#endif
    default: return "unknown";
  }
}

// Without permission bits the kind cannot be told, so the entry is taken as a file. Sockets,
// devices and pipes become Other.
TRemoteEntryType TypeOf(const LIBSSH2_SFTP_ATTRIBUTES& a) {
  if (!(a.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS)) return TRemoteEntryType::File;
  switch (a.permissions & LIBSSH2_SFTP_S_IFMT) {
    case LIBSSH2_SFTP_S_IFDIR: return TRemoteEntryType::Folder;
    case LIBSSH2_SFTP_S_IFLNK: return TRemoteEntryType::Link;
    case LIBSSH2_SFTP_S_IFREG: return TRemoteEntryType::File;
    default: return TRemoteEntryType::Other;
  }
}

// Size is set only for non-folders whose size the server sent, else 0. A missing mtime gives 0.
void FillEntry(const LIBSSH2_SFTP_ATTRIBUTES& a, TRemoteEntry& e) {
  e.Type = TypeOf(a);
  e.Size = (a.flags & LIBSSH2_SFTP_ATTR_SIZE) && e.Type != TRemoteEntryType::Folder ? int64_t(a.filesize) : 0;
  e.MTimeSec = (a.flags & LIBSSH2_SFTP_ATTR_ACMODTIME) ? int64_t(a.mtime) : 0;
}

class TSftpSession : public TRemoteSession {
 public:
  // The constructor calls GlobalInit, so helper sessions built on other threads also have the
  // library initialised.
  explicit TSftpSession(const TSessionSettings& settings) : FSettings(settings) { GlobalInit(); }
  ~TSftpSession() override { Close(); }

  TRemoteError Open() override {
    // Closing first lets Open serve as reconnect: the old socket and handles are released before
    // new ones are made.
    Close();
    const int port = FSettings.Port ? FSettings.Port : 22;
    const std::string where = FSettings.Host + ":" + std::to_string(port);
    std::string error;
    FSocket = platform::ConnectTcp(FSettings.Host, port, FSettings.ConnectTimeoutSec, error);
    // A failed connect has nothing of its own to close, so it returns without going through Fail.
    if (FSocket < 0) return RemoteFail(TRemoteFailure::Connection, error);
    FSession = libssh2_session_init();
    if (!FSession) return Fail(TRemoteFailure::Other, "the SSH library could not start");
    libssh2_session_set_blocking(FSession, 1);
    // The idle timeout is given in milliseconds (60 s becomes 60000), so a blocking call that
    // stalls that long fails instead of waiting forever.
    libssh2_session_set_timeout(FSession, long(FSettings.IdleTimeoutSec) * 1000);
    if (libssh2_session_handshake(FSession, FSocket) != 0)
      return Fail(TRemoteFailure::Connection, "SSH handshake with " + where + " failed: " + SessionError());
    // The host key is checked before Authenticate, so no key or password is offered to a host that
    // is not in known_hosts.
    if (TRemoteError e = CheckHostKey(port, where); e.Failed()) return Fail(e.Kind, e.Text);
    if (TRemoteError e = Authenticate(where); e.Failed()) return Fail(e.Kind, e.Text);
    FSftp = libssh2_sftp_init(FSession);
    if (!FSftp) return Fail(TRemoteFailure::Connection, "the SFTP subsystem of " + where + " did not start: " + SessionError());
    Reply("SFTP", 0, "connected to " + where);
    return RemoteOk();
  }

  // Releases in reverse order of Open: SFTP, then the SSH session, then the socket. Every handle
  // is reset afterwards, so a second Close (for example from the destructor) frees nothing twice.
  void Close() override {
    if (FSftp) libssh2_sftp_shutdown(FSftp);
    FSftp = nullptr;
    if (FSession) {
      libssh2_session_disconnect(FSession, "bye");
      libssh2_session_free(FSession);
    }
    FSession = nullptr;
    platform::CloseSocket(FSocket);
    FSocket = -1;
  }

  // True only once Open has reached the SFTP subsystem. Fail and Close reset FSftp, so a broken
  // session reads as closed.
  bool IsOpen() const override { return FSftp != nullptr; }

  TRemoteError List(const std::string& path, std::vector<TRemoteEntry>& entries, int& skipped) override {
    LIBSSH2_SFTP_HANDLE* dir = libssh2_sftp_open_ex(FSftp, path.data(), unsigned(path.size()), 0, 0, LIBSSH2_SFTP_OPENDIR);
    if (!dir) return Error("list", path);
    // One name of up to 8192 bytes. readdir_ex returns the name's length, or 0 at the end of the
    // folder.
    std::vector<char> name(8192);
    TRemoteError result;
    for (;;) {
      LIBSSH2_SFTP_ATTRIBUTES attrs{};
      const int n = libssh2_sftp_readdir_ex(dir, name.data(), name.size(), nullptr, 0, &attrs);
      if (n == 0) break;
      if (n < 0) {
        result = Error("list", path);
        break;
      }
      TRemoteEntry e;
      e.Name.assign(name.data(), size_t(n));
      // "." and ".." are dropped without counting. Names that IsUsableEntryName rejects are added
      // to the caller's `skipped`, which is not reset here, just as `entries` is appended to and
      // not cleared.
      if (e.Name == "." || e.Name == "..") continue;
      if (!IsUsableEntryName(e.Name)) {
        ++skipped;
        continue;
      }
      FillEntry(attrs, e);
      entries.push_back(std::move(e));
    }
    // The handle is closed on both the normal end and the error path. After an error, `entries`
    // keeps what was read before it.
    libssh2_sftp_close_handle(dir);
    return result;
  }

  TRemoteError Stat(const std::string& path, TRemoteEntry& entry) override {
    LIBSSH2_SFTP_ATTRIBUTES attrs{};
    // LSTAT describes a symbolic link itself rather than its target, so links show up as Link.
    if (libssh2_sftp_stat_ex(FSftp, path.data(), unsigned(path.size()), LIBSSH2_SFTP_LSTAT, &attrs) != 0)
      return Error("stat", path);
    entry = TRemoteEntry();
    // Takes the part after the last '/', so "/a/b.txt" gives "b.txt". With no '/', npos + 1 wraps
    // to 0 and the whole path is kept.
    entry.Name = path.substr(path.find_last_of('/') + 1);
    FillEntry(attrs, entry);
    return RemoteOk();
  }

  TRemoteError MakeDir(const std::string& path) override {
    if (libssh2_sftp_mkdir_ex(FSftp, path.data(), unsigned(path.size()), 0755) != 0) return Error("create folder", path);
    return RemoteOk();
  }

  TRemoteError RemoveDir(const std::string& path) override {
    if (libssh2_sftp_rmdir_ex(FSftp, path.data(), unsigned(path.size())) != 0) return Error("remove folder", path);
    return RemoteOk();
  }

  TRemoteError RemoveFile(const std::string& path) override {
    if (libssh2_sftp_unlink_ex(FSftp, path.data(), unsigned(path.size())) != 0) return Error("delete", path);
    return RemoteOk();
  }

  TRemoteError Rename(const std::string& oldPath, const std::string& newPath) override {
    // The flags ask for replace, atomic and native semantics. Servers speaking protocol 3 may
    // still refuse when newPath exists.
    const long flags = LIBSSH2_SFTP_RENAME_OVERWRITE | LIBSSH2_SFTP_RENAME_ATOMIC | LIBSSH2_SFTP_RENAME_NATIVE;
    if (libssh2_sftp_rename_ex(FSftp, oldPath.data(), unsigned(oldPath.size()), newPath.data(),
                               unsigned(newPath.size()), flags) == 0)
      return RemoteOk();
    TRemoteError e = Error("rename", oldPath);
    // A connection failure is returned at once, because the fallback below would fail the same
    // way.
    if (e.Kind == TRemoteFailure::Connection) return e;
    // Protocol version 3 (what OpenSSH speaks) renames only onto a free name, and this
    // libssh2 cannot send the atomic posix-rename@openssh.com extension. So the old file
    // is removed first: between the two steps the name is absent (never half-written); a
    // crash there leaves the complete copy under its temporary name, and the next run
    // uploads the file again.
    TRemoteEntry existing;
    // Only an existing non-folder target is removed. If newPath is missing or is a folder, the
    // first rename's error is returned as it was.
    if (Stat(newPath, existing).Failed() || existing.Type == TRemoteEntryType::Folder) return e;
    if (TRemoteError r = RemoveFile(newPath); r.Failed()) return r;
    if (libssh2_sftp_rename_ex(FSftp, oldPath.data(), unsigned(oldPath.size()), newPath.data(),
                               unsigned(newPath.size()), flags) != 0)
      return Error("rename", oldPath);
    return RemoteOk();
  }

  TRemoteError Put(const std::string& localPath, const std::string& remotePath,
                   const TRemoteProgressFn& progress) override {
    int64_t total = 0;
    {
      platform::TFileHandle fd = platform::kInvalidFileHandle;
      if (int err = platform::OpenFileForRead(localPath, fd); err != 0)
        return RemoteFail(TRemoteFailure::Other, "cannot read " + localPath + ": " + std::strerror(err));
      // The local size decides the ranges and the progress total.
      platform::GetHandleSize(fd, total);
      platform::CloseFileHandle(fd);
    }
    if (progress) progress(0, total);
    std::atomic<int64_t> done{0};
    // Example with the default 64 MiB threshold: a 100 MiB file uses 4 streams, a 10 MiB file uses
    // 1. A threshold of 0 always means one stream.
    const int streams = FSettings.ParallelMinBytes > 0 && total >= FSettings.ParallelMinBytes ? kParallelStreams : 1;
    // part is rounded up so the ranges cover the file. For a 100-byte file on 4 streams, part is
    // 25: ranges 0–25, 25–50, 50–75 and 75–100, with the last one clipped to total by std::min.
    const int64_t part = (total + streams - 1) / streams;
    // A single stream creates or truncates the file itself (create true) and reports progress
    // after each chunk.
    if (streams == 1)
      return WriteRange(localPath, remotePath, 0, total, true, done, [&] {
        if (progress) progress(done.load(), total);
      });
    // The file is created (and truncated) before any range is written; then every
    // connection writes its own range at once.
    LIBSSH2_SFTP_HANDLE* created = libssh2_sftp_open_ex(FSftp, remotePath.data(), unsigned(remotePath.size()),
                                                        LIBSSH2_FXF_WRITE | LIBSSH2_FXF_CREAT | LIBSSH2_FXF_TRUNC, 0644,
                                                        LIBSSH2_SFTP_OPENFILE);
    // A failed close of the creating handle also fails the upload, before any helper starts.
    if (!created || libssh2_sftp_close_handle(created) != 0) return Error("upload", remotePath);
    // Slot 0 stays empty because the calling thread keeps its own result. Each helper writes only
    // its own slot, so no slot is shared between threads.
    std::vector<TRemoteError> errors{size_t(streams)};  // each helper writes its own
    std::atomic<int> finished{0};
    std::vector<std::thread> helpers;
    for (int i = 1; i < streams; ++i) {
      // Each helper has its own session: its own TCP connection, host-key check and login. The
      // lambda captures by reference, which is valid because every thread is joined before Put
      // returns.
      helpers.emplace_back([&, i] {
        TSftpSession helper(FSettings);
        // KeepGoing is copied so a cancel also stops the helpers. They call it from their own
        // threads.
        helper.KeepGoing = KeepGoing;
        TRemoteError e = helper.Open();
        if (!e.Failed())
          e = helper.WriteRange(localPath, remotePath, part * i, std::min(total, part * (i + 1)) - part * i, false,
                                done, nullptr);
        errors[size_t(i)] = std::move(e);
        // Counted after the error slot is written, so the polling loop below sees finished helpers
        // only once their results are stored.
        ++finished;
      });
    }
    // Progress is reported on this thread, as the caller expects.
    TRemoteError result = WriteRange(localPath, remotePath, 0, part, false, done, [&] {
      if (progress) progress(done.load(), total);
    });
    // Once its own range is done, the calling thread reports progress every 20 ms until all
    // helpers finish, since only this thread calls `progress`.
    while (finished.load() < streams - 1) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (progress) progress(done.load(), total);
    }
    for (std::thread& t : helpers) t.join();
    // The calling thread's own error takes precedence. After it comes the first helper error in
    // index order.
    for (const TRemoteError& e : errors)
      if (e.Failed() && !result.Failed()) result = e;
    // The final total/total report comes only on success.
    if (progress && !result.Failed()) progress(total, total);
    return result;
  }

  // Writes bytes [offset, offset + length) of the local file at the same offset of the
  // remote one; `create` creates or truncates it first (the first range).
  TRemoteError WriteRange(const std::string& localPath, const std::string& remotePath, int64_t offset,
                          int64_t length, bool create, std::atomic<int64_t>& done, const std::function<void()>& tick) {
    platform::TFileHandle fd = platform::kInvalidFileHandle;
    // Each range opens its own local handle, so ranges on different threads never share a file
    // position.
    if (int err = platform::OpenFileForRead(localPath, fd); err != 0)
      return RemoteFail(TRemoteFailure::Other, "cannot read " + localPath + ": " + std::strerror(err));
    platform::AdviseSequentialRead(fd);
    // Local and remote positions both move to `offset`, so bytes land where they sit in the
    // source.
    if (offset > 0) platform::SeekFileHandle(fd, offset);
    // Only a range called with create set truncates; the others write into the file that already
    // exists.
    const unsigned long flags = create ? LIBSSH2_FXF_WRITE | LIBSSH2_FXF_CREAT | LIBSSH2_FXF_TRUNC : LIBSSH2_FXF_WRITE;
    LIBSSH2_SFTP_HANDLE* out =
        libssh2_sftp_open_ex(FSftp, remotePath.data(), unsigned(remotePath.size()), flags, 0644, LIBSSH2_SFTP_OPENFILE);
    if (!out) {
      platform::CloseFileHandle(fd);
      return Error("upload", remotePath);
    }
    if (offset > 0) libssh2_sftp_seek64(out, libssh2_uint64_t(offset));
    std::vector<char> buf(kChunk);
    int64_t left = length;
    TRemoteError result;
    while (left > 0) {
      size_t got = 0;
      // At most one chunk per read. A 2.5 MiB range reads 1 MiB, 1 MiB, then 0.5 MiB.
      const size_t want = size_t(std::min<int64_t>(left, int64_t(buf.size())));
      if (int err = platform::ReadFileHandle(fd, buf.data(), want, got); err != 0) {
        result = RemoteFail(TRemoteFailure::Other, "cannot read " + localPath + ": " + std::strerror(err));
        break;
      }
      if (got == 0) break;  // the file shrank: the rest stays short, the caller's check sees it
      size_t off = 0;
      while (off < got) {
        // A write may accept fewer bytes than offered, so the loop resends the rest of the chunk
        // until all of it is taken.
        const ssize_t w = libssh2_sftp_write(out, buf.data() + off, got - off);
        if (w < 0) {
          result = Error("upload", remotePath);
          break;
        }
        off += size_t(w);
      }
      if (result.Failed()) break;
      left -= int64_t(got);
      // done is shared by every range's thread and stays atomic, so the progress sum is exact.
      done += int64_t(got);
      if (tick) tick();
      // Cancellation is checked after each chunk, so it takes effect within at most 1 MiB more.
      if (Cancelled()) {
        result = RemoteFail(TRemoteFailure::Other, "cancelled");
        break;
      }
    }
    // A failed close counts as an upload failure only when no earlier error was recorded.
    if (libssh2_sftp_close_handle(out) != 0 && !result.Failed()) result = Error("upload", remotePath);
    platform::CloseFileHandle(fd);
    return result;
  }

  TRemoteError Get(const std::string& remotePath, const std::function<bool(const char*, size_t)>& sink,
                   const TRemoteProgressFn& progress) override {
    LIBSSH2_SFTP_HANDLE* in = libssh2_sftp_open_ex(FSftp, remotePath.data(), unsigned(remotePath.size()),
                                                   LIBSSH2_FXF_READ, 0, LIBSSH2_SFTP_OPENFILE);
    if (!in) return Error("download", remotePath);
    LIBSSH2_SFTP_ATTRIBUTES attrs{};
    int64_t total = 0;
    // total stays 0 when the server does not report a size.
    if (libssh2_sftp_fstat_ex(in, &attrs, 0) == 0 && (attrs.flags & LIBSSH2_SFTP_ATTR_SIZE)) total = int64_t(attrs.filesize);
    std::vector<char> buf(kChunk);
    int64_t done = 0;
    TRemoteError result;
    if (progress) progress(0, total);
    for (;;) {
      const ssize_t n = libssh2_sftp_read(in, buf.data(), buf.size());
      if (n == 0) break;
      if (n < 0) {
        result = Error("download", remotePath);
        break;
      }
      if (!sink(buf.data(), size_t(n))) {
        result = RemoteFail(TRemoteFailure::Other, "the local copy could not be written");
        break;
      }
      done += n;
      // done can exceed the size from fstat, or the size may be unknown. Reporting max(total,
      // done) keeps the total at or above done: with total 0 and 1 MiB read, this reports (1 MiB,
      // 1 MiB).
      if (progress) progress(done, std::max(total, done));
      if (Cancelled()) {
        result = RemoteFail(TRemoteFailure::Other, "cancelled");
        break;
      }
    }
    // The handle is closed on every path, including sink refusal and cancellation.
    libssh2_sftp_close_handle(in);
    return result;
  }

  TRemoteError SetTime(const std::string& path, int64_t utcSeconds) override {
    LIBSSH2_SFTP_ATTRIBUTES attrs{};
    // Only the time flags are set, so permissions and size are left as they are. atime and mtime
    // both get the given time.
    attrs.flags = LIBSSH2_SFTP_ATTR_ACMODTIME;
    attrs.atime = static_cast<unsigned long>(utcSeconds);
    attrs.mtime = static_cast<unsigned long>(utcSeconds);
    if (libssh2_sftp_stat_ex(FSftp, path.data(), unsigned(path.size()), LIBSSH2_SFTP_SETSTAT, &attrs) != 0)
      return Error("set the time of", path);
    return RemoteOk();
  }

  // crcHex is left untouched and the call succeeds. Callers must check `supported`.
  TRemoteError ServerCRC(const std::string&, bool& supported, std::string&) override {
    supported = false;  // OpenSSH offers no checksum extension: the copy is read back
    return RemoteOk();
  }

  TRemoteError Command(const std::string&) override {
    return RemoteFail(TRemoteFailure::Refused, "SFTP servers take no SITE commands");
  }

  // Names the SFTP requests this session uses, for the server report.
  std::string Features() const override { return "setstat readdir"; }

 private:
  void Reply(const std::string& command, int code, const std::string& text) {
    if (OnReply) OnReply(command, code, text);
  }

  std::string SessionError() const {
    char* msg = nullptr;
    int len = 0;
    libssh2_session_last_error(FSession, &msg, &len, 0);
    return msg && len > 0 ? std::string(msg, size_t(len)) : "unknown error";
  }

  // Used by Open. It logs with code -1 and closes the whole session, so IsOpen is false after any
  // Open failure.
  TRemoteError Fail(TRemoteFailure kind, const std::string& text) {
    Reply("SFTP", -1, text);
    Close();
    return RemoteFail(kind, text);
  }

  // The failure of an SFTP call on `path`.
  TRemoteError Error(const std::string& operation, const std::string& path) {
    // An SFTP status from the server maps to NotFound, Connection or Other. Any other libssh2
    // failure (transport, timeout) is treated as Connection. Rename relies on this to stop
    // retrying.
    const int rc = libssh2_session_last_errno(FSession);
    TRemoteError e;
    if (rc == LIBSSH2_ERROR_SFTP_PROTOCOL) {
      const unsigned long fx = libssh2_sftp_last_error(FSftp);
      e.Kind = fx == LIBSSH2_FX_NO_SUCH_FILE || fx == LIBSSH2_FX_NO_SUCH_PATH ? TRemoteFailure::NotFound
               : fx == LIBSSH2_FX_NO_CONNECTION || fx == LIBSSH2_FX_CONNECTION_LOST ? TRemoteFailure::Connection
                                                                                     : TRemoteFailure::Other;
      e.Text = operation + " " + path + ": " + FxText(fx);
    } else {
      e.Kind = TRemoteFailure::Connection;
      e.Text = operation + " " + path + ": " + SessionError();
    }
    Reply(operation + " " + path, rc, e.Text);
    return e;
  }

  TRemoteError CheckHostKey(int port, const std::string& where) {
    size_t keyLen = 0;
    int keyType = 0;
    const char* key = libssh2_session_hostkey(FSession, &keyLen, &keyType);
    // The SHA-256 digest is used only for the fingerprint in messages. The match itself compares
    // the raw key.
    const auto* digest = reinterpret_cast<const unsigned char*>(libssh2_hostkey_hash(FSession, LIBSSH2_HOSTKEY_HASH_SHA256));
    if (!key || !digest) return RemoteFail(TRemoteFailure::Refused, "the server " + where + " showed no host key");
    const std::string fingerprint = std::string(KeyTypeName(keyType)) + " key " + Sha256Fingerprint(digest);
    LIBSSH2_KNOWNHOSTS* hosts = libssh2_knownhost_init(FSession);
    if (!hosts) return RemoteFail(TRemoteFailure::Other, "the SSH library could not start");
    // With no known_hosts file set, or one that cannot be read, the host counts as not found and
    // is refused.
    const bool read = !FSettings.KnownHostsFile.empty() &&
                      libssh2_knownhost_readfile(hosts, FSettings.KnownHostsFile.c_str(), LIBSSH2_KNOWNHOST_FILE_OPENSSH) >= 0;
    libssh2_knownhost* found = nullptr;
    const int check = read ? libssh2_knownhost_checkp(hosts, FSettings.Host.c_str(), port, key, keyLen,
                                                      LIBSSH2_KNOWNHOST_TYPE_PLAIN | LIBSSH2_KNOWNHOST_KEYENC_RAW |
                                                          KnownHostKeyType(keyType),
                                                      &found)
                           : LIBSSH2_KNOWNHOST_CHECK_NOTFOUND;
    // The loaded entries are freed before the switch, so every return below leaves nothing open.
    libssh2_knownhost_free(hosts);
    // Only an exact match passes. A changed key and every other result (not found, check failure)
    // refuse the connection, and nothing is added to known_hosts.
    switch (check) {
      case LIBSSH2_KNOWNHOST_CHECK_MATCH:
        return RemoteOk();
      case LIBSSH2_KNOWNHOST_CHECK_MISMATCH:
        return RemoteFail(TRemoteFailure::Refused,
                          "the host key of " + where + " has changed: the server shows the " + fingerprint +
                              ", which does not match the key recorded in " + FSettings.KnownHostsFile +
                              "; connection refused");
      default:
        return RemoteFail(TRemoteFailure::Refused,
                          "the host " + where + " is unknown: its " + fingerprint + " is not in " +
                              (FSettings.KnownHostsFile.empty() ? std::string("known_hosts") : FSettings.KnownHostsFile) +
                              "; connection refused");
    }
  }

  TRemoteError Authenticate(const std::string& where) {
    const std::string& user = FSettings.Login;
    char* methods = libssh2_userauth_list(FSession, user.data(), unsigned(user.size()));
    // Asking for the method list can itself log in when the server accepts "none" authentication.
    // That case needs nothing more.
    if (libssh2_userauth_authenticated(FSession)) return RemoteOk();
    const std::string offered = methods ? methods : "";
    // Key methods are tried only when the server lists "publickey". Password is tried only when it
    // lists "password".
    const bool keys = offered.find("publickey") != std::string::npos;
    // When the task names a key file, that key is the only attempt. Its failure does not fall back
    // to the agent, identity files or password.
    if (!FSettings.KeyFile.empty()) {
      // The task names its key: only that key, with its passphrase.
      Reply("AUTH publickey " + FSettings.KeyFile, 0, "");
      if (keys && libssh2_userauth_publickey_fromfile_ex(FSession, user.data(), unsigned(user.size()), nullptr,
                                                         FSettings.KeyFile.c_str(),
                                                         FSettings.KeyPassphrase.c_str()) == 0)
        return RemoteOk();
      return RemoteFail(TRemoteFailure::Refused, "login to " + where + " as " + user + " with the key " +
                                                     FSettings.KeyFile + " refused: " + SessionError());
    }
    if (keys && FSettings.UseAgent && TryAgent()) return RemoteOk();
    for (const std::string& file : FSettings.IdentityFiles) {
      if (!keys) break;
      Reply("AUTH publickey " + file, 0, "");
      // Identity files are tried with an empty passphrase. A protected key fails and the next file
      // is tried.
      if (libssh2_userauth_publickey_fromfile_ex(FSession, user.data(), unsigned(user.size()), nullptr, file.c_str(),
                                                 "") == 0)
        return RemoteOk();
    }
    if (!FSettings.Password.empty() && offered.find("password") != std::string::npos) {
      // The log line names the method but never the password.
      Reply("AUTH password", 0, "");
      if (libssh2_userauth_password_ex(FSession, user.data(), unsigned(user.size()), FSettings.Password.data(),
                                       unsigned(FSettings.Password.size()), nullptr) == 0)
        return RemoteOk();
    }
    return RemoteFail(TRemoteFailure::Refused, "login to " + where + " as " + user +
                                                   " refused: no key or password was accepted (the server offers: " +
                                                   offered + ")");
  }

  // Tries each identity the agent holds until one is accepted. `prev` asks the agent for the
  // identity after the last one tried. On success or failure the agent is disconnected and freed.
  bool TryAgent() {
    LIBSSH2_AGENT* agent = libssh2_agent_init(FSession);
    if (!agent) return false;
    bool ok = false;
    if (libssh2_agent_connect(agent) == 0 && libssh2_agent_list_identities(agent) == 0) {
      libssh2_agent_publickey* prev = nullptr;
      libssh2_agent_publickey* id = nullptr;
      while (libssh2_agent_get_identity(agent, &id, prev) == 0) {
        Reply("AUTH agent key", 0, "");
        if (libssh2_agent_userauth(agent, FSettings.Login.c_str(), id) == 0) {
          ok = true;
          break;
        }
        prev = id;
      }
      libssh2_agent_disconnect(agent);
    }
    libssh2_agent_free(agent);
    return ok;
  }

  // A copy of the settings, so Put can build helper sessions from it on other threads.
  TSessionSettings FSettings;
  // -1 whenever no connection is open.
  int FSocket = -1;
  LIBSSH2_SESSION* FSession = nullptr;
  LIBSSH2_SFTP* FSftp = nullptr;
};

}  // namespace

// Renders a 32-byte SHA-256 digest in unpadded Base64 after "SHA256:", as OpenSSH shows
// fingerprints. Bytes go three at a time: ten full groups give 40 characters. The last group, at i
// = 30, has two bytes and gives 3 characters, so the text has 43 characters after the prefix.
std::string Sha256Fingerprint(const unsigned char* digest) {
  static const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out = "SHA256:";
  for (size_t i = 0; i < 32; i += 3) {
    const unsigned v = (unsigned(digest[i]) << 16) | (i + 1 < 32 ? unsigned(digest[i + 1]) << 8 : 0) |
                       (i + 2 < 32 ? unsigned(digest[i + 2]) : 0);
    out += kB64[(v >> 18) & 63];
    out += kB64[(v >> 12) & 63];
    if (i + 1 < 32) out += kB64[(v >> 6) & 63];
    if (i + 2 < 32) out += kB64[v & 63];
  }
  return out;
}

// The only way to get an SFTP session, since TSftpSession is visible only in this file.
std::unique_ptr<TRemoteSession> NewSftpSession(const TSessionSettings& settings) {
  return std::make_unique<TSftpSession>(settings);
}
