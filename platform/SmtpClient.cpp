/*
 * Sends one message over SMTP through libcurl and builds the Date and Message-ID header values.
 * SendSmtpMail checks its input, then sets up one easy handle with the URL, timeouts, envelope, an
 * upload callback that feeds `message` from memory, optional TLS with a combined trust bundle, and
 * optional login. It runs the exchange once and frees the handle. On failure it returns curl's
 * error text with any copy of the password replaced by "***". Global libcurl setup runs once per
 * process, before the first handle is created.
 */
#include "platform/SmtpClient.h"

#include <curl/curl.h>
#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

namespace platform {

namespace {

// curl_global_init must not run twice or race with itself, so call_once runs it exactly once,
// whichever thread sends first.
void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A missing or unreadable file yields an empty string, which TrustBundle treats as "try the next
// path".
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The system's CA bundle followed by every PEM file of `folder`: one blob, so the extra
// certificates add to the trust store instead of replacing it.
std::string TrustBundle(const std::string& folder) {
  // The first non-empty bundle wins: libcurl's built-in CA path if it reports one, else the common
  // Debian-style file; if both are empty, only the folder's certificates are trusted.
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  std::string bundle;
  for (const char* path : {info && info->cainfo ? info->cainfo : nullptr, "/etc/ssl/certs/ca-certificates.crt"}) {
    if (!path) continue;
    bundle = ReadAll(path);
    if (!bundle.empty()) break;
  }
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return bundle;
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name[0] != '.') names.push_back(name);
  }
  ::closedir(dir);
  // Sorting makes the bundle's order the same on every run, whatever order readdir returns.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string text = ReadAll(folder + "/" + name);
    // Files without a PEM certificate marker are skipped, so keys or notes in the folder do not
    // end up in the bundle.
    if (text.find("-----BEGIN CERTIFICATE-----") == std::string::npos) continue;
    bundle += "\n" + text + "\n";
  }
  return bundle;
}

// Upload cursor for ReadMessage: `Text` points at the caller's message, which must outlive
// curl_easy_perform.
struct TUpload {
  const std::string* Text;
  size_t Offset = 0;
};

// libcurl's read callback: copies at most size*count bytes from Offset on and advances it; once
// Offset reaches the end it returns 0, which tells curl the body is complete.
size_t ReadMessage(char* buffer, size_t size, size_t count, void* data) {
  auto* up = static_cast<TUpload*>(data);
  const size_t n = std::min(size * count, up->Text->size() - up->Offset);
  std::memcpy(buffer, up->Text->data() + up->Offset, n);
  up->Offset += n;
  return n;
}

// Bracketed IPv6 literals keep their brackets in the URL.
std::string UrlHost(const std::string& host) {
  // Example: "::1" becomes "[::1]" and "mail.local" stays as it is; any other text containing ':'
  // is also wrapped.
  return host.find(':') != std::string::npos && host.front() != '[' ? "[" + host + "]" : host;
}

}  // namespace

bool SendSmtpMail(const TSmtpSettings& s, const std::string& from, const std::vector<std::string>& recipients,
                  const std::string& message, std::string& error) {
  error.clear();
  // These characters would change how the URL is parsed (path, query, fragment, user info) or
  // break the line, so such a host is refused before any network work.
  if (s.Host.empty() || s.Host.find_first_of("/?#@ \r\n") != std::string::npos) {
    error = "Invalid server name: " + s.Host;
    return false;
  }
  if (recipients.empty()) {
    error = "No recipient";
    return false;
  }
  InitCurlOnce();
  CURL* curl = curl_easy_init();
  if (!curl) {
    error = "The mail client could not be created";
    return false;
  }
  char curlError[CURL_ERROR_SIZE] = {0};
  const std::string scheme = s.Security == TSmtpSecurity::ImplicitTls ? "smtps://" : "smtp://";
  const std::string url = scheme + UrlHost(s.Host) + ":" + std::to_string(s.Port);
  curl_slist* rcpt = nullptr;
  // The curl_slist entries are freed after the exchange, on both the success and the failure path.
  for (const std::string& r : recipients) rcpt = curl_slist_append(rcpt, ("<" + r + ">").c_str());
  const std::string fromArg = "<" + from + ">";
  TUpload upload{&message};
  std::string bundle;
  // NOCOPY makes curl read `bundle` in place, so `bundle` is declared at function scope to stay
  // alive until curl_easy_perform returns.
  curl_blob blob{nullptr, 0, CURL_BLOB_NOCOPY};

  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, curlError);
  // Without signals, the timeouts also work when several threads send at once.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(s.ConnectTimeoutSeconds));
  curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(s.ResponseTimeoutSeconds));
  // Less than 1 byte per second for ResponseTimeoutSeconds aborts the transfer, which bounds a
  // send that stalls midway.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(s.ResponseTimeoutSeconds));
  curl_easy_setopt(curl, CURLOPT_MAIL_FROM, fromArg.c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadMessage);
  curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
  // Gives curl the exact body length, so it does not have to find the end by reading.
  curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));
  if (s.Security != TSmtpSecurity::None) {
    // STARTTLS is required, never "when offered": a password or message never goes out
    // in the clear once a secure connection was asked for.
    curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 checks that the certificate's name matches Host, in addition to the chain check above.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!s.ExtraCertFolder.empty()) {
      bundle = TrustBundle(s.ExtraCertFolder);
      blob.data = bundle.data();
      blob.len = bundle.size();
      curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
    }
  }
  if (s.Login) {
    curl_easy_setopt(curl, CURLOPT_USERNAME, s.UserName.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, s.Password.c_str());
  }
  const CURLcode rc = curl_easy_perform(curl);
  if (rc != CURLE_OK) {
    // curl's detailed buffer is preferred; the generic text for the code is used when the buffer
    // stayed empty.
    error = curlError[0] ? curlError : curl_easy_strerror(rc);
    while (!error.empty() && (error.back() == '\n' || error.back() == '\r')) error.pop_back();
    // Servers may quote what they were sent; the password is never repeated.
    if (!s.Password.empty())
      for (size_t at; (at = error.find(s.Password)) != std::string::npos;) error.replace(at, s.Password.size(), "***");
  }
  curl_slist_free_all(rcpt);
  curl_easy_cleanup(curl);
  return rc == CURLE_OK;
}

std::string MailDateNow() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&t, &local);
  // Names of days and months are English whatever the locale says (RFC 5322).
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // tm_gmtoff is seconds east of UTC: 3600 gives 60 minutes, printed "+0100"; -16200 gives -270,
  // printed "-0430".
  const long offset = local.tm_gmtoff / 60;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", kDays[local.tm_wday], local.tm_mday,
                kMonths[local.tm_mon], local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec,
                offset < 0 ? '-' : '+', (offset < 0 ? -offset : offset) / 60, (offset < 0 ? -offset : offset) % 60);
  return buf;
}

std::string NewMessageId() {
  static std::atomic<unsigned> counter{0};
  // The buffer starts as "localhost" followed by zeros; gethostname may write at most 255 bytes,
  // so the last byte stays a terminator.
  char host[256] = "localhost";
  ::gethostname(host, sizeof host - 1);
  // Microseconds, process id and a per-process counter keep two calls in the same microsecond, or
  // from two processes, apart.
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(now).count()) + "." +
         std::to_string(::getpid()) + "." + std::to_string(counter++) + "@" + host;
}

}  // namespace platform
