#include "libs/utils/PathUtils.h"

#include "libs/base/StrUtils.h"

namespace {
bool IsEitherSeparator(char c) { return c == '/' || c == '\\'; }
}  // namespace

std::string IncludeTrailingPathDelimiter(std::string_view path) {
  std::string r(path);
  if (r.empty() || r.back() != PathDelim) r += PathDelim;
  return r;
}

std::string ExcludeTrailingPathDelimiter(std::string_view path) {
  if (path.size() > 1 && path.back() == PathDelim) path.remove_suffix(1);
  return std::string(path);
}

std::string ExtractFilePath(std::string_view path) {
  const size_t slash = path.rfind(PathDelim);
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string ExtractFileDir(std::string_view path) {
  const size_t slash = path.rfind(PathDelim);
  if (slash == std::string_view::npos) return {};
  return slash == 0 ? std::string("/") : std::string(path.substr(0, slash));
}

std::string ExtractFileName(std::string_view path) {
  const size_t slash = path.rfind(PathDelim);
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string ExtractFileExt(std::string_view path) {
  const std::string name = ExtractFileName(path);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string ExtractFileNameOnly(std::string_view path) {
  const std::string name = ExtractFileName(path);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

bool IsSubPath(std::string_view root, std::string_view path) {
  if (root == "/") return path.size() > 1 && path[0] == '/' && path[1] != '/';
  if (!root.empty() && root.back() == PathDelim) root.remove_suffix(1);
  if (!path.empty() && path.back() == PathDelim) path.remove_suffix(1);
  return !root.empty() && path.size() > root.size() && path.substr(0, root.size()) == root &&
         path[root.size()] == PathDelim;
}

std::string MapPath(std::string_view path, std::string_view fromRoot, std::string_view toRoot) {
  std::string result = IncludeTrailingPathDelimiter(toRoot);
  const size_t prefix = IncludeTrailingPathDelimiter(fromRoot).size();
  if (path.size() > prefix) result.append(path.substr(prefix));
  return result;
}

std::string ExtractParentPath(std::string_view path) {
  if (path.size() == 1) return std::string(path);
  if (path.empty()) return {};
  if (path.back() == PathDelim) path.remove_suffix(1);
  const size_t last = path.rfind(PathDelim);
  if (last == std::string_view::npos) return {};
  if (last == 0) return "/";
  return std::string(path.substr(0, last));
}

std::string ToLongPath(std::string_view path) {
  if (path.size() >= 4 && SameText(path.substr(0, 4), "\\\\?\\")) return std::string(path);
  if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\')
    return "\\\\?\\UNC" + std::string(path.substr(1));
  const bool driveLetter = path.size() >= 3 && ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z') &&
                           path[1] == ':' && path[2] == '\\';
  if (driveLetter) return "\\\\?\\" + std::string(path);
  return std::string(path);
}

bool ParseRemotePath(std::string_view path, std::string& host, std::string& remotePath) {
  host.clear();
  remotePath.clear();
  std::string p(path);
  for (char& c : p)
    if (c == '\\') c = '/';
  // The first "//" that is followed by a non-empty host and a "/".
  for (size_t i = p.find("//"); i != std::string::npos; i = p.find("//", i + 1)) {
    const size_t hostStart = i + 2;
    const size_t slash = p.find('/', hostStart);
    if (slash == std::string::npos) return false;
    if (slash > hostStart) {
      host = p.substr(hostStart, slash - hostStart);
      remotePath = p.substr(slash);
      return true;
    }
  }
  return false;
}

bool IsRemotePath(std::string_view path) {
  return StartsText("ftp://", path) || StartsText("ftps://", path) || StartsText("sftp://", path);
}

bool ParseRemoteUrl(std::string_view url, TRemoteUrl& out) {
  out = TRemoteUrl{};
  if (!IsRemotePath(url)) return false;
  const size_t sep = url.find("://");
  out.Scheme = LowerCase(url.substr(0, sep));
  std::string_view rest = url.substr(sep + 3);
  const size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  out.Path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  // The user part ends at the last "@": a user name may itself hold an "@" (e-mail logins).
  const size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    out.User = std::string(authority.substr(0, at));
    authority.remove_prefix(at + 1);
  }
  std::string_view hostPart = authority;
  if (!authority.empty() && authority[0] == '[') {  // [IPv6]:port
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    hostPart = authority.substr(1, close - 1);
    authority.remove_prefix(close + 1);
    if (!authority.empty() && authority[0] != ':') return false;
  } else {
    const size_t colon = authority.find(':');
    hostPart = authority.substr(0, colon);
    authority = colon == std::string_view::npos ? std::string_view() : authority.substr(colon);
  }
  if (!authority.empty()) {
    int32_t port = 0;
    if (!TryStrToInt(authority.substr(1), port, false) || port < 1 || port > 65535) return false;
    out.Port = port;
  }
  out.Host = std::string(hostPart);
  return !out.Host.empty();
}

std::string ExtractDrive(std::string_view path) {
  if (IsRemotePath(path)) {
    const size_t slash = path.find('/', path.find("://") + 3);
    return std::string(path.substr(0, slash));
  }
  if (path.size() > 2 && IsEitherSeparator(path[0]) && IsEitherSeparator(path[1])) {
    // A share: "//server/share", whichever separators the text uses.
    const size_t serverEnd = path.find_first_of("/\\", 2);
    if (serverEnd == std::string_view::npos) return std::string(path);
    const size_t shareEnd = path.find_first_of("/\\", serverEnd + 1);
    std::string share(path.substr(0, shareEnd));
    for (char& c : share)
      if (c == '\\') c = '/';
    return share;
  }
  if (!path.empty() && path[0] != '/') {
    // "Label:/rest" before the label is resolved.
    const size_t colon = path.find(':');
    if (colon != std::string_view::npos && colon > 0 &&
        path.substr(0, colon).find('/') == std::string_view::npos &&
        (colon + 1 == path.size() || path[colon + 1] == '/'))
      return std::string(path.substr(0, colon + 1));
    return {};
  }
  // Removable and mounted media: the folder of the medium.
  auto below = [&](std::string_view base, int depth) -> std::string {
    if (path.substr(0, base.size()) != base) return {};
    size_t end = base.size();
    for (int i = 0; i < depth; ++i) {
      if (end >= path.size()) return {};
      const size_t next = path.find('/', end);
      if (next == end) return {};
      end = next == std::string_view::npos ? path.size() : next + 1;
    }
    std::string drive(path.substr(0, end));
    if (drive.size() > 1 && drive.back() == '/') drive.pop_back();
    return drive;
  };
  for (auto [base, depth] : {std::pair<std::string_view, int>{"/run/media/", 2}, {"/media/", 2},
                             {"/mnt/", 1}}) {
    std::string drive = below(base, depth);
    if (!drive.empty()) return drive;
  }
  return "/";
}

std::string RemoveInvalidFileChars(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    switch (c) {
      case '\\': case '/': case ':': case '*': case '<': case '>': case '|': case '?': case '"':
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string SafeFilePath(std::string_view path) {
  return ExtractFilePath(path) + RemoveInvalidFileChars(ExtractFileName(path));
}
