/*
 * Tests RemoveTree on a generated tree that holds a symlink to an outside folder. With 1 and 16
 * threads the whole tree must go while the link's target stays, and a missing path counts as
 * success.
 */
#include "bench/kit/TreeRemover.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "bench/kit/TreeGenerator.h"
#include "tests/support/TempDir.h"

using namespace benchkit;

TEST(BenchTreeRemover, RemovesTheWholeTreeButNotWhatLinksPointTo) {
  TempDir dir;
  TTreeShape shape;
  shape.Files = 200;
  shape.Depth = 3;
  shape.FanOut = 3;
  shape.MaxSize = 100;
  ASSERT_EQ(GenerateTree(TTreeLayout(shape), dir / "tree", 2).Error, "");
  WriteTextFile(dir / "outside/keep.txt", "keep");
  // The link points outside the tree, so removal must delete the link, not what it points to.
  ASSERT_EQ(symlink((dir / "outside").c_str(), (dir / "tree/link").c_str()), 0);
  for (unsigned threads : {1u, 16u}) {
    EXPECT_EQ(RemoveTree(dir / "tree", threads), "");
    EXPECT_FALSE(PathExists(dir / "tree"));
    ASSERT_EQ(GenerateTree(TTreeLayout(shape), dir / "tree", 2).Error, "");
  }
  EXPECT_EQ(ReadTextFile(dir / "outside/keep.txt"), "keep");
  EXPECT_EQ(RemoveTree(dir / "nothing here", 4), "");
}
