// Where the configuration folder is. Tried in order:
//   1. $QUILLMERE_CONFIG_DIR when set (tests, portable use): used as given, created when
//      missing;
//   2. the system folder (/var/lib/quillmere/) when it exists;
//   3. the per-user folder ($XDG_CONFIG_HOME/quillmere/, else ~/.config/quillmere/) when
//      it exists;
//   4. the first line of ConfigDir.txt beside the executable, when that folder exists
//      (used as written, "/" added when missing);
//   5. otherwise created (IsFirstUse): the system folder when that succeeds (root), else
//      the per-user one (mode 0700 either way: config.ini can hold a mail password, the
//      logs name the files of private folders).
// The answer always ends with "/". Pure apart from the folder checks and creation;
// any thread may call it.
#pragma once

#include <string>

struct TConfigFolderSources {
  std::string OverrideDir;  // $QUILLMERE_CONFIG_DIR; empty when unset
  std::string SystemDir;    // "/var/lib/quillmere"
  std::string UserDir;      // per-user folder; empty when no home is known
  std::string AppFolder;    // the executable's folder, holding ConfigDir.txt

  static TConfigFolderSources FromEnvironment();
};

struct TConfigFolderResult {
  std::string Folder;  // ends with "/"; empty when nothing could be found or made
  bool IsFirstUse = false;
  std::string Error;  // why the folder could not be created (Folder may still be set)
};

TConfigFolderResult ResolveConfigFolder(const TConfigFolderSources& sources);

// `path` with exactly one trailing "/" added when missing (empty stays empty).
std::string IncludeTrailingSlash(const std::string& path);
