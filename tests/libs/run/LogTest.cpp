#include "libs/run/Log.h"

#include <gtest/gtest.h>

#include <memory>

#include <sys/stat.h>

#include "libs/base/StrUtils.h"
#include "libs/compare/FileItem.h"
#include "libs/config/Config.h"
#include "libs/res/Res.h"
#include "tests/support/TempDir.h"
#include "tests/support/Unprivileged.h"

namespace {

struct TItems {
  std::unique_ptr<TFileItem> Root{TFileItem::CreateRoot(nullptr, "/src", "/dst")};
  std::vector<std::unique_ptr<TFileItem>> Children;
  TFileItem& Add(std::string_view name, TFileItemAction action, TFileItemState state,
                 std::string_view error = "") {
    Children.emplace_back(TFileItem::Create(Root.get(), name));
    TFileItem& item = *Children.back();
    item.Action = action;
    item.State = state;
    item.Timestamp = EncodeDateTime(2013, 3, 2, 14, 5, 9);
    if (!error.empty()) item.SetErrorMsg(error);
    return item;
  }
};

std::vector<std::string> Lines(const std::string& fileBytes) {
  EXPECT_EQ(fileBytes.compare(0, 2, "\xFF\xFE"), 0) << "no byte-order mark";
  const std::string text = Utf16LEBytesToUtf8(fileBytes.substr(2));
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "lone LF at " << i;
    }
  }
  auto lines = SplitString(text, "\r\n");
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

TLogRunFacts Facts(std::vector<std::string> errors = {}) {
  TLogRunFacts f;
  f.AdditionalInfos = std::move(errors);
  f.RunningMode = rmScheduled;
  f.TaskName = "Docs";
  f.SyncMethodDesc = "Update";
  f.LastSyncSummary = {"Copied: 1", "Failed: 1"};
  return f;
}

// UTF-16LE of ASCII text with "\n" as CR LF, built without the code under test.
std::string AsciiUtf16(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += std::string("\r\0\n\0", 4);
    else out += std::string{c, '\0'};
  }
  return out;
}

}  // namespace

TEST(Log, SmallLogByteForByte) {
  TempDir dir;
  TItems items;
  TLog log;
  log.BeginAdd();
  TFileItem& added = items.Add("a.txt", faAddTarget, fsSuccessfully);
  TFileItem& deleted = items.Add("old.txt", faDeleteTarget, fsError, "Busy");
  log.AddString(added);
  log.AddString(deleted);
  TLogRunFacts facts = Facts({"e1", "e2"});
  facts.RunningMode = rmCommandLine;
  facts.LastSyncSummary = {"S"};
  log.EndAdd(facts);
  ASSERT_TRUE(log.CommitToFile(dir / "t.log"));
  const auto T = [](const char* key) { return ResString(key); };
  const std::string expected =
      "\n\n" + T("LogBeginTask") + "\n" + T("LogTaskStarted") + "\n\n" +
      "2013-03-02 14:05:09 [" + added.GetActionDesc(adtText, true) + "]  [OK]  /src/a.txt " +
      added.GetActionDesc(adtMark, true) + " /dst/a.txt\n" +
      "2013-03-02 14:05:09 [" + deleted.GetActionDesc(adtText, true) + "]  [Busy]  /dst/old.txt\n" +
      "ERROR: e1\ne2\n\n" +
      "\n" + T("LogTaskCompleted") + "\n" + T("LogRunningMode") + "\t" + T("LogRC") + "\n" +
      T("LogTaskName") + "Docs\n" + T("LogSM") + "Update\n" + "S\n\n" + T("LogTaskEnd") + "\n";
  EXPECT_EQ(ReadTextFile(dir / "t.log"), "\xFF\xFE" + AsciiUtf16(expected));
}

TEST(Log, SingleLogPathFromTaskNameAndConfigFolder) {
  TempDir dir;
  TConfig::FreeInstance();
  TConfigFolderSources sources;
  sources.OverrideDir = dir / "config";
  TConfig::GetInstance()->SetConfigFolderSources(sources);
  {
    TLog log;  // the default pattern: %CONFIG_DIR%Logs/%TASKNAME%.log
    EXPECT_EQ(log.RealPath("a/b:c"), dir / "config/Logs/abc.log");
    log.BeginAdd();
    log.AddString("run");
    log.Save("a/b:c");
    EXPECT_EQ(Lines(ReadTextFile(dir / "config/Logs/abc.log")).back(), "run");
  }
  TConfig::FreeInstance();
}

TEST(Log, LogFileThatCannotBeOpenedForAppendingIsLeftUnchanged) {
  TempDir dir;
  const std::string path = dir / "logs/t.log";
  const std::string old = "\xFF\xFE" + AsciiUtf16("old run\n");
  WriteTextFile(path, old);
  chmod(path.c_str(), 0644);  // readable, not writable for others
  OpenForOthers(dir / "logs");
  const int rc = RunAsNobody([&] {
    TLog log;
    log.SizeLimitation = false;
    log.BeginAdd();
    if (log.CurrentLogPath().empty()) return 2;
    log.AddString("new run");
    const std::string temp = log.CurrentLogPath();
    if (log.CommitToFile(path)) return 3;
    if (log.LastError().empty()) return 4;
    if (PathExists(temp)) return 5;  // no temporary file left behind
    return 0;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(ReadTextFile(path), old);
}

TEST(Log, SmallRunHasMarkItemLinesErrorBlockAndClosing) {
  TempDir dir;
  TItems items;
  TLog log;
  log.BeginAdd();
  const std::string temp = log.CurrentLogPath();
  ASSERT_TRUE(PathExists(temp));
  log.AddString(items.Add("a.txt", faAddTarget, fsSuccessfully));
  log.AddString(items.Add("gone.txt", faDeleteSource, fsError, "Permission denied"));
  log.AddString(items.Add("skip.txt", faSkip, fsSuccessfully));  // no line
  log.EndAdd(Facts({"Failed to list target /dst", "second"}));
  ASSERT_TRUE(log.CommitToFile(dir / "Logs/Docs.log"));
  EXPECT_FALSE(PathExists(temp)) << "temporary file left behind";

  const auto lines = Lines(ReadTextFile(dir / "Logs/Docs.log"));
  const auto T = [](const char* key) { return ResString(key); };
  std::vector<std::string> expected = {
      "", "", T("LogBeginTask"), T("LogTaskStarted"), "",
      "2013-03-02 14:05:09 [" + items.Children[0]->GetActionDesc(adtText, true) + "]  [OK]  /src/a.txt " +
          items.Children[0]->GetActionDesc(adtMark, true) + " /dst/a.txt",
      "2013-03-02 14:05:09 [" + items.Children[1]->GetActionDesc(adtText, true) +
          "]  [Permission denied]  /src/gone.txt",
      "ERROR: Failed to list target /dst", "second", "", "", T("LogTaskCompleted"),
      T("LogRunningMode") + "\t" + T("LogRS"), T("LogTaskName") + "Docs", T("LogSM") + "Update",
      "Copied: 1", "Failed: 1", "", T("LogTaskEnd")};
  EXPECT_EQ(lines, expected);
  for (const char* key : {"LogBeginTask", "LogTaskStarted", "LogTaskCompleted", "LogRunningMode",
                          "LogRS", "LogTaskName", "LogSM", "LogTaskEnd"})
    EXPECT_FALSE(T(key).empty()) << key;
}

TEST(Log, RunWithoutErrorsWritesNoErrorLine) {
  TempDir dir;
  TLog log;
  log.BeginAdd();
  TLogRunFacts facts = Facts();
  facts.RunningMode = rmManually;
  log.EndAdd(facts);
  ASSERT_TRUE(log.CommitToFile(dir / "a.log"));
  const auto lines = Lines(ReadTextFile(dir / "a.log"));
  for (const auto& l : lines) EXPECT_NE(l.rfind("ERROR: ", 0), 0u) << l;
  EXPECT_NE(std::find(lines.begin(), lines.end(), ResString("LogRunningMode") + "\t\t" + ResString("LogRM")),
            lines.end());
}

TEST(Log, ReplaceOrAppendBySizeLimitAndOnlyLastSync) {
  struct Case {
    const char* name;
    size_t existingKiB;
    bool limit, onlyLast;
    bool replaced;
  } cases[] = {
      {"over the limit", 1100, true, false, true},
      {"under the limit", 900, true, false, false},
      {"no limit", 1100, false, false, false},
      {"only last sync", 10, false, true, true},
      {"missing file", 0, true, false, true},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = dir / "t.log";
    std::string old;
    if (c.existingKiB) {
      old = "\xFF\xFE" + Utf8ToUtf16LEBytes(std::string(c.existingKiB * 512 - 1, 'o'));
      WriteTextFile(path, old);
    }
    TLog log;
    log.SizeLimitation = c.limit;
    log.LogFileSize = 1000;
    log.OnlyLastSync = c.onlyLast;
    log.BeginAdd();
    log.AddString("new run");
    ASSERT_TRUE(log.CommitToFile(path)) << c.name;
    const std::string now = ReadTextFile(path);
    if (c.replaced) {
      EXPECT_EQ(Lines(now).back(), "new run") << c.name;
      EXPECT_EQ(now.find(std::string("o\0", 2)), std::string::npos) << c.name;
    } else {
      EXPECT_EQ(now.compare(0, old.size(), old), 0) << c.name;
      // The appended run brings no second mark.
      EXPECT_EQ(now.find("\xFF\xFE", 2), std::string::npos) << c.name;
      EXPECT_EQ(Lines(now).back(), "new run") << c.name;
    }
  }
}

TEST(Log, NamesCannotForgeLines) {
  TItems items;
  TFileItem& item = items.Add("evil\n2013-01-01 [Add]  [OK]  x\xFF", faAddTarget, fsSuccessfully);
  const std::string line = TLog::ItemLine(item);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_NE(line.find("evil\\x0A2013"), std::string::npos) << line;
  EXPECT_NE(line.find("x\xEF\xBF\xBD"), std::string::npos) << line;
}

TEST(Log, RealPathCleansTheTaskNameAndCollapsesDelimiters) {
  TempDir dir;
  TLog log;
  log.LogFilePath = dir.Path() + "//Logs/%TASKNAME%.log";
  EXPECT_EQ(log.RealPath("a/b:c"), dir.Path() + "/Logs/abc.log");
  log.LogType = ltNoLog;
  EXPECT_EQ(log.RealPath("x"), "");
  TLog def;
  const std::string real = def.RealPath("a/b:c");
  EXPECT_EQ(real.substr(real.size() - std::string("Logs/abc.log").size()), "Logs/abc.log") << real;
}

TEST(Log, DynamicLogWritesOneFilePerRunNamedAfterTaskAndTime) {
  TempDir dir;
  TLog log;
  log.LogType = ltDynamicLog;
  log.LogsFolder = dir / "Docs";
  log.BeginAdd();
  log.AddString("run");
  log.Save("Docs");
  const std::string path = log.DynamicLogFilePath;
  ASSERT_TRUE(PathExists(path)) << path;
  const std::string name = path.substr(path.rfind('/') + 1);
  // Docs_yyyy-mm-dd hh-nn-ss.log
  ASSERT_EQ(name.size(), std::string("Docs_2013-03-02 14-05-09.log").size()) << name;
  EXPECT_EQ(name.substr(0, 5), "Docs_");
  EXPECT_EQ(name[15], ' ');
  EXPECT_EQ(name.substr(name.size() - 4), ".log");
  EXPECT_EQ(log.RealPath("Docs"), path);
}

TEST(Log, ClearRewindsSoAPreviewHeaderIsNotRepeated) {
  TempDir dir;
  TLog log;
  log.BeginAdd();       // preview
  log.AddString("preview only");
  log.Clear();          // reset for the preview-run
  log.BeginAdd();
  log.AddString("real");
  EXPECT_EQ(log.CollectedText().find("preview only"), std::string::npos);
  ASSERT_TRUE(log.CommitToFile(dir / "p.log"));
  const auto lines = Lines(ReadTextFile(dir / "p.log"));
  EXPECT_EQ(std::count(lines.begin(), lines.end(), ResString("LogTaskStarted")), 1);
  EXPECT_EQ(lines.back(), "real");
}

TEST(Log, UnwritableDestinationFailsWithoutCrashingOrLeaking) {
  TempDir dir;
  WriteTextFile(dir / "file", "x");
  TLog log;
  log.BeginAdd();
  const std::string temp = log.CurrentLogPath();
  EXPECT_FALSE(log.CommitToFile(dir / "file/Logs/t.log"));
  EXPECT_FALSE(log.LastError().empty());
  EXPECT_FALSE(PathExists(temp));
  log.BeginAdd();  // the next run starts afresh
  EXPECT_TRUE(log.CommitToFile(dir / "ok.log"));
}

// Item lines, error texts and every other line show a folder with a login without its
// password.
TEST(Log, NoLineShowsAPassword) {
  TempDir dir;
  TItems items;
  items.Root.reset(TFileItem::CreateRoot(nullptr, "/src", "sftp://user:Pa55@host/dst"));
  items.Add("a.txt", faAddTarget, fsSuccessfully);
  TLog log;
  log.BeginAdd();
  log.AddString(*items.Children.back());
  log.EndAdd(Facts({"Critical error: ftp://user:Pa55@host/dst cannot be listed"}));
  ASSERT_TRUE(log.CommitToFile(dir / "t.log"));
  const std::string text = Utf16LEBytesToUtf8(ReadTextFile(dir / "t.log").substr(2));
  EXPECT_EQ(text.find("Pa55"), std::string::npos) << text;
  EXPECT_NE(text.find("sftp://user@host/dst/a.txt"), std::string::npos) << text;
  EXPECT_NE(text.find("ftp://user@host/dst cannot"), std::string::npos) << text;
}

// The log's folder may be one other users write to: a link put at the log's name is never
// appended through, the link is left and the reason given; a private log stays private
// when a run replaces it.
TEST(Log, NeverAppendsThroughALinkAndKeepsAPrivateLogPrivate) {
  TempDir dir;
  WriteTextFile(dir / "victim", "precious");
  ASSERT_EQ(symlink((dir / "victim").c_str(), (dir / "t.log").c_str()), 0);
  TLog log;
  log.SizeLimitation = false;
  log.BeginAdd();
  log.AddString("new run");
  EXPECT_FALSE(log.CommitToFile(dir / "t.log"));
  EXPECT_NE(log.LastError().find("symbolic link"), std::string::npos) << log.LastError();
  EXPECT_EQ(ReadTextFile(dir / "victim"), "precious");

  WriteTextFile(dir / "own.log", "\xFF\xFE" + AsciiUtf16("old run\n"));
  chmod((dir / "own.log").c_str(), 0600);
  log.OnlyLastSync = true;
  log.BeginAdd();
  log.AddString("new run");
  ASSERT_TRUE(log.CommitToFile(dir / "own.log")) << log.LastError();
  struct stat st{};
  ASSERT_EQ(stat((dir / "own.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(Lines(ReadTextFile(dir / "own.log")).back(), "new run");
}
