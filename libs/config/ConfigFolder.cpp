/*
 * Picks the configuration folder from a fixed order of sources that FromEnvironment gathers,
 * creating one with mode 0700 when none exists. FromEnvironment only reads the environment and the
 * executable's folder. ResolveConfigFolder does every folder check and creation, so it can be
 * given made-up sources.
 */
#include "libs/config/ConfigFolder.h"

#include <cstdlib>

#include "platform/AtomicFile.h"
#include "platform/Folders.h"
#include "platform/Process.h"

std::string IncludeTrailingSlash(const std::string& path) {
  if (path.empty() || path.back() == '/') return path;
  return path + "/";
}

TConfigFolderSources TConfigFolderSources::FromEnvironment() {
  TConfigFolderSources s;
  if (const char* v = std::getenv("QUILLMERE_CONFIG_DIR"); v && *v) s.OverrideDir = v;
  s.SystemDir = "/var/lib/quillmere";
  // XDG_CONFIG_HOME counts only when it is an absolute path; a relative or empty value falls back
  // to HOME, and with neither UserDir stays empty.
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/')
    s.UserDir = std::string(x) + "/quillmere";
  else if (const char* h = std::getenv("HOME"); h && *h)
    s.UserDir = std::string(h) + "/.config/quillmere";
  s.AppFolder = platform::ExecutableFolder();
  return s;
}

namespace {

std::string ConfigDirTxtFolder(const std::string& appFolder) {
  std::string text;
  if (appFolder.empty() ||
      platform::ReadWholeFile(IncludeTrailingSlash(appFolder) + "ConfigDir.txt", text) !=
          platform::TReadFileResult::Ok)
    return "";
  // Only the first line is used, and a CR left by a CR LF file is dropped. A missing or unreadable
  // file gives an empty result.
  std::string line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return IncludeTrailingSlash(line);
}

}  // namespace

TConfigFolderResult ResolveConfigFolder(const TConfigFolderSources& sources) {
  TConfigFolderResult r;
  if (!sources.OverrideDir.empty()) {
    r.Folder = IncludeTrailingSlash(sources.OverrideDir);
    if (!platform::FolderExists(r.Folder)) {
      r.IsFirstUse = true;
      platform::ForceFolders(r.Folder, &r.Error, 0700);
    }
    return r;
  }
  for (const std::string& candidate : {sources.SystemDir, sources.UserDir})
    if (platform::FolderExists(candidate)) {
      r.Folder = IncludeTrailingSlash(candidate);
      return r;
    }
  const std::string fromFile = ConfigDirTxtFolder(sources.AppFolder);
  if (platform::FolderExists(fromFile)) {
    r.Folder = fromFile;
    return r;
  }
  r.IsFirstUse = true;
  std::string systemError;
  // A failure to make the system folder is kept but reported only when there is no user folder to
  // fall back to.
  if (!sources.SystemDir.empty() && platform::ForceFolders(sources.SystemDir, &systemError, 0700)) {
    r.Folder = IncludeTrailingSlash(sources.SystemDir);
    return r;
  }
  if (!sources.UserDir.empty()) {
    r.Folder = IncludeTrailingSlash(sources.UserDir);
    platform::ForceFolders(sources.UserDir, &r.Error, 0700);
    return r;
  }
  r.Error = systemError.empty() ? "No configuration folder is known" : systemError;
  return r;
}
