#include "libs/compare/NodePool.h"

#include <gtest/gtest.h>

#include <set>

TEST(NodePool, ReusesFreedNodesAndReleasesOnlyWhenEmpty) {
  TNodeArena arena;
  void* a = arena.Allocate(40);
  void* b = arena.Allocate(40);
  EXPECT_NE(a, b);
  EXPECT_EQ(arena.LiveNodes(), 2u);
  arena.Deallocate(a, 40);
  EXPECT_EQ(arena.Allocate(40), a);  // the freed node comes back first
  void* other = arena.Allocate(100);  // not the pool's size: the general allocator's
  arena.Deallocate(other, 100);
  EXPECT_FALSE(arena.Release());  // nodes still in use
  arena.Deallocate(a, 40);
  arena.Deallocate(b, 40);
  EXPECT_TRUE(arena.Release());

  // As the allocator of an ordered set, across many inserts and erases.
  std::set<int, std::less<int>, TNodePoolAllocator<int>> s{std::less<int>(),
                                                            TNodePoolAllocator<int>(&arena)};
  for (int i = 0; i < 5000; ++i) s.insert(i * 7 % 5000);
  for (int i = 0; i < 5000; i += 2) s.erase(i);
  EXPECT_EQ(s.size(), 2500u);
  EXPECT_EQ(arena.LiveNodes(), 2500u);
  s.clear();
  EXPECT_TRUE(arena.Release());
}
