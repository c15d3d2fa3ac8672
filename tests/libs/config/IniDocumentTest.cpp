#include "libs/config/IniDocument.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

// Lines are views into texts the document keeps: they must survive every later change,
// a move of the document and values that come from the document itself.
TEST(IniDocument, LinesStayValidThroughChangesAndMoves) {
  TIniDocument doc;
  {
    std::string bytes = "; head\n[Main]\n Key = one \nlong_key_beyond_inline=two\n[Other]\nx=1\n";
    doc.Parse(bytes);
    bytes.assign(bytes.size(), '#');  // the document keeps its own copy of the bytes
  }
  ASSERT_TRUE(doc.Find("main", "KEY"));
  EXPECT_EQ(*doc.Find("main", "KEY"), " one ");
  EXPECT_EQ(*doc.Find("MAIN", "Long_Key_Beyond_Inline"), "two");

  // Many new keys and sections, then a value set from the document's own text.
  for (int i = 0; i < 500; ++i) doc.Set("Main", "added" + std::to_string(i), std::to_string(i));
  for (int i = 0; i < 50; ++i) doc.Set("S" + std::to_string(i), "k", "v");
  doc.Set("Main", "key", *doc.Find("Main", "key"));
  doc.Set("Main", "long_key_beyond_inline", std::string(*doc.Find("Main", "added499")) + "!");
  EXPECT_EQ(*doc.Find("Main", "key"), " one ");
  EXPECT_EQ(*doc.Find("Main", "LONG_KEY_BEYOND_INLINE"), "499!");
  EXPECT_EQ(*doc.Find("Main", "added0"), "0");
  EXPECT_EQ(*doc.Find("Other", "x"), "1");

  // Deleting the first spelling of a key and adding it again.
  doc.DeleteKey("main", "KEY");
  EXPECT_FALSE(doc.Find("Main", "Key"));
  doc.Set("Main", "KEY", "again");
  EXPECT_EQ(*doc.Find("main", "key"), "again");
  EXPECT_EQ(doc.Keys("Main").back(), "KEY");

  TIniDocument moved = std::move(doc);
  EXPECT_EQ(*moved.Find("Main", "key"), "again");
  EXPECT_EQ(*moved.Find("S49", "k"), "v");
  moved.Set("Other", "x", "2");
  const std::string text = moved.Serialize();
  EXPECT_EQ(text.rfind("; head\n[Main]\nlong_key_beyond_inline=499!\nadded0=0\n", 0), 0u) << text;
  EXPECT_NE(text.find("[Other]\nx=2\n"), std::string::npos) << text;

  // A new parse replaces everything, also after changes.
  moved.Parse(std::string_view("\xFF\xFE[\0A\0]\0\r\0\n\0k\0=\0v\0", 18));
  EXPECT_EQ(*moved.Find("a", "K"), "v");
  EXPECT_FALSE(moved.Find("Main", "key"));
}
