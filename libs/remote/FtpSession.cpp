/*
 * Implements the FTP and FTPS remote session on libcurl's easy interface, with one CURL handle per
 * session. Prepare resets and reconfigures that handle before every request, while curl keeps the
 * control connection alive. Open logs in through a FEAT request and records which extensions later
 * calls may use; Close clears them again. Commands go out as QUOTE lists on a request with no
 * body, and listings and transfers go out as URL requests whose static callbacks reach the session
 * through the user pointer. Every request ends in Perform, and reply lines, codes and reply-log
 * state are members overwritten per request, so one session serves one thread at a time.
 */
#include "libs/remote/FtpSession.h"

#include <curl/curl.h>

#include <cctype>
#include <cstring>
#include <ctime>
#include <mutex>

#include "libs/remote/FtpListParser.h"
#include "libs/remote/TlsPeer.h"
#include "platform/AtomicFile.h"
#include "platform/FileHandle.h"

namespace {

// call_once makes the first session created run curl_global_init exactly once, even when threads
// create sessions at the same time.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The explicit length 3 keeps the NUL in the character set. A CR, LF or NUL in a path would end or
// split the command line sent to the server.
bool HasLineBreak(const std::string& s) {
  return s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

class TFtpSession : public TRemoteSession {
 public:
  explicit TFtpSession(const TSessionSettings& settings) : FSettings(settings) {
    GlobalInit();
    const int port = settings.Port ? settings.Port : (settings.ImplicitTls ? 990 : 21);
    std::string host = settings.Host;
    if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
    FBase = std::string(settings.ImplicitTls ? "ftps://" : "ftp://") + host + ":" + std::to_string(port);
  }
  ~TFtpSession() override { Close(); }

  // Extra certificates are appended to the default CA file that curl reports, so they add to the
  // system store instead of replacing it. The combined text is kept in FCaBundle because Prepare
  // hands it to curl without copying.
  TRemoteError Open() override {
    Close();
    FCurl = curl_easy_init();
    if (!FCurl) return RemoteFail(TRemoteFailure::Other, "the FTP library could not start");
    if (FSettings.Tls && !FSettings.ExtraCertificates.empty()) {
      char* defaultCa = nullptr;
      curl_easy_getinfo(FCurl, CURLINFO_CAINFO, &defaultCa);
      std::string bundle;
      if (defaultCa) platform::ReadWholeFile(defaultCa, bundle);
      if (!bundle.empty() && bundle.back() != '\n') bundle += '\n';
      FCaBundle = bundle + FSettings.ExtraCertificates;
    }
    // Log in and ask what the server offers.
    std::vector<std::string> quote = {"*FEAT"};
    // The '*' prefix tells curl to go on even if FEAT is refused. The login happens as curl
    // connects, so a refused login fails here.
    TRemoteError e = Quote(quote);
    if (e.Failed()) {
      Close();
      return e;
    }
    // A FEAT reply is "211-", then one feature per line starting with a blank, then "211 ". Only
    // the upper-cased first word of each line is kept; for example, " mlst type*;size*;" sets
    // FMlst and adds "MLST" to FFeatures.
    bool inFeat = false;
    FFeatures.clear();
    for (const std::string& line : FReplyLines) {
      if (line.rfind("211-", 0) == 0) {
        inFeat = true;
        continue;
      }
      if (line.rfind("211 ", 0) == 0) break;
      if (!inFeat || line.empty() || line[0] != ' ') continue;
      std::string feat = Upper(line.substr(1));
      while (!feat.empty() && (feat.back() == '\r' || feat.back() == '\n')) feat.pop_back();
      const std::string word = feat.substr(0, feat.find(' '));
      if (word == "MLST") FMlst = true;
      if (word == "MFMT") FMfmt = true;
      if (word == "MDTM") FMdtm = true;
      if (word == "XCRC") FXcrc = true;
      if (word == "UTF8") FUtf8 = true;
      FFeatures += (FFeatures.empty() ? "" : " ") + word;
    }
    FOpen = true;
    return RemoteOk();
  }

  void Close() override {
    if (FCurl) curl_easy_cleanup(FCurl);
    FCurl = nullptr;
    FOpen = false;
    // The feature flags are cleared together with the handle, so a reopened session learns them
    // again from the server.
    FMlst = FMfmt = FMdtm = FXcrc = FUtf8 = false;
  }

  bool IsOpen() const override { return FOpen; }

  TRemoteError List(const std::string& path, std::vector<TRemoteEntry>& entries, int& skipped) override {
    // The URL ends in '/' so that curl treats it as a folder. MLSD is used when MLST was
    // announced; otherwise LIST is used with Unix/DOS parsing.
    if (HasLineBreak(path)) return BadPath(path);
    FData.clear();
    std::string url = FBase + "/" + FtpUrlPath(path);
    if (url.back() != '/') url += '/';
    Prepare(url);
    curl_easy_setopt(FCurl, CURLOPT_CUSTOMREQUEST, FMlst ? "MLSD" : "LIST");
    curl_easy_setopt(FCurl, CURLOPT_WRITEFUNCTION, &TFtpSession::CollectData);
    curl_easy_setopt(FCurl, CURLOPT_WRITEDATA, this);
    TRemoteError e = Perform();
    if (e.Failed()) return e;
    // The wall-clock time decides the year of LIST dates that show a clock time instead of a year.
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    ParseFtpListing(FData, FMlst, now, entries, skipped);
    FData.clear();
    if (!FMlst && FMdtm) {
      // LIST gives minutes at best: MDTM gives each file's time to the second, many per request.
      std::vector<size_t> files;
      for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].Type == TRemoteEntryType::File) files.push_back(i);
      const std::string folder = path.empty() || path.back() != '/' ? path + "/" : path;
      // Files are sent in batches of 100 MDTM commands per request. The '*' prefix keeps one
      // failing file from failing the whole batch.
      for (size_t from = 0; from < files.size(); from += 100) {
        std::vector<std::string> quote;
        const size_t to = std::min(files.size(), from + 100);
        for (size_t k = from; k < to; ++k) quote.push_back("*MDTM " + folder + entries[files[k]].Name);
        if (TRemoteError q = Quote(quote); q.Failed()) return q;
        size_t k = from;
        // Final reply lines (three digits, then a blank) are matched in order to the batch's
        // files, and a non-213 reply still uses up its slot, leaving that file's LIST time. For
        // example, with files at entries 2 and 5, the first final line belongs to entry 2 and the
        // second to entry 5.
        for (const std::string& line : FReplyLines) {
          if (line.size() < 4 || !std::isdigit(static_cast<unsigned char>(line[0])) || line[3] != ' ') continue;
          if (k >= to) break;
          int64_t t = 0;
          if (line.rfind("213 ", 0) == 0 && ParseFtpTimeVal(line.substr(4), t)) entries[files[k]].MTimeSec = t;
          ++k;
        }
      }
    }
    return RemoteOk();
  }

  TRemoteError Stat(const std::string& path, TRemoteEntry& entry) override {
    if (HasLineBreak(path)) return BadPath(path);
    // The name is the part after the last '/'. With no '/', npos + 1 wraps to 0 and the whole path
    // is the name.
    const std::string name = path.substr(path.find_last_of('/') + 1);
    if (FMlst) {
      TRemoteError e = Quote({"MLST " + path});
      // A 550 reply means the path is absent; other failures keep their kind.
      if (e.Failed()) return FLastCode == 550 ? RemoteFail(TRemoteFailure::NotFound, e.Text) : e;
      for (const std::string& line : FReplyLines) {
        // MLST puts the entry's facts on a line that begins with a blank; the name the server
        // echoes is replaced by the name that was asked for.
        if (line.empty() || line[0] != ' ') continue;
        if (ParseMlsdLine(line.substr(1), entry)) {
          entry.Name = name;
          return RemoteOk();
        }
      }
      return RemoteFail(TRemoteFailure::Other, "the server's MLST reply names no entry");
    }
    entry = TRemoteEntry();
    entry.Name = name;
    if (!Quote({"CWD " + path}).Failed()) {
      entry.Type = TRemoteEntryType::Folder;
      return RemoteOk();
    }
    TRemoteError e = Quote({"MDTM " + path});
    if (e.Failed()) return FLastCode == 550 ? RemoteFail(TRemoteFailure::NotFound, e.Text) : e;
    for (const std::string& line : FReplyLines)
      if (line.rfind("213 ", 0) == 0) ParseFtpTimeVal(line.substr(4), entry.MTimeSec);
    if (!Quote({"TYPE I", "SIZE " + path}).Failed())
      for (const std::string& line : FReplyLines)
        if (line.rfind("213 ", 0) == 0) entry.Size = std::atoll(line.c_str() + 4);
    return RemoteOk();
  }

  TRemoteError MakeDir(const std::string& path) override { return PathCommand("MKD ", path); }
  TRemoteError RemoveDir(const std::string& path) override { return PathCommand("RMD ", path); }
  TRemoteError RemoveFile(const std::string& path) override { return PathCommand("DELE ", path); }

  TRemoteError Rename(const std::string& oldPath, const std::string& newPath) override {
    if (HasLineBreak(oldPath)) return BadPath(oldPath);
    if (HasLineBreak(newPath)) return BadPath(newPath);
    // RNFR and RNTO go in one request because RNTO must directly follow RNFR. A connection failure
    // is returned as it stands so the caller reconnects instead of deleting anything.
    TRemoteError e = Quote({"RNFR " + oldPath, "RNTO " + newPath});
    if (!e.Failed() || e.Kind == TRemoteFailure::Connection) return e;
    // A server that refuses to rename onto an existing file: remove it first. Between the
    // two steps the name is absent (never half-written); a crash there leaves the complete
    // copy under its temporary name, and the next run copies the file again.
    TRemoteEntry existing;
    // Only an existing target that is not a folder is removed; when Stat fails or finds a folder,
    // the original rename error is returned.
    if (Stat(newPath, existing).Failed() || existing.Type == TRemoteEntryType::Folder) return e;
    return Quote({"DELE " + newPath, "RNFR " + oldPath, "RNTO " + newPath});
  }

  TRemoteError Put(const std::string& localPath, const std::string& remotePath,
                   const TRemoteProgressFn& progress) override {
    if (HasLineBreak(remotePath)) return BadPath(remotePath);
    platform::TFileHandle fd = platform::kInvalidFileHandle;
    if (int err = platform::OpenFileForRead(localPath, fd); err != 0)
      return RemoteFail(TRemoteFailure::Other, "cannot read " + localPath + ": " + std::strerror(err));
    int64_t size = 0;
    platform::GetHandleSize(fd, size);
    platform::AdviseSequentialRead(fd);
    Prepare(FBase + "/" + FtpUrlPath(remotePath));
    // ReadData reads from FReadFd through the user pointer, and the handle is closed after Perform
    // whatever its outcome.
    FReadFd = fd;
    FReadError = 0;
    curl_easy_setopt(FCurl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(FCurl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
    curl_easy_setopt(FCurl, CURLOPT_READFUNCTION, &TFtpSession::ReadData);
    curl_easy_setopt(FCurl, CURLOPT_READDATA, this);
    curl_easy_setopt(FCurl, CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024);
    SetProgress(progress, true);
    TRemoteError e = Perform();
    platform::CloseFileHandle(fd);
    FReadFd = platform::kInvalidFileHandle;
    // curl sees a local read error only as an aborted transfer, so the message is replaced by one
    // naming the local file and the read error.
    if (FReadError != 0 && !e.Failed()) e = RemoteFail(TRemoteFailure::Other, std::strerror(FReadError));
    if (FReadError != 0) e.Text = "cannot read " + localPath + ": " + std::strerror(FReadError);
    // When Progress asked to stop, the failure is reported as cancelled instead of with curl's
    // abort text.
    if (e.Failed() && Cancelled()) return RemoteFail(TRemoteFailure::Other, "cancelled");
    return e;
  }

  TRemoteError Get(const std::string& remotePath, const std::function<bool(const char*, size_t)>& sink,
                   const TRemoteProgressFn& progress) override {
    if (HasLineBreak(remotePath)) return BadPath(remotePath);
    Prepare(FBase + "/" + FtpUrlPath(remotePath));
    // FSink points at the caller's function only while Perform runs and is cleared right after.
    FSink = &sink;
    FSinkRefused = false;
    curl_easy_setopt(FCurl, CURLOPT_WRITEFUNCTION, &TFtpSession::SinkData);
    curl_easy_setopt(FCurl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(FCurl, CURLOPT_BUFFERSIZE, 512L * 1024);
    SetProgress(progress, false);
    TRemoteError e = Perform();
    FSink = nullptr;
    // A sink that returns false makes SinkData return 0, which curl treats as a write error. This
    // case is reported as a local write failure ahead of any curl text.
    if (FSinkRefused) return RemoteFail(TRemoteFailure::Other, "the local copy could not be written");
    if (e.Failed() && Cancelled()) return RemoteFail(TRemoteFailure::Other, "cancelled");
    if (e.Failed() && FLastCode == 550) e.Kind = TRemoteFailure::NotFound;
    return e;
  }

  TRemoteError SetTime(const std::string& path, int64_t utcSeconds) override {
    if (HasLineBreak(path)) return BadPath(path);
    const std::string t = FormatFtpTimeVal(utcSeconds);
    // MFMT is used when it was announced; otherwise SITE UTIME is sent with the same
    // YYYYMMDDHHMMSS UTC text.
    if (FMfmt) return Quote({"MFMT " + t + " " + path});
    return Quote({"SITE UTIME " + t + " " + path});
  }

  TRemoteError ServerCRC(const std::string& path, bool& supported, std::string& crcHex) override {
    // supported tells the caller whether a checksum can be had at all. Without XCRC the call
    // succeeds and leaves crcHex untouched.
    supported = FXcrc;
    if (!FXcrc) return RemoteOk();
    if (HasLineBreak(path)) return BadPath(path);
    TRemoteError e = Quote({"XCRC " + path});
    if (e.Failed()) return e;
    for (const std::string& line : FReplyLines) {
      // The checksum is taken as the eight characters after "250 ", upper-cased; the size check of
      // 12 guarantees that all eight are present.
      if (line.size() >= 12 && line.rfind("250 ", 0) == 0) {
        crcHex = Upper(line.substr(4, 8));
        return RemoteOk();
      }
    }
    return RemoteFail(TRemoteFailure::Other, "the server's XCRC reply holds no checksum");
  }

  TRemoteError Command(const std::string& command) override {
    // The same line-break refusal as for paths, so the text stays a single command line.
    if (HasLineBreak(command)) return RemoteFail(TRemoteFailure::Refused, "a command holds a line break");
    return Quote({command});
  }

  std::string Features() const override { return FFeatures; }

 private:
  static TRemoteError BadPath(const std::string&) {
    return RemoteFail(TRemoteFailure::Refused, "the path holds a line break, which FTP cannot send");
  }

  TRemoteError PathCommand(const char* verb, const std::string& path) {
    if (HasLineBreak(path)) return BadPath(path);
    TRemoteError e = Quote({verb + path});
    // A 550 reply becomes NotFound unless the failure was already a lost connection.
    if (e.Failed() && FLastCode == 550 && e.Kind != TRemoteFailure::Connection) e.Kind = TRemoteFailure::NotFound;
    return e;
  }

  // The options of every request; curl keeps the connection when they match.
  void Prepare(const std::string& url) {
    // The reset drops every option of the previous request (callbacks, upload, custom request), so
    // each request states all its options here; the per-request reply state is cleared as well.
    curl_easy_reset(FCurl);
    FReplyLines.clear();
    FLastCode = 0;
    FPartial.clear();
    FErrorBuf[0] = 0;
    curl_easy_setopt(FCurl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(FCurl, CURLOPT_USERNAME, FSettings.Login.c_str());
    curl_easy_setopt(FCurl, CURLOPT_PASSWORD, FSettings.Password.c_str());
    curl_easy_setopt(FCurl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(FCurl, CURLOPT_ERRORBUFFER, FErrorBuf);
    curl_easy_setopt(FCurl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(FSettings.ConnectTimeoutSec));
    curl_easy_setopt(FCurl, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(FSettings.IdleTimeoutSec));
    // A limit of 1 byte per second held for IdleTimeoutSec ends a transfer that has stalled
    // completely.
    curl_easy_setopt(FCurl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(FCurl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(FSettings.IdleTimeoutSec));
    // With NOCWD, curl sends each command with the full path instead of changing folders step by
    // step.
    curl_easy_setopt(FCurl, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    // The data connection goes to the control connection's host, and the address given in the PASV
    // reply is ignored.
    curl_easy_setopt(FCurl, CURLOPT_FTP_SKIP_PASV_IP, 1L);
    curl_easy_setopt(FCurl, CURLOPT_HEADERFUNCTION, &TFtpSession::CollectReply);
    curl_easy_setopt(FCurl, CURLOPT_HEADERDATA, this);
    // Only ftp and ftps URLs may be used with this handle.
    curl_easy_setopt(FCurl, CURLOPT_PROTOCOLS_STR, "ftp,ftps");
    if (FSettings.Tls || FSettings.ImplicitTls) {
      curl_easy_setopt(FCurl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
      curl_easy_setopt(FCurl, CURLOPT_SSL_VERIFYPEER, 1L);
      curl_easy_setopt(FCurl, CURLOPT_SSL_VERIFYHOST, 2L);
      // WatchPeerCertificate records the server certificate so that Perform can show its
      // fingerprint when verification fails.
      curl_easy_setopt(FCurl, CURLOPT_SSL_CTX_FUNCTION, &WatchPeerCertificate);
      if (!FCaBundle.empty()) {
        // With CURL_BLOB_NOCOPY, curl reads FCaBundle in place, so the string must stay unchanged
        // while the handle uses it.
        curl_blob blob{FCaBundle.data(), FCaBundle.size(), CURL_BLOB_NOCOPY};
        curl_easy_setopt(FCurl, CURLOPT_CAINFO_BLOB, &blob);
      }
    }
    // Verbose output is turned on only when a reply log is wanted; Debug filters it down to
    // command and reply lines.
    if (OnReply) {
      curl_easy_setopt(FCurl, CURLOPT_VERBOSE, 1L);
      curl_easy_setopt(FCurl, CURLOPT_DEBUGFUNCTION, &TFtpSession::Debug);
      curl_easy_setopt(FCurl, CURLOPT_DEBUGDATA, this);
    }
  }

  // The commands run as a QUOTE list on a request to the root URL with no transfer (NOBODY). curl
  // stops at the first failing command unless that command starts with '*'. The list is freed once
  // Perform returns.
  TRemoteError Quote(const std::vector<std::string>& commands) {
    Prepare(FBase + "/");
    curl_slist* list = nullptr;
    for (const std::string& c : commands) list = curl_slist_append(list, c.c_str());
    curl_easy_setopt(FCurl, CURLOPT_QUOTE, list);
    curl_easy_setopt(FCurl, CURLOPT_NOBODY, 1L);
    TRemoteError e = Perform();
    curl_slist_free_all(list);
    return e;
  }

  // The callback is installed when a progress function is given or KeepGoing is set, because
  // Progress is also where cancellation is checked. FProgress points at the caller's function only
  // until Perform clears it.
  void SetProgress(const TRemoteProgressFn& progress, bool upload) {
    FProgress = progress ? &progress : nullptr;
    FLastProgress = -1;
    FUploading = upload;
    if (!FProgress && !KeepGoing) return;
    curl_easy_setopt(FCurl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(FCurl, CURLOPT_XFERINFOFUNCTION, &TFtpSession::Progress);
    curl_easy_setopt(FCurl, CURLOPT_XFERINFODATA, this);
  }

  TRemoteError Perform() {
    // The fingerprint from an earlier handshake is cleared, so any fingerprint shown in an error
    // belongs to this request.
    ForgetPeerFingerprint();
    const CURLcode rc = curl_easy_perform(FCurl);
    FProgress = nullptr;
    if (rc == CURLE_OK) return RemoteOk();
    std::string text = curl_easy_strerror(rc);
    // curl's error buffer is appended only when it adds words the generic text lacks.
    if (FErrorBuf[0] && text.find(FErrorBuf) == std::string::npos) text += " (" + std::string(FErrorBuf) + ")";
    if (rc == CURLE_PEER_FAILED_VERIFICATION && !LastPeerFingerprint().empty())
      text += "; the certificate of " + FSettings.Host + " has the SHA-256 fingerprint " + LastPeerFingerprint() +
              "; connection refused (a server you trust: put its certificate, PEM, in the Certs folder)";
    // The last final reply is quoted when its code is 400 or higher, for example a 550 line.
    if (!FLastReply.empty() && FLastCode >= 400) text += "; the server said: " + FLastReply;
    // Connection failures (transport, data-connection and TLS handshake errors) tell the caller to
    // reconnect and retry. A weird server reply counts as one only together with 421 or no reply
    // code at all, and in the default branch 421 also marks a lost connection. Refused covers
    // login, trust and URL errors that a retry would not change.
    switch (rc) {
      case CURLE_COULDNT_RESOLVE_HOST:
      case CURLE_COULDNT_CONNECT:
      case CURLE_OPERATION_TIMEDOUT:
      case CURLE_SEND_ERROR:
      case CURLE_RECV_ERROR:
      case CURLE_GOT_NOTHING:
      case CURLE_PARTIAL_FILE:
      case CURLE_FTP_ACCEPT_FAILED:
      case CURLE_FTP_ACCEPT_TIMEOUT:
      case CURLE_FTP_CANT_GET_HOST:
      case CURLE_FTP_WEIRD_PASV_REPLY:
      case CURLE_FTP_WEIRD_227_FORMAT:
      case CURLE_WEIRD_SERVER_REPLY:
      case CURLE_SSL_CONNECT_ERROR:
        if (FLastCode == 421 || FLastCode == 0 || rc != CURLE_WEIRD_SERVER_REPLY)
          return RemoteFail(TRemoteFailure::Connection, text);
        return RemoteFail(TRemoteFailure::Other, text);
      case CURLE_LOGIN_DENIED:
      case CURLE_PEER_FAILED_VERIFICATION:
      case CURLE_SSL_CACERT_BADFILE:
      case CURLE_USE_SSL_FAILED:
      case CURLE_URL_MALFORMAT:
        return RemoteFail(TRemoteFailure::Refused, text);
      case CURLE_REMOTE_FILE_NOT_FOUND:
        return RemoteFail(TRemoteFailure::NotFound, text);
      default:
        if (FLastCode == 421) return RemoteFail(TRemoteFailure::Connection, text);
        return RemoteFail(TRemoteFailure::Other, text);
    }
  }

  // Every reply line is kept for the callers. A line of three digits followed by a blank is a
  // final reply and sets FLastCode and FLastReply, so after a request they hold the last one; "550
  // x", for example, sets 550.
  static size_t CollectReply(char* data, size_t size, size_t n, void* self) {
    auto* s = static_cast<TFtpSession*>(self);
    std::string line(data, size * n);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.size() >= 4 && std::isdigit(static_cast<unsigned char>(line[0])) && line[3] == ' ') {
      s->FLastCode = std::atoi(line.substr(0, 3).c_str());
      s->FLastReply = line;
    }
    s->FReplyLines.push_back(std::move(line));
    return size * n;
  }

  // Returning 0 once the listing would pass 64 MiB makes curl abort the request with a write
  // error.
  static size_t CollectData(char* data, size_t size, size_t n, void* self) {
    auto* s = static_cast<TFtpSession*>(self);
    // A folder listing is bounded: 64 MiB of names is far past any real folder.
    if (s->FData.size() + size * n > (size_t(64) << 20)) return 0;
    s->FData.append(data, size * n);
    return size * n;
  }

  static size_t SinkData(char* data, size_t size, size_t n, void* self) {
    auto* s = static_cast<TFtpSession*>(self);
    if (!(*s->FSink)(data, size * n)) {
      s->FSinkRefused = true;
      return 0;
    }
    return size * n;
  }

  // A return of 0 bytes at end of file ends the upload. A read error aborts the transfer and
  // leaves its code in FReadError for Put to report.
  static size_t ReadData(char* buffer, size_t size, size_t n, void* self) {
    auto* s = static_cast<TFtpSession*>(self);
    size_t got = 0;
    s->FReadError = platform::ReadFileHandle(s->FReadFd, buffer, size * n, got);
    if (s->FReadError != 0) return CURL_READFUNC_ABORT;
    return got;
  }

  // The progress function is called only when the byte count changes. The return value checks for
  // cancellation even when no progress function is set.
  static int Progress(void* self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow) {
    auto* s = static_cast<TFtpSession*>(self);
    if (s->FProgress) {
      const int64_t now = s->FUploading ? ulNow : dlNow;
      const int64_t total = s->FUploading ? ulTotal : dlTotal;
      if (now != s->FLastProgress) {
        s->FLastProgress = now;
        (*s->FProgress)(now, total);
      }
    }
    return s->Cancelled() ? 1 : 0;  // non-zero ends the transfer
  }

  // The reply log: commands curl sends and the replies that follow (PASS masked).
  static int Debug(CURL*, curl_infotype type, char* data, size_t size, void* self) {
    auto* s = static_cast<TFtpSession*>(self);
    if (type != CURLINFO_HEADER_OUT && type != CURLINFO_HEADER_IN) return 0;
    std::string line(data, size);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (type == CURLINFO_HEADER_OUT) {
      // Only the verb is kept for PASS, so the password never reaches the reply log.
      s->FPendingCommand = Upper(line.substr(0, 4)) == "PASS" ? "PASS" : line;
      return 0;
    }
    // Lines of a multi-line reply collect until the final line, which goes out as one raise
    // together with the command that caused it.
    s->FPartial += (s->FPartial.empty() ? "" : "\n") + line;
    if (line.size() >= 4 && std::isdigit(static_cast<unsigned char>(line[0])) && line[3] == ' ') {
      if (s->OnReply) s->OnReply(s->FPendingCommand, std::atoi(line.substr(0, 3).c_str()), s->FPartial);
      s->FPartial.clear();
      s->FPendingCommand.clear();
    }
    return 0;
  }

  TSessionSettings FSettings;
  std::string FBase;
  std::string FCaBundle;
  CURL* FCurl = nullptr;
  bool FOpen = false;
  bool FMlst = false, FMfmt = false, FMdtm = false, FXcrc = false, FUtf8 = false;
  std::string FFeatures;
  // Cleared by Prepare and filled by CollectReply, so it holds only the current request's replies.
  std::vector<std::string> FReplyLines;
  std::string FLastReply;
  int FLastCode = 0;
  char FErrorBuf[CURL_ERROR_SIZE] = {};
  std::string FData;
  // Set only for the duration of Get's Perform.
  const std::function<bool(const char*, size_t)>* FSink = nullptr;
  bool FSinkRefused = false;
  platform::TFileHandle FReadFd = platform::kInvalidFileHandle;
  int FReadError = 0;
  const TRemoteProgressFn* FProgress = nullptr;
  bool FUploading = false;
  int64_t FLastProgress = -1;
  std::string FPendingCommand, FPartial;
};

}  // namespace

// Percent-encodes everything except letters, digits, "-._~" and '/'. A leading '/' becomes %2F so
// curl takes the path as absolute from the server root; for example, "/a b/x" becomes
// "%2Fa%20b/x".
std::string FtpUrlPath(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < path.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(path[i]);
    if (i == 0 && c == '/') {
      out += "%2F";
    } else if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Creates a session that is not yet open; the caller calls Open before any other operation.
std::unique_ptr<TRemoteSession> NewFtpSession(const TSessionSettings& settings) {
  return std::make_unique<TFtpSession>(settings);
}
