#include "platform/Process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "tests/support/TempDir.h"

TEST(Process, ExecutableFolderHoldsTheResources) {
  const std::string folder = platform::ExecutableFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  EXPECT_TRUE(PathExists(folder + "unit_tests"));
}

TEST(Process, LanguageFromLocale) {
  struct Case { const char* locale; int id; } cases[] = {
      {"de_DE.UTF-8", 0x0407}, {"zh_TW.UTF-8", 0x0404}, {"zh_CN.UTF-8", 0x0804},
      {"en_US.UTF-8", 0x0409}, {"C", 0}, {"POSIX", 0}, {"", 0}, {"fr", 0x040C},
      {"ru_RU", 0x0419}, {"sv_SE.UTF-8", 0x041D}, {"den", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::LanguageIdFromLocale(c.locale), c.id) << c.locale;
}

TEST(Process, RuntimeFolderIsPrivate) {
  TempDir tmp;
  const char* old = std::getenv("XDG_RUNTIME_DIR");
  std::string saved = old ? old : "";
  setenv("XDG_RUNTIME_DIR", tmp.Path().c_str(), 1);
  const std::string folder = platform::RuntimeFolder();
  if (old) setenv("XDG_RUNTIME_DIR", saved.c_str(), 1); else unsetenv("XDG_RUNTIME_DIR");
  ASSERT_EQ(folder, tmp.Path() + "/quillmere/");
  struct stat st{};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}
