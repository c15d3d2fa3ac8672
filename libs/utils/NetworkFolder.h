// Network folders: shares named "//server/share/dir" (or "\\server\share\dir"),
// folders on network file systems (cifs, nfs, sshfs, gvfs), and connecting a share
// with a stored login. Shares resolve to their mount point through the mount table
// (platform/Mounts.h), which tests replace with their own.
//
// Any thread may call these. ConnectNetworkFolder runs `gio mount` and waits for it.
#pragma once

#include <string>
#include <string_view>

// Result codes of ConnectNetworkFolder; the numbers are the ones the engine has
// always reported for these cases.
constexpr int NET_OK = 0;
constexpr int NET_ERROR_ACCESS_DENIED = 5;
constexpr int NET_ERROR_NOT_SUPPORTED = 50;   // no way to mount shares on this machine
constexpr int NET_ERROR_BAD_NET_NAME = 67;    // not a share, or the share was not found
constexpr int NET_ERROR_ALREADY_ASSIGNED = 85;  // the share is already connected (mounted)
constexpr int NET_ERROR_INVALID_PASSWORD = 86;
constexpr int NET_ERROR_LOGON_FAILURE = 1326;  // user name or password refused

// "//server/share..." or "\\server\share..." with a non-empty server and share.
bool IsSharePath(std::string_view path);
// The file-system types that live on another machine.
bool IsNetworkFileSystem(std::string_view fsType);
// A share text, or a path on a mounted network file system.
bool IsNetworkPath(std::string_view path);

// The network root of a path: the share ("//server/share") for a share text or a
// path on a network mount, else the mount point of the local file system holding it
// ("/" when the table knows nothing better). One trailing "/" is ignored.
std::string GetNetworkRoot(std::string_view path);

// A share text whose share is mounted becomes the same folder below its mount point
// ("//nas/photos/2020" -> "/mnt/nas/2020" or the gvfs folder); anything else is
// returned unchanged.
std::string ResolveSharePath(std::string_view path);

// Connects the share of `path` for this session (not persistent). A share that is
// already mounted, or a path on a mounted network file system, answers
// NET_ERROR_ALREADY_ASSIGNED. Otherwise `gio mount smb://server/share` runs; the user
// name ("DOMAIN\user" or "user"), domain and password go to its standard input,
// never onto a command line. An empty userName uses the session's own credentials.
// Returns NET_OK or one of the codes above; `message` (when given) receives the
// system's words for a failure (gio's error lines, else the code's meaning), with the
// password never in it.
int ConnectNetworkFolder(std::string_view path, const std::string& userName,
                         const std::string& password, std::string* message = nullptr);
// What a result code of ConnectNetworkFolder means, in words.
std::string NetErrorText(int code);
