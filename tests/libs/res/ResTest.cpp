/*
 * Exercises TRes, the process-wide string table. ParseLanguageText turns a language file's text
 * into a table with lower-cased keys. The instance from GetInstance uses RefreshResource to load
 * QMRes-<language>.ini from the folder given to SetLanguagesFolder, and answers FindStr lookups
 * regardless of case. Tests that change the folder reset it and call FreeInstance, so later tests
 * start from the shipped file.
 */
#include "libs/res/Res.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <unistd.h>

#include "tests/support/TempDir.h"

TEST(Res, ParseLanguageText) {
  const auto table = TRes::ParseLanguageText(
      "\xEF\xBB\xBF[StringResources]\r\n"
      "Welcome=Welcome to {PRODUCT_NAME}<br>Next\r\n"
      "Twice=first\n"
      "[OtherSection]\n"
      "twice=second\n"
      "WithEquals=a=b\n"
      "Blanks= around \n"
      "no equals sign here\n"
      "=no key\n");
  auto value = [&](const char* key) {
    const auto it = table->find(key);
    return it == table->end() ? std::string("<absent>") : it->second;
  };
  // The placeholder is replaced by the product name, and <br> becomes "\n\r".
  EXPECT_EQ(value("welcome"), "Welcome to Quillmere\n\rNext");
  EXPECT_EQ(value("twice"), "second");  // the last line counts, whatever its section
  EXPECT_EQ(value("withequals"), "a=b");
  EXPECT_EQ(value("blanks"), " around ");
  EXPECT_EQ(value(""), "<absent>");
  // Four entries remain: welcome, twice, withequals and blanks. The line without '=' and the one
  // with an empty key are dropped.
  EXPECT_EQ(table->size(), 4u);
}

TEST(Res, LoadingFallsBackToEnglishAndKeepsTheListOnFailure) {
  TempDir dir;
  WriteTextFile(dir / "QMRes-English.ini", "Hello=Hello\n");
  WriteTextFile(dir / "QMRes-German.ini", "Hello=Hallo\n");
  WriteTextFile(dir / "evil.ini", "Hello=from elsewhere\n");
  TRes* res = TRes::GetInstance();
  res->SetLanguagesFolder(dir.Path());

  ASSERT_TRUE(res->RefreshResource("German"));
  EXPECT_EQ(res->FindStr("HELLO"), "Hallo");
  // RefreshResource still returns true when it falls back to English.
  ASSERT_TRUE(res->RefreshResource("Klingon"));  // no such file: English
  EXPECT_EQ(res->FindStr("Hello"), "Hello");
  // Builds "../<temp folder name>/evil", which as a path would reach evil.ini; it is refused and
  // English is loaded instead.
  ASSERT_TRUE(res->RefreshResource("../" + dir.Path().substr(dir.Path().rfind('/') + 1) + "/evil"));
  EXPECT_EQ(res->FindStr("Hello"), "Hello");  // a language is a name, not a path

  ASSERT_EQ(unlink((dir / "QMRes-English.ini").c_str()), 0);
  // With English gone, the fallback fails too and RefreshResource returns false.
  EXPECT_FALSE(res->RefreshResource("Klingon"));
  EXPECT_NE(res->LoadError().find("QMRes-English.ini"), std::string::npos);
  EXPECT_EQ(res->FindStr("Hello"), "Hello");  // the list in use stays
  EXPECT_EQ(res->FindStr("Missing"), "");

  res->SetLanguagesFolder("");
  TRes::FreeInstance();
}

TEST(Res, LookupsDuringReloadSeeWholeLists) {
  TempDir dir;
  std::string a, b;
  for (int i = 0; i < 2000; ++i) {
    a += "K" + std::to_string(i) + "=A\n";
    b += "K" + std::to_string(i) + "=B\n";
  }
  WriteTextFile(dir / "QMRes-A.ini", a);
  WriteTextFile(dir / "QMRes-B.ini", b);
  TRes* res = TRes::GetInstance();
  res->SetLanguagesFolder(dir.Path());
  ASSERT_TRUE(res->RefreshResource("A"));
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([&, t] {
      // Steps of 7 modulo 2000 visit every key, because 7 and 2000 share no factor. Any value
      // other than A or B means a reader saw an incomplete table.
      for (int i = t; !done; i = (i + 7) % 2000) {
        const std::string v = res->FindStr("k" + std::to_string(i));
        if (v != "A" && v != "B") ++bad;
      }
    });
  for (int i = 0; i < 50; ++i) res->RefreshResource(i % 2 ? "A" : "B");
  done = true;
  for (auto& r : readers) r.join();
  EXPECT_EQ(bad.load(), 0);
  res->SetLanguagesFolder("");
  TRes::FreeInstance();
}

TEST(Res, InstanceReadsTheShippedEnglishFile) {
  // Drops any instance left over with a test folder, so ResString reads the shipped English file.
  TRes::FreeInstance();
  EXPECT_EQ(ResString("btnOK"), "&OK");
  EXPECT_EQ(ResString("TfrmQMScan", "ScanSrc"), ResString("TfrmQMScan_ScanSrc"));
  EXPECT_FALSE(ResString("TfrmQMScan", "ScanSrc").empty());
  EXPECT_EQ(ResString("no-such-key"), "");
  TRes::FreeInstance();
}
