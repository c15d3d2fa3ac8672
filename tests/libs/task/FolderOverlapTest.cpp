/*
 * Runs FindFolderOverlap over a table of source/target pairs inside a temporary folder, checking
 * whether an overlap is reported and whether it is one shared folder rather than a nesting. A
 * final call checks that a callback that accepts a nesting keeps the pair from being reported.
 */
#include "libs/task/FolderOverlap.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/TempDir.h"

TEST(FolderOverlap, WhichFoldersOfATaskMayShareATree) {
  TempDir tmp;
  const std::string w = tmp.Path();
  // The link points at s, so the link case and the callback case compare a path through it with s
  // itself.
  ASSERT_EQ(symlink((w + "/s").c_str(), (w + "/link").c_str()), 0);
  // Gives s a real file x, used as the inner source in the nested-across-pairs cases.
  WriteTextFile(w + "/s/x", "");
  struct Case {
    const char* name;
    std::vector<TOverlapPair> pairs;
    // Only with two-way set do nested sources of different pairs count as an overlap, as the two
    // matching cases show.
    bool twoWay;
    bool overlap;
    // Checked only when an overlap is found.
    bool same;
  } cases[] = {
      {"apart", {{w + "/s", w + "/t"}}, false, false, false},
      {"a name that only starts like the other", {{w + "/s", w + "/s2"}}, false, false, false},
      {"equal, one with a trailing slash", {{w + "/s", w + "/s/"}}, false, true, true},
      {"equal through a link", {{w + "/link", w + "/s"}}, false, true, true},
      {"equal through '..'", {{w + "/s", w + "/t/../s"}}, false, true, true},
      {"target inside source, not there yet", {{w + "/s", w + "/s/new/copy"}}, false, true, false},
      {"source inside target", {{w + "/t/s", w + "/t"}}, false, true, false},
      {"targets nested across pairs", {{w + "/a", w + "/t"}, {w + "/b", w + "/t/b"}}, false, true, false},
      {"one-way sources nested across pairs", {{w + "/s", w + "/t1"}, {w + "/s/x", w + "/t2"}}, false, false, false},
      {"two-way sources nested across pairs", {{w + "/s", w + "/t1"}, {w + "/s/x", w + "/t2"}}, true, true, false},
      {"a pair twice", {{w + "/s", w + "/t"}, {w + "/s", w + "/t"}}, false, false, false},
      {"remote targets compared as written", {{w + "/s", "sftp://h/a"}, {w + "/u", "sftp://h/a"}}, false, true, true},
  };
  for (const Case& c : cases) {
    // No callback is given, so every nesting is reported.
    const auto found = FindFolderOverlap(c.pairs, c.twoWay, {});
    EXPECT_EQ(found.has_value(), c.overlap) << c.name;
    if (found) {
      EXPECT_EQ(found->Same, c.same) << c.name;
    }
  }
  // A nesting the outer listing never enters is allowed; the callback gets the inner
  // folder as that listing would name it.
  std::string asked;
  // The link resolves to s, so s/backup lies inside the source; the callback returns true, so
  // nothing is reported.
  const auto kept = FindFolderOverlap({{w + "/link", w + "/s/backup"}}, false,
                                      [&](const std::string& outer, const std::string& inner, bool outerIsSource) {
                                        asked = outer + "|" + inner + "|" + (outerIsSource ? "source" : "target");
                                        return true;
                                      });
  EXPECT_FALSE(kept.has_value());
  EXPECT_EQ(asked, w + "/link|" + w + "/link/backup|source");
}
