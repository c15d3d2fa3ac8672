/*
 * Tests the arrow text and description key for each sync method value, and that descriptions come
 * from the language resources. One-way methods give " -> " and two-way ones " <-> ". SMV_NONE and
 * an out-of-range value fall back to " <and> " with an empty key.
 */
#include "libs/task/SyncMethod.h"

#include <gtest/gtest.h>

#include "libs/res/Res.h"

TEST(SyncMethod, ArrowAndDescriptionKeyPerMethod) {
  struct Case {
    int value;
    const char* arrow;
    const char* key;
  } cases[] = {
      {SMV_UPDATE_TARGET, " -> ", "SMUpdate"},   {SMV_UPDATE_DELETE_TARGET, " -> ", "SMUpdateDelete"},
      {SMV_EXACT_COPY, " -> ", "SMExactCopy"},   {SMV_BI_SYNCHRONIZE, " <-> ", "SMBiSync"},
      {SMV_BI_SYNC_EXPAND, " <-> ", "SMBiSyncExpand"}, {SMV_NONE, " <and> ", ""},
      {77, " <and> ", ""},  // a value read from a damaged file
  };
  for (const auto& c : cases) {
    TSyncMethod m;
    m.Value = static_cast<TSyncMethodValue>(c.value);
    EXPECT_EQ(m.Arrow(), c.arrow) << c.value;
    EXPECT_STREQ(TSyncMethod::DescriptionKey(m.Value), c.key) << c.value;
  }
  // A default TSyncMethod is SMV_BI_SYNCHRONIZE.
  EXPECT_EQ(TSyncMethod().Value, SMV_BI_SYNCHRONIZE);
}

TEST(SyncMethod, DescriptionComesFromTheLanguageFile) {
  TSyncMethod m;
  m.Value = SMV_UPDATE_TARGET;
  EXPECT_EQ(m.Description(), ResString("SMUpdate"));
  EXPECT_FALSE(m.Description().empty());
  m.Value = SMV_NONE;
  // SMV_NONE has an empty key, so its description is an empty string.
  EXPECT_EQ(m.Description(), "");
}
