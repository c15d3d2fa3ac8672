#include "libs/utils/AppUtils.h"

#include <gtest/gtest.h>

#include <set>

#include "libs/utils/RegEx.h"

TEST(AppUtils, VersionAndComputerName) {
  EXPECT_TRUE(RegExMatches(GetAppVersion(), "^\\d+\\.\\d+\\.\\d+\\.\\d+$")) << GetAppVersion();
  EXPECT_FALSE(GetComputerNameStr().empty());
  EXPECT_EQ(GetComputerNameStr().find('.'), std::string::npos);
}

TEST(AppUtils, GuidsAreWellFormedAndUnique) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string g = NewGUIDString();
    ASSERT_TRUE(RegExMatches(g, "^\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}$")) << g;
    seen.insert(g);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(AppUtils, OpenInExplorerAlwaysAnswersTrue) {
  EXPECT_TRUE(OpenInExplorer("/nonexistent/path with blanks"));  // xdg-open may be missing
  EXPECT_TRUE(OpenInExplorer("-rf"));
}
