// Path texts: delimiters, parts, sub-paths, mapping between the two sides of a
// folder pair, remote-path parsing and safe file names. Pure string functions (no
// file-system access); any thread may call them.
//
// Local paths are POSIX paths with "/" as the delimiter. A backslash is an ordinary
// name character on Linux, so only the functions that say so also accept "\" as a
// separator (texts written in the Windows form: "\\host\share", remote paths).
// Path comparisons are byte-exact: "A.txt" and "a.txt" are two files.
#pragma once

#include <string>
#include <string_view>

constexpr char PathDelim = '/';

std::string IncludeTrailingPathDelimiter(std::string_view path);
// Removes one trailing "/" (but keeps the root "/" itself).
std::string ExcludeTrailingPathDelimiter(std::string_view path);

// "/a/b/c.txt": ExtractFilePath "/a/b/", ExtractFileDir "/a/b", ExtractFileName
// "c.txt", ExtractFileExt ".txt" (from the last "." of the name; "" without one).
std::string ExtractFilePath(std::string_view path);
std::string ExtractFileDir(std::string_view path);
std::string ExtractFileName(std::string_view path);
std::string ExtractFileExt(std::string_view path);
// The name without its extension.
std::string ExtractFileNameOnly(std::string_view path);

// True when path lies strictly inside root: after one trailing "/" is removed from
// each, root is not empty, path is longer, starts with root (exact bytes) and the
// next character of path is "/" ("/a/b\\c" is the entry "b\\c" beside "/a/b", not
// inside it). The root folder "/" contains every other absolute path.
bool IsSubPath(std::string_view root, std::string_view path);

// toRoot + "/" (when missing) + the part of path after fromRoot + "/". The caller
// makes sure that path lies inside fromRoot (IsSubPath); otherwise the result is
// toRoot with its trailing "/".
std::string MapPath(std::string_view path, std::string_view fromRoot, std::string_view toRoot);

// The parent of a path (local or the path of a URL), "/" separating; a backslash is
// part of a name. A one-character path gives itself; a path whose only "/" (after one
// trailing "/" is dropped) is its first character gives "/"; otherwise everything
// before the last "/". "" when there is no "/".
std::string ExtractParentPath(std::string_view path);

// The extended-length form of a Windows path text: "\\?\" paths unchanged,
// "\\server\share\x" -> "\\?\UNC\server\share\x", "C:\x" -> "\\?\C:\x". Linux has no
// such form, so every other text (POSIX paths above all) is returned unchanged and
// callers may pass any path through it.
std::string ToLongPath(std::string_view path);

// Splits a remote path into host and path: backslashes become slashes, then the
// first "//" followed by a non-empty host and a "/" is found; remotePath is "/" and
// the rest. Accepts "\\host\dir", "//host/dir" and URLs ("sftp://user@host:22/dir":
// host is "user@host:22"). False (both outputs empty) when there is no such part.
bool ParseRemotePath(std::string_view path, std::string& host, std::string& remotePath);

// A remote folder is a URL with one of the schemes ftp://, ftps:// or sftp://
// (ASCII case ignored).
bool IsRemotePath(std::string_view path);

struct TRemoteUrl {
  std::string Scheme;  // "ftp", "ftps" or "sftp", lower case
  std::string User;    // "" when the URL names none
  std::string Host;
  int Port = 0;        // 0 when the URL names none
  std::string Path;    // begins with "/" ("/" for the server's root)
};
// Parses scheme://[user@]host[:port][/path]; false for other texts, an empty host or
// a port that is not a number from 1 to 65535.
bool ParseRemoteUrl(std::string_view url, TRemoteUrl& out);

// The "drive" of a path: the "Label:" of an unresolved volume-label path, the share
// ("//server/share") of a share path, "/media/USER/X", "/run/media/USER/X" or
// "/mnt/X" for paths below those, else "/".
std::string ExtractDrive(std::string_view path);

// Removes every \ / : * < > | ? and double quote: the safe form of a name that
// becomes a file name (task names, log names).
std::string RemoveInvalidFileChars(std::string_view name);
// The folder part of path followed by RemoveInvalidFileChars of its name part.
std::string SafeFilePath(std::string_view path);
