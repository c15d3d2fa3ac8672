/*
 * Builds, writes and removes the schedule service's systemd unit. ServiceUnitText checks the
 * program path and account first and returns empty text on refusal, which WriteServiceUnit turns
 * into EINVAL before touching the disk; ServiceUnitFolder chooses the target folder from the
 * environment.
 */
#include "platform/ServiceUnit.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/AtomicFile.h"
#include "platform/Folders.h"

namespace platform {

namespace {

// A path as one ExecStart word: quoted, with "\" and "\"" escaped and "%" doubled (the
// manager expands %-specifiers). Control characters are refused by the caller.
std::string QuoteExecWord(const std::string& path) {
  std::string out = "\"";
  for (char c : path) {
    // Example: /opt/a%b"c becomes "/opt/a%%b\"c".
    if (c == '\\' || c == '"') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

bool HasControlCharacters(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

}  // namespace

std::string ServiceUnitName(const std::string& serviceName) { return serviceName + ".service"; }

std::string ServiceUnitFolder(bool userManager) {
  // The trailing slash is added so callers can append the unit name directly.
  if (const char* dir = std::getenv("QUILLMERE_UNIT_DIR"); dir && *dir) {
    std::string folder = dir;
    if (folder.back() != '/') folder += '/';
    return folder;
  }
  if (!userManager) return "/etc/systemd/system/";
  std::string base;
  // With neither XDG_CONFIG_HOME nor HOME set, base stays empty and the result is
  // "/systemd/user/".
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) base = x;
  else if (const char* h = std::getenv("HOME"); h && *h) base = std::string(h) + "/.config";
  return base + "/systemd/user/";
}

bool ValidServiceAccount(const std::string& account) {
  // Example: "-x" and "" are refused here, "svc.1" passes on to the character check.
  if (account.empty() || account.size() > 256 || account[0] == '-') return false;
  bool allDigits = true;
  for (char c : account) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == '-';
    if (!ok) return false;
    if (c < '0' || c > '9') allDigits = false;
  }
  // A digit-only name such as "1000" is refused; "svc1" is accepted.
  return !allDigits;
}

std::string ServiceUnitText(const std::string& programPath, const std::string& account,
                            bool userManager) {
  // The program path must be absolute.
  if (programPath.empty() || programPath[0] != '/' || HasControlCharacters(programPath)) return {};
  if (!account.empty() && !ValidServiceAccount(account)) return {};
  std::string text;
  text += std::string("# ") + kScheduleServiceDisplayName + "\n";
  text += "[Unit]\n";
  text += std::string("Description=") + kScheduleServiceDescription + "\n";
  text += "After=local-fs.target remote-fs.target network-online.target\n";
  text += "Wants=network-online.target\n";
  text += "\n[Service]\n";
  text += "Type=notify\n";
  text += "ExecStart=" + QuoteExecWord(programPath) + "\n";
  if (!account.empty()) text += "User=" + account + "\n";
  // SIGTERM to the service alone: the runs it started are asked to stop through their
  // stop files and reported before the service ends; what is left after the time-out
  // is killed.
  text += "KillMode=mixed\n";
  text += "TimeoutStopSec=90\n";
  text += "Restart=on-failure\n";
  text += "RestartSec=5\n";
  text += "\n[Install]\n";
  text += userManager ? "WantedBy=default.target\n" : "WantedBy=multi-user.target\n";
  return text;
}

int WriteServiceUnit(const std::string& folder, const std::string& serviceName,
                     const std::string& programPath, const std::string& account,
                     bool userManager) {
  const std::string text = ServiceUnitText(programPath, account, userManager);
  if (text.empty()) return EINVAL;
  std::string error;
  // Falls back to EIO when the failure left errno at 0.
  if (!ForceFolders(folder, &error, 0755)) return errno ? errno : EIO;
  // Cleared so a stale errno from earlier calls is not reported for a failed write.
  errno = 0;
  if (!WriteFileAtomic(folder + ServiceUnitName(serviceName), text, 0644, &error))
    return errno ? errno : EIO;
  return 0;
}

int RemoveServiceUnit(const std::string& folder, const std::string& serviceName) {
  // A missing unit file yields ENOENT, not 0.
  return unlink((folder + ServiceUnitName(serviceName)).c_str()) == 0 ? 0 : errno;
}

}  // namespace platform
