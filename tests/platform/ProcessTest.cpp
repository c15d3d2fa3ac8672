/*
 * Exercises the process helpers: finding the executable's folder, mapping locale strings to
 * numeric language ids, and creating a private runtime folder under XDG_RUNTIME_DIR. It also
 * lists, signals and waits for a spawned process. The listing test copies a system program under a
 * unique name so its entry can be found by executable path and command name.
 */
#include "platform/Process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "platform/Spawn.h"
#include "tests/support/TempDir.h"
#include "tests/support/Unprivileged.h"

TEST(Process, ExecutableFolderHoldsTheResources) {
  const std::string folder = platform::ExecutableFolder();
  ASSERT_FALSE(folder.empty());
  // The trailing slash lets callers append a file name directly, as the next line does.
  EXPECT_EQ(folder.back(), '/');
  EXPECT_TRUE(PathExists(folder + "unit_tests"));
}

TEST(Process, LanguageFromLocale) {
  struct Case { const char* locale; int id; } cases[] = {
      {"de_DE.UTF-8", 0x0407}, {"zh_TW.UTF-8", 0x0404}, {"zh_CN.UTF-8", 0x0804},
      {"en_US.UTF-8", 0x0409}, {"C", 0}, {"POSIX", 0}, {"", 0}, {"fr", 0x040C},
      {"ru_RU", 0x0419}, {"sv_SE.UTF-8", 0x041D}, {"den", 0},
  };
  // Encoding suffixes are ignored and a bare language code still maps. C, POSIX, an empty string
  // and an unknown code such as den all give 0.
  for (const auto& c : cases) EXPECT_EQ(platform::LanguageIdFromLocale(c.locale), c.id) << c.locale;
}

TEST(Process, RuntimeFolderIsPrivate) {
  TempDir tmp;
  const char* old = std::getenv("XDG_RUNTIME_DIR");
  std::string saved = old ? old : "";
  setenv("XDG_RUNTIME_DIR", tmp.Path().c_str(), 1);
  const std::string folder = platform::RuntimeFolder();
  // The variable is restored before any assertion can return early, so a failed check never leaves
  // the temporary folder set for later tests.
  if (old) setenv("XDG_RUNTIME_DIR", saved.c_str(), 1); else unsetenv("XDG_RUNTIME_DIR");
  ASSERT_EQ(folder, tmp.Path() + "/quillmere/");
  struct stat st{};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Listing, signalling and waiting for processes that are not necessarily our children;
// the listing leaves out those of other users (seen from an unprivileged process).
TEST(Process, ListSignalAndWaitForOtherProcesses) {
  TempDir tmp;
  const std::string copy = tmp / "qmlisted";
  std::filesystem::copy_file("/bin/sleep", copy);
  chmod(copy.c_str(), 0755);
  pid_t pid = 0;
  ASSERT_EQ(platform::SpawnProcess({copy, "60"}, {}, pid), 0);
  auto find = [&]() -> const platform::TProcessEntry* {
    // The list is static so the returned pointer stays valid after the lambda returns. Each call
    // overwrites the list, which invalidates pointers from earlier calls.
    static std::vector<platform::TProcessEntry> list;
    list = platform::ListProcesses();
    for (const auto& p : list)
      if (p.Pid == pid) return &p;
    return nullptr;
  };
  const platform::TProcessEntry* e = find();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->ExePath, copy);
  EXPECT_EQ(e->Comm, "qmlisted");
  EXPECT_EQ(e->Uid, getuid());

  // As another user, root's processes are not listed.
  EXPECT_EQ(RunAsNobody([&] {
              for (const auto& p : platform::ListProcesses())
                if (p.Pid == pid || p.Uid != NobodyUid()) return 1;
              return 0;
            }),
            0);

  std::vector<std::unique_ptr<platform::TProcessRef>> refs;
  refs.push_back(std::make_unique<platform::TProcessRef>(pid));
  EXPECT_TRUE(refs[0]->Alive());
  // A zero timeout only polls; the process is still running, so the wait reports false at once.
  EXPECT_FALSE(platform::WaitForProcessesToEnd(refs, 0));
  EXPECT_EQ(refs[0]->Signal(false), 0);
  EXPECT_TRUE(platform::WaitForProcessesToEnd(refs, 20000));
  EXPECT_FALSE(refs[0]->Alive());
  EXPECT_EQ(find(), nullptr);  // a zombie is not listed
  int code = 0;
  // This wait reaps the zombie. A signal death is reported as 128 plus the signal number, and
  // Signal(false) sent 15, so the code is 143.
  EXPECT_TRUE(platform::WaitForProcess(pid, 1000, code));
  EXPECT_EQ(code, 128 + 15);
}
