#include "libs/task/NameConversion.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "libs/compare/FileItem.h"

namespace {

const TDateTime kJan31 = EncodeDateTime(2025, 1, 31, 9, 5, 7);

std::string Convert(std::string_view path, TNameConversion conv, std::string_view rule,
                    TRenameHistoryList& history, TDateTime now = kJan31, std::string_view other = "/src/x") {
  return ConvertSidePath(path, conv, rule, ParseExtensionPairs(rule), other, history, 60, now);
}

}  // namespace

TEST(NameConversion, ConversionsWithoutHistory) {
  struct Case {
    const char* path;
    TNameConversion conv;
    const char* rule;
    const char* expected;
  } cases[] = {
      {"/t/report.txt", ncNo, "", "/t/report.txt"},
      {"/t/report.txt", ncUppercase, "", "/t/REPORT.TXT"},
      {"/data/sub/r\xC3\xA9port.txt", ncUppercase, "", "/data/sub/R\xC3\xA9PORT.TXT"},  // a-z only
      {"/Data/Report.TXT", ncLowercase, "", "/Data/report.txt"},
      {"/t/my file name.txt", ncCapitalize, "", "/t/My File Name.txt"},
      {"/t/name-with-dash", ncCapitalize, "", "/t/Name-with-dash"},
      {"/t/x  two.md", ncCapitalize, "", "/t/X  Two.md"},
      {"/t/a.txt", ncChangeExt, "txt=doc", "/t/a.doc"},
      {"/t/A.TXT", ncChangeExt, "txt=doc", "/t/A.doc"},
      {"/t/a.txt", ncChangeExt, "txt=doc;doc=pdf", "/t/a.pdf"},  // later pairs see earlier results
      {"/t/a.doc", ncChangeExt, "txt=doc;doc=pdf", "/t/a.pdf"},
      {"/t/a.htm", ncChangeExt, "txt;a=b=c;;htm=html", "/t/a.html"},
      {"/t/a.txt", ncChangeExt, "", "/t/a.txt"},
      {"/t.d/readme", ncChangeExt, "d=x", "/t.d/readme"},  // a dot in the folder is no extension
      {"/t/report.txt", ncCustomize, "%FN%_%DATE%", "/t/report_20250131.txt"},
      {"/t/report.txt", ncCustomize, "%fn%-%Time%", "/t/report-090507.txt"},
      {"/t/report.txt", ncCustomize, "%DATETIME%", "/t/20250131 090507.txt"},
      {"/t/report.txt", ncCustomize, "%FN%_%N3%", "/t/report_001.txt"},
      {"/t/report.txt", ncCustomize, "%N1%-%N9%", "/t/1-000000001.txt"},
      {"/t/report.txt", ncCustomize, "%FN%%N%", "/t/report%N%.txt"},
      {"/t/archive.tar.gz", ncCustomize, "%FN%_%DATE%", "/t/archive.tar_20250131.gz"},
      {"/t/.profile", ncCustomize, "x%FN%", "/t/x.profile"},
      {"/t/report.txt", ncCustomize, "%FN%_%DATE%_%DATE%", "/t/report_20250131_20250131.txt"},
      // An empty pattern would give every file of a folder the same name.
      {"/t/report.txt", ncCustomize, "", "/t/report.txt"},
  };
  for (const auto& c : cases) {
    TRenameHistoryList history;
    EXPECT_EQ(Convert(c.path, c.conv, c.rule, history), c.expected) << c.path << " " << c.rule;
    EXPECT_EQ(history.Count(), 0u);  // conversion never creates history entries
  }
  TRenameHistoryList history;
  EXPECT_EQ(Convert("/t/report.txt", ncCustomize, "%FN%_%DATE%", history, EncodeDate(987, 1, 31)),
            "/t/report_09870131.txt");
}

TEST(NameConversion, ExtensionPairsFromRules) {
  EXPECT_EQ(ParseExtensionPairs("txt=doc;htm=html"), (std::vector<std::string>{"txt", "doc", "htm", "html"}));
  EXPECT_EQ(ParseExtensionPairs("txt;a=b=c;;x="), (std::vector<std::string>{"x", ""}));
  EXPECT_TRUE(ParseExtensionPairs("").empty());

  TNameConversionRules rules;
  rules.TargetNameConversion = ncChangeExt;
  rules.TargetNameRule = "txt=doc";
  rules.SourceNameConversion = ncUppercase;
  rules.SourceNameRule = "a=b";
  rules.RefreshRenameRules();
  EXPECT_EQ(rules.TargetExtensionPairs(), (std::vector<std::string>{"txt", "doc"}));
  EXPECT_TRUE(rules.SourceExtensionPairs().empty());  // only ncChangeExt sides are parsed
}

TEST(NameConversion, CounterAndHistoryAcrossTheInterval) {
  TRenameHistoryList history;
  history.Add("/src/report.txt", {"/t/old_name.txt", 7, kJan31 - 1.0});
  const std::string rule = "%FN%_%N3%";
  const std::vector<std::string> none;
  TRenameHistory* used = nullptr;

  // Older than the interval: a new name with the next counter, remembered.
  EXPECT_EQ(ConvertSidePath("/t/report.txt", ncCustomize, rule, none, "/src/report.txt", history, 60,
                            kJan31, &used),
            "/t/report_008.txt");
  ASSERT_NE(used, nullptr);
  EXPECT_EQ(used->LastIndex, 8);
  EXPECT_EQ(used->LastName, "/t/report_008.txt");
  EXPECT_EQ(used->Timestamp, kJan31);

  // Converted again within the interval (the queue converts a second time): same name.
  const TDateTime later = kJan31 + 59.0 / SecsPerDay;
  EXPECT_EQ(ConvertSidePath("/t/report_008.txt", ncCustomize, rule, none, "/src/report.txt", history, 60,
                            later),
            "/t/report_008.txt");
  EXPECT_EQ(used->LastIndex, 8);

  // Once the interval has passed the counter moves on.
  const TDateTime after = kJan31 + 61.0 / SecsPerDay;
  EXPECT_EQ(ConvertSidePath("/t/report.txt", ncCustomize, rule, none, "/src/report.txt", history, 60,
                            after),
            "/t/report_009.txt");

  // "%N%" counts without a placeholder to fill.
  history.Add("/src/b.txt", {"", 4, 0});
  EXPECT_EQ(ConvertSidePath("/t/b.txt", ncCustomize, "%FN%%N%", none, "/src/b.txt", history, 60, kJan31),
            "/t/b%N%.txt");
  EXPECT_EQ(history.Find("/src/b.txt")->LastIndex, 5);
  // Without a counter in the rule the entry's counter stays.
  history.Add("/src/c.txt", {"", 4, 0});
  EXPECT_EQ(ConvertSidePath("/t/c.txt", ncCustomize, "%FN%-%DATE%", none, "/src/c.txt", history, 60, kJan31),
            "/t/c-20250131.txt");
  EXPECT_EQ(history.Find("/src/c.txt")->LastIndex, 4);
}

namespace {

// An item as the listing makes it: present on the listed side(s) only.
TFileItem* Listed(std::vector<std::unique_ptr<TFileItem>>& keep, TFileItem* parent, const char* name,
                  bool inSource, bool inTarget) {
  keep.emplace_back(TFileItem::Create(parent, name));
  if (inSource) keep.back()->SourceModified = kJan31;
  if (inTarget) keep.back()->TargetModified = kJan31;
  return keep.back().get();
}

}  // namespace

TEST(NameConversion, PatternNamesComeFromTheHistoryOrAreRecordedOnceWritten) {
  std::vector<std::unique_ptr<TFileItem>> keep;
  keep.emplace_back(TFileItem::CreateRoot(nullptr, "/src/docs", "/dst/docs"));
  TFileItem* root = keep.back().get();
  root->SourceModified = root->TargetModified = 0.0;
  TFileItem* known = Listed(keep, root, "report.txt", true, false);
  TFileItem* moved = Listed(keep, root, "moved.txt", true, false);
  TFileItem* fresh = Listed(keep, root, "new.txt", true, false);
  TFileItem* fromTarget = Listed(keep, root, "t.txt", false, true);

  TNameConversionRules rules;
  rules.TargetNameConversion = ncCustomize;
  rules.TargetNameRule = "%FN%_%N2%";
  rules.SourceNameConversion = ncCustomize;
  rules.SourceNameRule = "%FN%-%N1%";
  // Written before in this folder: the copy keeps its name (and pairs), whatever the age.
  rules.RenameHistory().Add("/src/docs/report.txt", {"/dst/docs/report_04.txt", 4, 0});
  // Written before elsewhere: a new name, counting on.
  rules.RenameHistory().Add("/src/docs/moved.txt", {"/old/moved_06.txt", 6, 0});

  EXPECT_EQ(rules.ConvertFileName(*root, kJan31), nullptr);
  EXPECT_EQ(root->TargetFileName(), "/dst/docs");
  EXPECT_NE(rules.ConvertFileName(*known, kJan31), nullptr);
  EXPECT_EQ(known->TargetFileName(), "/dst/docs/report_04.txt");
  rules.ConvertFileName(*moved, kJan31);
  EXPECT_EQ(moved->TargetFileName(), "/dst/docs/moved_07.txt");
  EXPECT_EQ(rules.ConvertFileName(*fresh, kJan31), nullptr);
  EXPECT_EQ(fresh->TargetFileName(), "/dst/docs/new_01.txt");
  // Converted from the other side's name, so converting again gives the same name.
  rules.ConvertFileName(*fresh, kJan31);
  EXPECT_EQ(fresh->TargetFileName(), "/dst/docs/new_01.txt");
  rules.ConvertFileName(*fromTarget, kJan31);
  EXPECT_EQ(fromTarget->SourceFileName(), "/src/docs/t-1.txt");
  EXPECT_EQ(fromTarget->TargetFileName(), "/dst/docs/t.txt");

  // Nothing is recorded before the copy is written.
  EXPECT_EQ(rules.RenameHistory().Count(), 2u);
  EXPECT_EQ(rules.RenameHistory().Find("/src/docs/moved.txt")->LastIndex, 6);
  EXPECT_FALSE(rules.RecordWrittenName(*fresh));  // not written (still fsReady)
  for (TFileItem* item : {moved, fresh, fromTarget}) {
    item->Action = item == fromTarget ? faAddSource : faAddTarget;
    item->State = fsSuccessfully;
    EXPECT_TRUE(rules.RecordWrittenName(*item));
  }
  EXPECT_FALSE(rules.RecordWrittenName(*known));  // its name came from the history
  EXPECT_TRUE(rules.RenameHistoryChanged());
  const TRenameHistory* e = rules.RenameHistory().Find("/src/docs/new.txt");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->LastName, "/dst/docs/new_01.txt");
  EXPECT_EQ(e->LastIndex, 1);
  EXPECT_EQ(e->Timestamp, kJan31);
  EXPECT_EQ(rules.RenameHistory().Find("/src/docs/moved.txt")->LastName, "/dst/docs/moved_07.txt");
  EXPECT_EQ(rules.RenameHistory().Find("/dst/docs/t.txt")->LastName, "/src/docs/t-1.txt");
}

TEST(NameConversion, AHistoryNameWhoseCopyIsGoneIsRenewedAfterTheInterval) {
  std::vector<std::unique_ptr<TFileItem>> keep;
  keep.emplace_back(TFileItem::CreateRoot(nullptr, "/src", "/dst"));
  TFileItem* root = keep.back().get();
  TNameConversionRules rules;
  rules.TargetNameConversion = ncCustomize;
  rules.TargetNameRule = "%FN%_%N3%";
  rules.RenameInterval = 60;
  rules.RenameHistory().Add("/src/report.txt", {"/dst/report_007.txt", 7, kJan31});
  struct Case {
    double secondsLater;
    const char* expected;
    int lastIndex;
  } cases[] = {{59, "/dst/report_007.txt", 7}, {61, "/dst/report_008.txt", 8}};
  for (const auto& c : cases) {
    TFileItem* item = Listed(keep, root, "report.txt", true, false);
    rules.ConvertFileName(*item, kJan31);
    EXPECT_EQ(item->TargetFileName(), "/dst/report_007.txt");  // pairs with the copy first
    rules.ReconvertAbsentSides(*item, kJan31 + c.secondsLater / SecsPerDay);
    EXPECT_EQ(item->TargetFileName(), c.expected);
    item->Action = faAddTarget;
    item->State = fsSuccessfully;
    rules.RecordWrittenName(*item);
    EXPECT_EQ(rules.RenameHistory().Find("/src/report.txt")->LastIndex, c.lastIndex);
  }
}

TEST(NameConversion, ASideThatHoldsTheEntryKeepsItsPath) {
  std::vector<std::unique_ptr<TFileItem>> keep;
  keep.emplace_back(TFileItem::CreateRoot(nullptr, "/src", "/dst"));
  TFileItem* root = keep.back().get();
  TFileItem* sub = Listed(keep, root, "sub", true, false);  // listed from the source
  sub->SetIsDirectory(true);
  TFileItem* inner = Listed(keep, sub, "a.txt", true, false);
  TFileItem* targetOnly = Listed(keep, root, "old.txt", false, true);
  TFileItem* both = Listed(keep, root, "both.txt", true, true);

  TNameConversionRules rules;
  rules.TargetNameConversion = ncUppercase;
  rules.SourceNameConversion = ncChangeExt;
  rules.SourceNameRule = "txt=bak";
  rules.RefreshRenameRules();
  for (TFileItem* item : {sub, inner, targetOnly, both}) rules.ConvertFileName(*item, kJan31);

  // Written to the target under the converted names; read from the source as listed.
  EXPECT_EQ(sub->TargetFileName(), "/dst/SUB");
  EXPECT_EQ(sub->SourceFileName(), "/src/sub");
  EXPECT_EQ(inner->TargetFileName(), "/dst/SUB/A.TXT");  // a converted folder carries its contents
  EXPECT_EQ(inner->SourceFileName(), "/src/sub/a.txt");
  // Listed from the target only: the target file keeps its name, the copy that goes
  // to the source is converted.
  EXPECT_EQ(targetOnly->TargetFileName(), "/dst/old.txt");
  EXPECT_EQ(targetOnly->SourceFileName(), "/src/old.bak");
  EXPECT_EQ(both->TargetFileName(), "/dst/both.txt");
  EXPECT_EQ(both->SourceFileName(), "/src/both.txt");
}

// A.txt and a.txt are two files on Linux: a history entry of one must never give
// its name to the other, or both copies would land on one target path.
TEST(NameConversion, HistoryBelongsToOneFileByteForByte) {
  TRenameHistoryList history;
  history.Add("/src/A.txt", {"/dst/A_7.txt", 7, kJan31});
  const std::vector<std::string> none;
  EXPECT_EQ(ConvertSidePath("/dst/A.txt", ncCustomize, "%FN%_%N1%", none, "/src/A.txt", history, 60, kJan31),
            "/dst/A_7.txt");
  EXPECT_EQ(ConvertSidePath("/dst/a.txt", ncCustomize, "%FN%_%N1%", none, "/src/a.txt", history, 60, kJan31),
            "/dst/a_1.txt");
}
