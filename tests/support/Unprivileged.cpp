/*
 * Runs a function in a forked child that drops to the "nobody" user and group, falling back to
 * 65534 when there is no passwd entry. OpenForOthers adds search permission for everyone to a
 * folder and its ancestors.
 */
#include "tests/support/Unprivileged.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

uid_t NobodyUid() {
  struct passwd* pw = getpwnam("nobody");
  return pw ? pw->pw_uid : 65534;
}

gid_t NobodyGid() {
  struct passwd* pw = getpwnam("nobody");
  return pw ? pw->pw_gid : 65534;
}

int RunAsNobody(const std::function<int()>& fn) {
  uid_t uid = NobodyUid();
  gid_t gid = NobodyGid();
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // Groups and gid are dropped before the uid, because once the uid is no longer root the child
    // cannot change them.
    if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0) _exit(255);
    int rc = fn();
    _exit(rc & 0xFF);
  }
  int status = 0;
  // Retries until waitpid succeeds.
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void OpenForOthers(const std::string& path) {
  std::string cur = path;
  // For "/tmp/a/b", /tmp/a/b and /tmp/a get 0711 added; the walk stops at /tmp.
  while (!cur.empty() && cur != "/" && cur != "/tmp") {
    struct stat st;
    if (stat(cur.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) chmod(cur.c_str(), (st.st_mode & 07777) | 0711);
    size_t p = cur.find_last_of('/');
    if (p == std::string::npos || p == 0) break;
    cur = cur.substr(0, p);
  }
}
