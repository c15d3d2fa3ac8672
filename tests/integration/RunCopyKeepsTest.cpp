// What a copy keeps, through the real brindle: names as bytes (a backslash is a name
// character), holes of sparse files, the permission bits and times of folders, and
// with CopyPermission the owner, group, ACLs and user attributes, as root and as an
// unprivileged user.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "tests/support/ErrorStateOrdinals.h"
#include "tests/support/RunFixture.h"
#include "tests/support/Unprivileged.h"

namespace {

constexpr time_t T0 = 1700000000, T1 = 1700050000;

struct stat StatOf(const std::string& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st;
}

void SetModeAndTime(const std::string& path, mode_t mode, time_t mtime) {
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
  const struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A file of `size` bytes whose only data is `data` at `offset`; the rest is holes.
void WriteSparse(const std::string& path, int64_t size, int64_t offset, const std::string& data) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(ftruncate(fd, size), 0);
  if (!data.empty()) {
    ASSERT_EQ(pwrite(fd, data.data(), data.size(), offset), ssize_t(data.size()));
  }
  close(fd);
}

std::string ReadAt(const std::string& path, int64_t offset, size_t n) {
  std::string out(n, '\0');
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  const ssize_t got = pread(fd, out.data(), n, offset);
  close(fd);
  out.resize(got > 0 ? size_t(got) : 0);
  return out;
}

std::string XattrOf(const std::string& path, const char* name) {
  char buf[256];
  const ssize_t n = lgetxattr(path.c_str(), name, buf, sizeof buf);
  return n < 0 ? std::string() : std::string(buf, size_t(n));
}

// An access ACL (the kernel's xattr form): the owner rw-, user `uid` r--, the group r--,
// the mask r--, others nothing.
std::string AclNamingUser(uint32_t uid) {
  std::string acl;
  auto u32 = [&](uint32_t v) { acl.append(reinterpret_cast<const char*>(&v), 4); };
  auto entry = [&](uint16_t tag, uint16_t perm, uint32_t id) {
    acl.append(reinterpret_cast<const char*>(&tag), 2);
    acl.append(reinterpret_cast<const char*>(&perm), 2);
    u32(id);
  };
  u32(2);
  entry(0x01, 6, 0xFFFFFFFF);
  entry(0x02, 4, uid);
  entry(0x04, 4, 0xFFFFFFFF);
  entry(0x10, 4, 0xFFFFFFFF);
  entry(0x20, 0, 0xFFFFFFFF);
  return acl;
}

void SetXattr(const std::string& path, const char* name, const std::string& value) {
  ASSERT_EQ(lsetxattr(path.c_str(), name, value.data(), value.size(), 0), 0) << path << " " << name << ": " << strerror(errno);
}

}  // namespace

TEST(RunCopyKeeps, ABackslashIsAnOrdinaryNameCharacter) {
  for (int method : {0, 3}) {
    TRunFixture f(BRINDLE_PATH);
    TRunTaskSettings settings;
    settings.SyncMethod = method;
    f.WriteTask(settings);
    f.Build(f.Source(), "a\\b.txt=1;d\\e/x.txt=2;tail\\=3");
    f.Build(f.Target(), "from\\target.txt=4");
    TRunResult r = f.Run();
    EXPECT_EQ(f.LastErrorState(), esNoError) << method << "\n" << r.Out << r.Err << f.LogText();
    const std::string copied = "a\\b.txt=1;d\\e/;d\\e/x.txt=2;from\\target.txt=4;tail\\=3";
    // No stray folder named after the part before the backslash.
    EXPECT_EQ(TRunFixture::Describe(f.Target()), Lines(copied)) << method << "\n" << f.LogText();
    if (method == 3) {
      EXPECT_EQ(TRunFixture::Describe(f.Source()), Lines(copied)) << f.LogText();
    }
    r = f.Run();
    EXPECT_EQ(f.LogText().find("[OK]"), std::string::npos) << method << "\n" << f.LogText();
  }
}

TEST(RunCopyKeeps, SparseFilesStaySparseInEachDirection) {
  TRunFixture f(BRINDLE_PATH);
  TRunTaskSettings settings;
  settings.SyncMethod = 3;  // two-way: copies towards the target and towards the source
  f.WriteTask(settings);
  const int64_t GiB = int64_t(1) << 30;
  const std::string block(4096, 'D');
  WriteSparse(f.Source() + "/big.img", 2 * GiB, GiB, block);        // 2 GiB holding 4 KiB
  WriteSparse(f.Source() + "/trailing-hole", GiB, 0, block);         // data, then a hole to the end
  WriteSparse(f.Source() + "/all-hole", GiB, 0, "");                 // nothing but a hole
  WriteSparse(f.Target() + "/from-target.img", GiB, GiB / 2, block);  // copied to the source
  const TRunResult r = f.Run();
  EXPECT_EQ(f.LastErrorState(), esNoError) << r.Out << r.Err << f.LogText();
  struct Case {
    std::string copy;
    int64_t size;
    int64_t dataAt;  // -1: no data
  } cases[] = {
      {f.Target() + "/big.img", 2 * GiB, GiB},
      {f.Target() + "/trailing-hole", GiB, 0},
      {f.Target() + "/all-hole", GiB, -1},
      {f.Source() + "/from-target.img", GiB, GiB / 2},
  };
  for (const Case& c : cases) {
    const struct stat st = StatOf(c.copy);
    EXPECT_EQ(st.st_size, c.size) << c.copy;
    EXPECT_LE(int64_t(st.st_blocks) * 512, int64_t(1) << 20) << c.copy << " takes room for its holes";
    if (c.dataAt >= 0) {
      EXPECT_EQ(ReadAt(c.copy, c.dataAt, block.size()), block) << c.copy;
    }
    EXPECT_EQ(ReadAt(c.copy, c.size - 4096, 8), std::string(8, '\0')) << c.copy;
  }
}

TEST(RunCopyKeeps, FoldersGetTheirOriginsModeAndTimeAsRootAndAsAnUnprivilegedUser) {
  for (bool asNobody : {false, true}) {
    TRunFixture f(BRINDLE_PATH);
    f.WriteTask({});
    f.Build(f.Source(), "private/inner/a.txt=A;readonly/r.txt=R;shared/s.txt=S");
    if (asNobody) {
      f.PrepareForNobody();
      TRunFixture::GiveToNobody(f.Source());
      TRunFixture::GiveToNobody(f.Target());
    }
    struct Folder {
      const char* rel;
      mode_t mode;
      time_t mtime;
    } folders[] = {
        {"private/inner", 0750, T1}, {"private", 0700, T0}, {"readonly", 0555, T1}, {"shared", 0775, T0},
    };
    for (const Folder& d : folders) SetModeAndTime(f.Source() + "/" + d.rel, d.mode, d.mtime);
    const TRunResult r = f.Run(asNobody);
    EXPECT_EQ(f.LastErrorState(), esNoError) << asNobody << "\n" << r.Out << r.Err << f.LogText();
    EXPECT_EQ(TRunFixture::Describe(f.Target()),
              Lines("private/;private/inner/;private/inner/a.txt=A;readonly/;readonly/r.txt=R;shared/;shared/s.txt=S"))
        << asNobody << "\n" << f.LogText();
    for (const Folder& d : folders) {
      const struct stat st = StatOf(f.Target() + "/" + d.rel);
      EXPECT_EQ(st.st_mode & 07777, d.mode) << d.rel << (asNobody ? " as nobody" : " as root");
      EXPECT_EQ(st.st_mtim.tv_sec, d.mtime) << d.rel << (asNobody ? " as nobody" : " as root");
    }
    chmod((f.Target() + "/readonly").c_str(), 0755);  // so the temp folder can be removed
  }
}

// A folder copied read-only (as its origin is) must not lock later runs out: the owner
// may place, replace and delete entries in it, and so may the run, which gives the folder
// its mode back when it is done. Shown as an unprivileged user (root writes anyway).
TEST(RunCopyKeeps, ReadOnlyFoldersTheRunMadeTakeLaterChangesAndKeepTheirMode) {
  TRunFixture f(BRINDLE_PATH);
  TRunTaskSettings settings;
  settings.SyncMethod = 2;  // exact copy: adds, replaces and deletes
  settings.UseRecycleBin = true;  // a deleted folder moves into the Trash
  f.WriteTask(settings);
  f.Build(f.Source(), "ro/keep.txt=K;ro/old.txt=O;ro/gone/g.txt=G;ro/sub/s.txt@1700000000=S");
  f.PrepareForNobody();
  TRunFixture::GiveToNobody(f.Source());
  TRunFixture::GiveToNobody(f.Target());
  for (const char* rel : {"ro/gone", "ro/sub", "ro"}) SetModeAndTime(f.Source() + "/" + rel, 0555, T0);
  TRunResult r = f.Run(true);
  ASSERT_EQ(f.LastErrorState(), esNoError) << r.Out << r.Err << f.LogText();
  ASSERT_EQ(StatOf(f.Target() + "/ro").st_mode & 07777, 0555u);

  // The owner changes the read-only folders and puts their mode back.
  for (const char* rel : {"ro", "ro/sub", "ro/gone"}) chmod((f.Source() + "/" + rel).c_str(), 0755);
  unlink((f.Source() + "/ro/gone/g.txt").c_str());
  rmdir((f.Source() + "/ro/gone").c_str());
  unlink((f.Source() + "/ro/old.txt").c_str());
  f.Build(f.Source(), "ro/new.txt=N;ro/sub/s.txt=S2;ro/sub/t.txt=T");
  TRunFixture::GiveToNobody(f.Source());
  for (const char* rel : {"ro/sub", "ro"}) SetModeAndTime(f.Source() + "/" + rel, 0555, T1);
  r = f.Run(true);
  EXPECT_EQ(f.LastErrorState(), esNoError) << r.Out << r.Err << f.LogText();
  EXPECT_EQ(TRunFixture::Describe(f.Target()),
            Lines("ro/;ro/keep.txt=K;ro/new.txt=N;ro/sub/;ro/sub/s.txt=S2;ro/sub/t.txt=T"))
      << f.LogText();
  EXPECT_EQ(StatOf(f.Target() + "/ro").st_mode & 07777, 0555u);
  EXPECT_EQ(StatOf(f.Target() + "/ro/sub").st_mode & 07777, 0555u);
  for (const char* rel : {"ro/sub", "ro"}) chmod((f.Target() + "/" + rel).c_str(), 0755);  // for the cleanup
}

TEST(RunCopyKeeps, CopyPermissionCopiesOwnerGroupAclsAndUserAttributes) {
  const uid_t otherUid = 12345;
  const gid_t otherGid = 23456;
  for (bool copyPermission : {false, true}) {
    // As root: everything the setting names is copied, ownership included.
    TRunFixture f(BRINDLE_PATH);
    TRunTaskSettings settings;
    settings.ExtraLines = {std::string("CopyPermission=") + (copyPermission ? "1" : "0")};
    f.WriteTask(settings);
    f.Build(f.Source(), "d/f.txt=F");
    for (const std::string rel : {"d", "d/f.txt"}) {
      const std::string path = f.Source() + "/" + rel;
      ASSERT_EQ(lchown(path.c_str(), otherUid, otherGid), 0);
      SetXattr(path, "user.note", "kept " + rel);
      SetXattr(path, "system.posix_acl_access", AclNamingUser(4242));
    }
    SetXattr(f.Source() + "/d", "system.posix_acl_default", AclNamingUser(4243));
    const TRunResult r = f.Run();
    EXPECT_EQ(f.LastErrorState(), esNoError) << r.Out << r.Err << f.LogText();
    for (const std::string rel : {"d", "d/f.txt"}) {
      const std::string copy = f.Target() + "/" + rel;
      const struct stat st = StatOf(copy);
      EXPECT_EQ(st.st_uid, copyPermission ? otherUid : 0u) << rel << " " << copyPermission;
      EXPECT_EQ(st.st_gid, copyPermission ? otherGid : 0u) << rel << " " << copyPermission;
      EXPECT_EQ(XattrOf(copy, "user.note"), copyPermission ? "kept " + rel : "") << rel;
      EXPECT_EQ(XattrOf(copy, "system.posix_acl_access"), copyPermission ? AclNamingUser(4242) : "") << rel;
      EXPECT_EQ(st.st_mode & 0777, StatOf(f.Source() + "/" + rel).st_mode & 0777) << rel;
    }
    EXPECT_EQ(XattrOf(f.Target() + "/d", "system.posix_acl_default"), copyPermission ? AclNamingUser(4243) : "");
  }

  // As an unprivileged user: ACLs and attributes are copied; an owner the account may not
  // give is left as the account's own, and the run does not fail for it.
  TRunFixture f(BRINDLE_PATH);
  TRunTaskSettings settings;
  settings.ExtraLines = {"CopyPermission=1"};
  f.WriteTask(settings);
  f.Build(f.Source(), "mine.txt=M;roots.txt=R");
  f.PrepareForNobody();
  TRunFixture::GiveToNobody(f.Source());
  TRunFixture::GiveToNobody(f.Target());
  SetXattr(f.Source() + "/mine.txt", "user.note", "mine");
  SetXattr(f.Source() + "/mine.txt", "system.posix_acl_access", AclNamingUser(4242));
  ASSERT_EQ(lchown((f.Source() + "/roots.txt").c_str(), 0, 0), 0);
  ASSERT_EQ(chmod((f.Source() + "/roots.txt").c_str(), 0644), 0);
  const TRunResult r = f.Run(true);
  EXPECT_EQ(f.LastErrorState(), esNoError) << r.Out << r.Err << f.LogText();
  EXPECT_EQ(TRunFixture::Describe(f.Target()), Lines("mine.txt=M;roots.txt=R")) << f.LogText();
  EXPECT_EQ(XattrOf(f.Target() + "/mine.txt", "user.note"), "mine");
  EXPECT_EQ(XattrOf(f.Target() + "/mine.txt", "system.posix_acl_access"), AclNamingUser(4242));
  EXPECT_EQ(StatOf(f.Target() + "/roots.txt").st_uid, NobodyUid());
  EXPECT_EQ(StatOf(f.Target() + "/roots.txt").st_mode & 0777, 0644u);
}
