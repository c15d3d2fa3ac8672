// Runs a piece of a test as the unprivileged user "nobody" (tests run as root, which
// passes every permission check): fn runs in a forked child after setresgid/setresuid.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

uid_t NobodyUid();
gid_t NobodyGid();
// fn's result as the child's exit code (0-255); -1 when the child died of a signal or
// could not drop its privileges.
int RunAsNobody(const std::function<int()>& fn);
// Lets everybody pass through `path` and its ancestors up to the first of /tmp (TempDir
// folders are 0700).
void OpenForOthers(const std::string& path);
