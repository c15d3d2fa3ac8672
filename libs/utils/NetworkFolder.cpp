#include "libs/utils/NetworkFolder.h"

#include <cerrno>
#include <vector>

#include "libs/base/StrUtils.h"
#include "libs/utils/PathUtils.h"
#include "platform/Mounts.h"
#include "platform/Spawn.h"

namespace {

constexpr int kGioTimeoutMs = 60000;

bool IsSep(char c) { return c == '/' || c == '\\'; }

// "//server/share" and the rest ("" or "/dir/..."), separators made "/".
bool SplitShare(std::string_view path, std::string& share, std::string& rest) {
  if (path.size() < 5 || !IsSep(path[0]) || !IsSep(path[1]) || IsSep(path[2])) return false;
  std::string p(path);
  for (char& c : p)
    if (c == '\\') c = '/';
  const size_t serverEnd = p.find('/', 2);
  if (serverEnd == std::string::npos || serverEnd + 1 >= p.size() || p[serverEnd + 1] == '/')
    return false;
  const size_t shareEnd = p.find('/', serverEnd + 1);
  share = p.substr(0, shareEnd);
  rest = shareEnd == std::string::npos ? std::string() : p.substr(shareEnd);
  return true;
}

// The share a network mount shows, in "//host/path" form: cifs sources already are;
// "host:/export" (nfs, sshfs) becomes "//host/export" (without a "user@").
std::string ShareOfSource(const std::string& source) {
  if (source.size() > 2 && IsSep(source[0]) && IsSep(source[1])) {
    std::string s = source;
    for (char& c : s)
      if (c == '\\') c = '/';
    while (s.size() > 2 && s.back() == '/') s.pop_back();
    return s;
  }
  const size_t colon = source.find(':');
  if (colon == std::string::npos || colon == 0) return {};
  std::string host = source.substr(0, colon);
  const size_t at = host.rfind('@');
  if (at != std::string::npos) host = host.substr(at + 1);
  std::string path = source.substr(colon + 1);
  if (path.empty() || path[0] != '/') path = "/" + path;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return "//" + host + (path == "/" ? "" : path);
}

// The value of `key` in a gvfs mount name "smb-share:server=nas,share=photos,user=x".
std::string GvfsField(std::string_view name, std::string_view key) {
  const size_t colon = name.find(':');
  if (colon == std::string_view::npos) return {};
  for (const std::string& part : SplitString(name.substr(colon + 1), ",")) {
    const size_t eq = part.find('=');
    if (eq != std::string::npos && SameText(std::string_view(part).substr(0, eq), key))
      return part.substr(eq + 1);
  }
  return {};
}

bool PathStartsWith(std::string_view path, std::string_view prefix, bool ignoreCase) {
  if (path.size() < prefix.size()) return false;
  const std::string_view head = path.substr(0, prefix.size());
  if (ignoreCase ? !SameText(head, prefix) : head != prefix) return false;
  return path.size() == prefix.size() || path[prefix.size()] == '/' || prefix == "/";
}

// The mount holding an absolute local path: the longest mount point that is a
// prefix of it. Null when the table has none.
const platform::TMountEntry* MountOf(const platform::TMountTable& table, std::string_view path) {
  const platform::TMountEntry* best = nullptr;
  for (const platform::TMountEntry& m : table.Mounts())
    if (PathStartsWith(path, m.MountPoint, false) &&
        (!best || m.MountPoint.size() >= best->MountPoint.size()))
      best = &m;
  return best;
}

// For a path inside the gvfs folder: the share of its gvfs mount ("" otherwise).
std::string GvfsShareOf(const platform::TMountTable& table, std::string_view path) {
  const std::string& folder = table.GvfsFolder();
  if (folder.empty() || !PathStartsWith(path, folder, false) || path.size() <= folder.size() + 1)
    return {};
  std::string_view name = path.substr(folder.size() + 1);
  name = name.substr(0, name.find('/'));
  const std::string server = GvfsField(name, "server"), share = GvfsField(name, "share");
  if (server.empty()) return {};
  return "//" + server + (share.empty() ? "" : "/" + share);
}

// Where a share text lies locally; "" when its share is not mounted.
std::string LocalPathOfShare(const platform::TMountTable& table, const std::string& share,
                             const std::string& rest) {
  const std::string full = share + rest;
  const platform::TMountEntry* best = nullptr;
  size_t bestLength = 0;
  for (const platform::TMountEntry& m : table.Mounts()) {
    if (!IsNetworkFileSystem(m.FsType) || m.Root != "/") continue;
    const std::string mountShare = ShareOfSource(m.Source);
    // Share and server names are case-insensitive on the servers that offer shares.
    if (mountShare.size() > 2 && PathStartsWith(full, mountShare, true) &&
        mountShare.size() > bestLength) {
      best = &m;
      bestLength = mountShare.size();
    }
  }
  if (best) {
    const std::string below = full.substr(bestLength);
    return best->MountPoint == "/" ? (below.empty() ? "/" : below) : best->MountPoint + below;
  }
  const std::string server = share.substr(2, share.find('/', 2) - 2);
  const std::string shareName = share.substr(share.find('/', 2) + 1);
  for (const std::string& name : table.GvfsMounts()) {
    if (!StartsText("smb-share:", name)) continue;
    if (SameText(GvfsField(name, "server"), server) && SameText(GvfsField(name, "share"), shareName))
      return table.GvfsFolder() + "/" + name + rest;
  }
  return {};
}

}  // namespace

bool IsSharePath(std::string_view path) {
  std::string share, rest;
  return SplitShare(path, share, rest);
}

bool IsNetworkFileSystem(std::string_view fsType) {
  static const char* const kTypes[] = {"cifs", "smb3", "smbfs", "nfs", "nfs4", "ncpfs", "afs",
                                       "ceph", "glusterfs", "9p", "fuse.sshfs", "fuse.gvfsd-fuse",
                                       "fuse.rclone", "davfs", "fuse.davfs2"};
  for (const char* t : kTypes)
    if (fsType == t) return true;
  return false;
}

bool IsNetworkPath(std::string_view path) {
  if (IsSharePath(path)) return true;
  if (path.empty() || path[0] != '/') return false;
  const auto table = platform::CurrentMountTable();
  if (!GvfsShareOf(*table, path).empty()) return true;
  const platform::TMountEntry* m = MountOf(*table, path);
  return m && IsNetworkFileSystem(m->FsType);
}

std::string GetNetworkRoot(std::string_view path) {
  if (path.size() > 1 && IsSep(path.back())) path.remove_suffix(1);
  std::string share, rest;
  if (SplitShare(path, share, rest)) return share;
  const auto table = platform::CurrentMountTable();
  const std::string gvfsShare = GvfsShareOf(*table, path);
  if (!gvfsShare.empty()) return gvfsShare;
  const platform::TMountEntry* m = path.empty() || path[0] != '/' ? nullptr : MountOf(*table, path);
  if (!m) return "/";
  if (IsNetworkFileSystem(m->FsType)) {
    const std::string s = ShareOfSource(m->Source);
    if (!s.empty()) return s;
  }
  return m->MountPoint;
}

std::string ResolveSharePath(std::string_view path) {
  std::string share, rest;
  if (!SplitShare(path, share, rest)) return std::string(path);
  const std::string local = LocalPathOfShare(*platform::CurrentMountTable(), share, rest);
  return local.empty() ? std::string(path) : local;
}

std::string NetErrorText(int code) {
  switch (code) {
    case NET_OK: return "Connected";
    case NET_ERROR_ACCESS_DENIED: return "Access denied";
    case NET_ERROR_NOT_SUPPORTED: return "Shares cannot be mounted on this machine (gio is missing)";
    case NET_ERROR_BAD_NET_NAME: return "The share was not found or the server cannot be reached";
    case NET_ERROR_ALREADY_ASSIGNED: return "The share is already connected";
    case NET_ERROR_INVALID_PASSWORD: return "The password cannot be used";
    case NET_ERROR_LOGON_FAILURE: return "The user name or password was refused";
    default: return "Error " + std::to_string(code);
  }
}

namespace {

int Connect(std::string_view path, const std::string& userName, const std::string& password, std::string& message) {
  std::string share, rest;
  if (!SplitShare(path, share, rest)) {
    return IsNetworkPath(path) ? NET_ERROR_ALREADY_ASSIGNED : NET_ERROR_BAD_NET_NAME;
  }
  if (!LocalPathOfShare(*platform::CurrentMountTable(), share, "").empty())
    return NET_ERROR_ALREADY_ASSIGNED;
  // gio reads one answer per line: a line break inside a secret would shift them.
  if (userName.find_first_of("\r\n") != std::string::npos ||
      password.find_first_of("\r\n") != std::string::npos)
    return NET_ERROR_INVALID_PASSWORD;

  // gio asks, in this order, for the user, the domain and the password of an SMB share.
  std::string input;
  if (!userName.empty()) {
    std::string user = userName, domain;
    const size_t backslash = userName.find('\\');
    if (backslash != std::string::npos) {
      domain = userName.substr(0, backslash);
      user = userName.substr(backslash + 1);
    }
    input = user + "\n" + domain + "\n" + password + "\n";
  }
  int exitCode = -1;
  std::string output;
  const int rc = platform::RunProcess({"gio", "mount", "smb:" + share}, input, kGioTimeoutMs,
                                      exitCode, output);
  if (rc == ENOENT) return NET_ERROR_NOT_SUPPORTED;
  if (rc == ETIMEDOUT) {
    message = "gio mount " + share + " did not answer in time";
    return NET_ERROR_BAD_NET_NAME;
  }
  if (rc != 0) return NET_ERROR_BAD_NET_NAME;
  if (exitCode == 0) return NET_OK;
  // Only gio's error lines count: its prompts ("Password:") are in the output too.
  std::string errors;
  for (const std::string& line : SplitString(output, "\n"))
    if (StartsText("gio:", line) || line.find("rror") != std::string::npos) {
      if (!errors.empty()) errors += " ";
      errors += Trim(line);
    }
  message = errors;
  const std::string lower = LowerCase(errors);
  if (lower.find("already mounted") != std::string::npos) return NET_ERROR_ALREADY_ASSIGNED;
  if (lower.find("password") != std::string::npos || lower.find("logon") != std::string::npos ||
      lower.find("login") != std::string::npos)
    return NET_ERROR_LOGON_FAILURE;
  if (lower.find("denied") != std::string::npos || lower.find("permission") != std::string::npos)
    return NET_ERROR_ACCESS_DENIED;
  if (lower.find("not supported") != std::string::npos) return NET_ERROR_NOT_SUPPORTED;
  return NET_ERROR_BAD_NET_NAME;
}

}  // namespace

int ConnectNetworkFolder(std::string_view path, const std::string& userName,
                         const std::string& password, std::string* message) {
  std::string text;
  const int code = Connect(path, userName, password, text);
  if (message) {
    if (code == NET_OK || code == NET_ERROR_ALREADY_ASSIGNED) text.clear();
    else if (text.empty()) text = NetErrorText(code);
    // gio never gets the password on its command line, but a server's words are not ours.
    if (!password.empty())
      for (size_t at; (at = text.find(password)) != std::string::npos;) text.replace(at, password.size(), "***");
    *message = text;
  }
  return code;
}
