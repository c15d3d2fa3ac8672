// Deletions of a run go to the freedesktop Trash when the task keeps them restorable, and
// are gone for good otherwise.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/RunFixture.h"

namespace fs = std::filesystem;

namespace {

// Puts back everything in the Trash the way a file manager does: each entry to the Path of
// its .trashinfo (outer folders first, missing parents created). False when an entry has
// no readable .trashinfo.
bool RestoreAll(const std::string& trash) {
  std::vector<std::pair<std::string, std::string>> entries;  // original path, trashed path
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(trash + "/info", ec)) {
    const std::string info = ReadTextFile(e.path().string());
    const size_t p = info.find("\nPath=");
    if (info.rfind("[Trash Info]\n", 0) != 0 || p == std::string::npos || info.find("\nDeletionDate=") == std::string::npos)
      return false;
    const std::string original = info.substr(p + 6, info.find('\n', p + 6) - p - 6);
    entries.emplace_back(original, trash + "/files/" + e.path().stem().string());
  }
  std::sort(entries.begin(), entries.end());
  for (const auto& [original, trashed] : entries) {
    fs::create_directories(fs::path(original).parent_path(), ec);
    if (fs::is_directory(original) && fs::is_empty(trashed)) continue;  // an emptied folder
    fs::rename(trashed, original, ec);
    if (ec) return false;
  }
  return true;
}

}  // namespace

TEST(RunTrash, DeletedFilesAreRestorableOnlyWithTheRecycleBin) {
  for (bool useRecycleBin : {true, false}) {
    TRunFixture f(BRINDLE_PATH);
    TRunTaskSettings settings;
    settings.SyncMethod = 1;  // update and delete
    settings.UseRecycleBin = useRecycleBin;
    f.WriteTask(settings);
    f.Build(f.Source(), "keep.txt@1700000000=K");
    f.Build(f.Target(), "keep.txt@1700000000=K;gone.txt=G;gonedir/x.txt=X;gonedir/deeper/y.txt=Y");
    const std::string before = TRunFixture::Describe(f.Target());
    const TRunResult r = f.Run();
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(f.LastErrorState(), 1) << r.Out << r.Err << f.LogText();
    EXPECT_EQ(TRunFixture::Describe(f.Target()), "keep.txt=K") << useRecycleBin;
    if (!useRecycleBin) {
      EXPECT_EQ(TRunFixture::Describe(f.TrashDir() + "/files"), "");
      continue;
    }
    ASSERT_TRUE(RestoreAll(f.TrashDir())) << TRunFixture::Describe(f.TrashDir());
    EXPECT_EQ(TRunFixture::Describe(f.Target()), before);
  }
}
