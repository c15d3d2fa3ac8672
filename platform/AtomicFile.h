// Whole-file reads and crash-safe whole-file replacement. Writers never leave a
// half-written file under the real name: the data goes to a temporary file beside the
// destination (O_CREAT|O_EXCL|O_NOFOLLOW), is flushed to disk, then renamed over the
// destination, and the folder is flushed. Readers therefore see the old or the new
// content, never a mix. Any thread may call these; nothing is shared.
#pragma once

#include <string>
#include <string_view>

namespace platform {

enum class TReadFileResult { Ok, Missing, Failed };

// Reads the whole file into `data`. Missing = no such file (or a dangling link);
// Failed = any other error, described in `error` when given.
TReadFileResult ReadWholeFile(const std::string& path, std::string& data,
                              std::string* error = nullptr);

// Mode used for a new file when the caller asks for none: 0666 minus the umask.
constexpr int KeepFileMode = -1;

// Replaces `path` with `data` atomically. A symbolic link at `path` is followed so the
// link itself survives. `mode` (permission bits) is applied to the new file; with
// KeepFileMode an existing file keeps its permission bits and a new one gets 0666 minus
// the umask. False (with `error` set) when any step fails; the destination is then
// unchanged and no temporary file is left behind. `durable` = false skips the flushes to
// disk (still atomic for readers; for diagnostics rewritten very often).
bool WriteFileAtomic(const std::string& path, std::string_view data, int mode = KeepFileMode,
                     std::string* error = nullptr, bool durable = true);

// WriteFileAtomic for the engine's own files (platform/OwnFile.h): a symbolic link at
// `path` is replaced, never followed; the replacement keeps the mode and owner of the
// regular file it replaces, a new file is 0600.
bool ReplaceOwnFile(const std::string& path, std::string_view data, std::string* error = nullptr,
                    bool durable = true);

// Rewrites `path` where it is: truncated, written and flushed. For a small record that
// must change when the disk has no room for a replacement file (the file's own space
// is reused). Not atomic: a failure or a crash midway leaves a shortened file, never
// the old content. False (with `error` set) when the file is missing or a step fails.
bool RewriteFileInPlace(const std::string& path, std::string_view data, std::string* error = nullptr);
// The same for the engine's own files: never through a symbolic link, never a file with a
// second name, only a regular file.
bool RewriteOwnFileInPlace(const std::string& path, std::string_view data, std::string* error = nullptr);

}  // namespace platform
