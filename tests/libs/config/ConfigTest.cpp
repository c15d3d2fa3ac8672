/*
 * Exercises the TConfig singleton against a throwaway configuration folder. It covers loading
 * config.ini with defaults and bad values, saving it, the one-shot ini accessors, the folders and
 * schedule-log database it creates, the predefined variables and the language choice. The fixture
 * frees the instance and points a new one at an override folder before each test. Several tests
 * call FreeInstance and SetUp again mid-test to stand in for a restart that rereads everything
 * from disk.
 */
#include "libs/config/Config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "libs/config/IniFileEx.h"
#include "libs/res/Res.h"
#include "libs/res/RunningModeTexts.h"
#include "tests/support/TempDir.h"
#include "tests/support/Unprivileged.h"

namespace {

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Freed first so the sources below reach a new instance rather than one that resolved its
    // folder earlier.
    TConfig::FreeInstance();
    TConfigFolderSources s;
    s.OverrideDir = FDir / "config";
    Config()->SetConfigFolderSources(s);
  }
  void TearDown() override { TConfig::FreeInstance(); }
  TConfig* Config() { return TConfig::GetInstance(); }
  std::string Folder() { return FDir / "config/"; }
  std::string IniPath() { return Folder() + "config.ini"; }

  TempDir FDir;
};

// directory_iterator needs the folder to exist, so a zero count proves the folder was made but
// left empty.
size_t EntriesIn(const std::string& folder) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}

}  // namespace

TEST_F(ConfigTest, MissingFileGivesDefaultsAndCreatesNothing) {
  EXPECT_EQ(Config()->ConfigFolder(), Folder());
  EXPECT_TRUE(Config()->IsFirstUse);
  EXPECT_TRUE(Config()->Load()) << Config()->LoadError();
  const TConfig& c = *Config();
  EXPECT_EQ(c.TaskHeight, 200);
  EXPECT_EQ(c.BasicInfoWidth, 200);
  EXPECT_EQ(c.SimpleFormTop, -1);
  EXPECT_EQ(c.PRunFormState, -1);
  EXPECT_EQ(c.SchedulerFormWidth, 720);
  EXPECT_EQ(c.SchedulerFormHeight, 560);
  EXPECT_EQ(c.SyncInfoHeight, -1);
  EXPECT_GT(c.SchedulerFormLastOpened, EncodeDate(2020, 1, 1));  // now
  EXPECT_TRUE(c.ShowSkippedItem);
  EXPECT_TRUE(c.StopImmediately);
  // A missing file gives 1, while a file with an unreadable LastTaskID leaves 0 (next test).
  EXPECT_EQ(c.LastID(), 1);
  EXPECT_EQ(c.ActionDecriptionType, adtBoth);
  EXPECT_TRUE(c.ShowSmartTip());
  EXPECT_TRUE(c.ShowBalloonTip());
  EXPECT_TRUE(c.ShowSizeColumn && c.ShowTimeColumn && c.ShowInByte);
  EXPECT_EQ(c.ViewType, vtAll);
  EXPECT_EQ(c.RecentLog, 100);
  EXPECT_EQ(c.EmailServerPort, 25);
  EXPECT_EQ(c.EmailSecureType, estNo);
  EXPECT_EQ(c.FromName, "Quillmere Notification");
  EXPECT_EQ(c.FromAddr, TConfig::DefaultFromAddr);
  EXPECT_EQ(c.Language, "English");
  EXPECT_EQ(c.SortCriteria, scProperty);
  EXPECT_TRUE(c.Simultaneously);
  EXPECT_TRUE(c.CmdLineInfo.AllParams().empty());
  EXPECT_EQ(EntriesIn(Folder()), 0u);
}

TEST_F(ConfigTest, LoadsValuesAndKeepsDefaultsForWrongTypes) {
  // Each bad value exercises one rule. Hex 0x10 reads as 16, and text in a number or date keeps
  // the field's earlier value. ViewType 9 stays vtAll, and yes and 5 both count as true. Klingon
  // falls back to English. Quotes around the password are stripped but its spaces kept, and a user
  // variable without = is dropped.
  WriteTextFile(IniPath(),
                "[RecentTaskGroup]\n0=/groups/a\n1=/groups/b\n"
                "[Location]\nFormTop=5\nTaskHeight=0x10\nSFormTop=abc\n"
                "[SchedulerConfig]\nLastOpen=yesterday\nShowCloseHint=0\nSchedulerNoAutoStart=1\n"
                "[General]\nLastTaskID=12x\nViewType=9\nActionDecriptionType=1\n"
                "ShowSummary=yes\nShowBytes=5\nemailServerPort=abc\nemailSecureConn=1\n"
                "RealtimeLog=-1\nLanguage=Klingon\nemailServerPassword=\"  se cret \"\n"
                "[UserVariables]\nUserVariables0=%DOCS%=/home/u/docs\nUserVariables1=NOVALUE\n");
  // Set beforehand so the unreadable LastOpen is seen to leave the current value in place.
  Config()->SchedulerFormLastOpened = 42;
  // Load reports failure but still applies every readable value; the error text names the key and
  // its bad value.
  EXPECT_FALSE(Config()->Load());
  EXPECT_NE(Config()->LoadError().find("LastTaskID"), std::string::npos);
  EXPECT_NE(Config()->LoadError().find("12x"), std::string::npos);
  const TConfig& c = *Config();
  EXPECT_EQ(c.LastID(), 0);  // the construction value stays
  EXPECT_EQ(c.RecentTaskGroup, (std::vector<std::string>{"/groups/a", "/groups/b"}));
  EXPECT_EQ(c.MainFormTop, 5);
  EXPECT_EQ(c.TaskHeight, 16);
  EXPECT_EQ(c.SimpleFormTop, -1);
  EXPECT_DOUBLE_EQ(c.SchedulerFormLastOpened, 42);
  EXPECT_FALSE(c.ShowCloseHint);
  EXPECT_FALSE(c.SchedulerNoAutoStart);
  EXPECT_EQ(c.ViewType, vtAll);
  // The numbers map to enum values: ActionDecriptionType 1 is adtMark, emailSecureConn 1 is estTLS
  // and RealtimeLog -1 is rtLastItems.
  EXPECT_EQ(c.ActionDecriptionType, adtMark);
  EXPECT_TRUE(c.ShowSummary);
  EXPECT_TRUE(c.ShowBytes);
  EXPECT_EQ(c.EmailServerPort, 25);
  EXPECT_EQ(c.EmailSecureType, estTLS);
  EXPECT_EQ(c.RealtimeLogType, rtLastItems);
  EXPECT_EQ(c.Language, "English");
  EXPECT_EQ(c.EmailServerPassword, "  se cret ");
  EXPECT_EQ(c.UserVariables, (std::vector<std::string>{"%DOCS%=/home/u/docs"}));
}

TEST_F(ConfigTest, RunningModeTextsComeFromTheLanguageFile) {
  // Filled with sentinels so the check proves Load replaced them; TRes is freed afterwards so
  // later tests load resources anew.
  RunningModeTexts = {"x", "y", "z"};
  Config()->Load();
  EXPECT_EQ(RunningModeTexts, (std::array<std::string, 3>{ResString("LogRM"), ResString("LogRS"),
                                                          ResString("LogRC")}));
  EXPECT_EQ(RunningModeTexts[2], "Command Line");
  TRes::FreeInstance();
}

TEST_F(ConfigTest, UseSSLBecomesTheSecureTypeOnce) {
  // On the first load, useSSL=1 wins over emailSecureConn and Load drops the useSSL key from the
  // file. The second load then reads emailSecureConn=1 as TLS.
  WriteTextFile(IniPath(), "[General]\nuseSSL=1\nemailSecureConn=1\n");
  EXPECT_TRUE(Config()->Load());
  EXPECT_EQ(Config()->EmailSecureType, estSSL);
  EXPECT_EQ(ReadTextFile(IniPath()), "[General]\nemailSecureConn=1\n");
  EXPECT_TRUE(Config()->Load());
  EXPECT_EQ(Config()->EmailSecureType, estTLS);
}

TEST_F(ConfigTest, SaveWritesEveryFieldPrivatelyAndLoadReadsItBack) {
  // The file starts with four recent groups, a useSSL=0 and an unknown key, to show what Save
  // replaces and what it keeps.
  WriteTextFile(IniPath(), "[RecentTaskGroup]\n0=a\n1=b\n2=c\n3=d\n[General]\nuseSSL=0\n"
                           "Other=kept\n");
  TConfig* c = Config();
  c->RecentTaskGroup = {"/g1", "/g2"};
  c->SetLastID(5000000000LL);
  c->ViewType = vtToBeSynced;
  c->EmailSecureType = estTLS;
  c->EmailServerPassword = "pw";
  c->SchedulerNoAutoStart = true;
  c->UserVariables = {"A=1", "B=2"};
  c->SchedulerFormLastOpened = EncodeDateTime(2024, 5, 6, 7, 8, 9);
  ASSERT_TRUE(c->Save()) << c->SaveError();
  struct stat st{};
  ASSERT_EQ(stat(IniPath().c_str(), &st), 0);
  // Private to its owner; the file holds EmailServerPassword, which Load reads back below.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  TIniFileEx ini(IniPath());
  std::vector<std::string> keys;
  ini.ReadSection("RecentTaskGroup", keys);
  // Save rewrote the section with only the two current entries; keys 2 and 3 are gone.
  EXPECT_EQ(keys, (std::vector<std::string>{"0", "1"}));
  EXPECT_EQ(ini.ReadString("General", "LastTaskID", ""), "5000000000");
  EXPECT_EQ(ini.ReadString("General", "Other", ""), "kept");
  EXPECT_EQ(ini.ReadString("General", "useSSL", "absent"), "0");  // never written by Save
  EXPECT_EQ(ini.ReadString("SchedulerConfig", "LastOpen", ""), "2024-05-06 07:08:09");
  EXPECT_TRUE(ini.ReadBoolean("SchedulerConfig", "SchedulerNoAutoStart", false));

  // LastTaskID beyond 32 bits does not read back as a number, like any other bad value.
  TConfig::FreeInstance();
  SetUp();
  EXPECT_FALSE(Config()->Load());
  EXPECT_NE(Config()->LoadError().find("5000000000"), std::string::npos);
  // ini still holds the saved file in memory, so changing one key and writing back keeps
  // everything else Save wrote.
  ini.WriteString("General", "LastTaskID", "77");
  ASSERT_TRUE(ini.UpdateFile());
  TConfig::FreeInstance();
  SetUp();
  EXPECT_TRUE(Config()->Load()) << Config()->LoadError();
  EXPECT_EQ(Config()->LastID(), 77);
  EXPECT_EQ(Config()->RecentTaskGroup, (std::vector<std::string>{"/g1", "/g2"}));
  EXPECT_EQ(Config()->ViewType, vtToBeSynced);
  EXPECT_EQ(Config()->EmailSecureType, estTLS);
  EXPECT_EQ(Config()->EmailServerPassword, "pw");
  EXPECT_EQ(Config()->UserVariables, (std::vector<std::string>{"A=1", "B=2"}));
  EXPECT_DOUBLE_EQ(Config()->SchedulerFormLastOpened, EncodeDateTime(2024, 5, 6, 7, 8, 9));
  EXPECT_FALSE(Config()->SchedulerNoAutoStart);  // Load never reads it
}

TEST_F(ConfigTest, OneShotAccessors) {
  TConfig* c = Config();
  // These accessors go straight to config.ini, with no Load or Save.
  EXPECT_FALSE(c->ValueExists("Location", "MiddlePanelWidth"));
  EXPECT_EQ(c->ReadInteger("Location", "MiddlePanelWidth", 300), 300);
  EXPECT_TRUE(c->WriteInteger("Location", "MiddlePanelWidth", 250));
  // Section and key match regardless of case.
  EXPECT_TRUE(c->ValueExists("location", "middlepanelwidth"));
  EXPECT_EQ(c->ReadInteger("Location", "MiddlePanelWidth", 300), 250);
  EXPECT_TRUE(c->WriteStrings("Location", "TargetColumn", {"1", "2", "3"}));
  EXPECT_TRUE(c->WriteStrings("Location", "TargetColumn", {"9"}));
  std::vector<std::string> v;
  EXPECT_EQ(c->ReadStrings("Location", "TargetColumn", v), (std::vector<std::string>{"9"}));
  // A list is stored as numbered keys. Writing a shorter list removes the old TargetColumn1 and
  // TargetColumn2.
  EXPECT_EQ(ReadTextFile(IniPath()), "[Location]\nMiddlePanelWidth=250\nTargetColumn0=9\n");
}

TEST_F(ConfigTest, FolderPropertiesCreateTheirFolders) {
  TConfig* c = Config();
  struct Case { std::string (TConfig::*get)(); const char* sub; };
  const Case cases[] = {
      {&TConfig::SnapshotFolder, "Snapshot/"},   {&TConfig::DefaultLogFolder, "Logs/"},
      {&TConfig::TaskGroupFolder, "Task Groups/"}, {&TConfig::RenameHistoryFolder, "Rename/"},
      {&TConfig::DebugFolder, "Debug/"},         {&TConfig::ScheduleFolder, "Schedule/"},
  };
  for (const Case& k : cases) {
    const std::string folder = (c->*k.get)();
    EXPECT_EQ(folder, Folder() + k.sub);
    EXPECT_TRUE(std::filesystem::is_directory(folder)) << k.sub;
    // Removing the folder and calling the getter again shows that each call recreates a missing
    // folder.
    std::filesystem::remove(folder);
    EXPECT_TRUE(std::filesystem::is_directory((c->*k.get)())) << "recreated " << k.sub;
  }
  // The configuration folder is resolved once, even when it disappears later.
  std::filesystem::remove_all(Folder());
  EXPECT_EQ(c->ConfigFolder(), Folder());
  EXPECT_FALSE(std::filesystem::exists(Folder()));
}

TEST_F(ConfigTest, PredefinedVariables) {
  // For 2013-03-02 09:05:07, the plain forms drop leading zeros (%MONTH%=3) and the 2 forms pad to
  // two digits (%MONTH2%=03). %CONFIG_DIR% keeps the trailing slash.
  const std::vector<std::string> v =
      Config()->PredefinedVariablesAt(EncodeDateTime(2013, 3, 2, 9, 5, 7));
  const std::vector<std::string> expected = {
      "%DATE%=20130302", "%TIME%=090507", "%DATETIME%=20130302 090507", "%YEAR2%=13",
      "%YEAR4%=2013",    "%MONTH%=3",     "%MONTH2%=03",               "%DAY%=2",
      "%DAY2%=02",       "%HOUR%=9",      "%HOUR2%=09",                "%MINUTE%=5",
      "%MINUTE2%=05",    "%SECOND%=7",    "%SECOND2%=07",              "%CONFIG_DIR%=" + Folder(),
  };
  EXPECT_EQ(v, expected);
  // This overload uses the current time, so only the count is compared.
  EXPECT_EQ(Config()->PredefinedVariables().size(), expected.size());
}

TEST_F(ConfigTest, ScheduleLogDatabase) {
  std::string error;
  // Creates Logs/ScheduleLog.db3 with both tables on first use, then returns the same pointer.
  TSQLiteDatabase* db = Config()->DBScheduleLog(&error);
  ASSERT_NE(db, nullptr) << error;
  EXPECT_EQ(Config()->DBScheduleLog(), db);  // opened once
  EXPECT_TRUE(db->TableExists("tbRealtimeLog"));
  EXPECT_TRUE(db->TableExists("tbScheduleLog"));
  auto insert = db->Prepare(
      "INSERT INTO tbScheduleLog (Timestamp, Desc, TaskName, TaskID) VALUES (?,?,?,?)", &error);
  ASSERT_TRUE(insert) << error;
  const std::string hostile = "x'); DROP TABLE tbScheduleLog; --";
  // Values are bound rather than spliced into the SQL, so the third one is stored as plain text.
  for (int i = 1; i <= 4; ++i) ASSERT_TRUE(insert->BindText(i, i == 3 ? hostile : "v"));
  // An INSERT yields no row, so Step returns false; Failed tells that apart from an error.
  EXPECT_FALSE(insert->Step());
  EXPECT_FALSE(insert->Failed()) << insert->Error();
  TConfig::FreeInstance();  // closes the database

  SetUp();
  db = Config()->DBScheduleLog(&error);
  ASSERT_NE(db, nullptr) << error;
  auto select = db->Prepare("SELECT TaskName, COUNT(*) FROM tbScheduleLog");
  ASSERT_TRUE(select && select->Step());
  EXPECT_EQ(select->ColumnText(0), hostile);
  // One row holding the text verbatim shows the table survived and the insert reached disk before
  // the close.
  EXPECT_EQ(select->ColumnInt64(1), 1);
}

TEST_F(ConfigTest, ScheduleLogDatabaseFailureIsAResult) {
  std::filesystem::create_directories(Folder());
  // A regular file named Logs means the log folder cannot be made.
  WriteTextFile(Folder() + "Logs", "a file where the log folder belongs");
  std::string error;
  EXPECT_EQ(Config()->DBScheduleLog(&error), nullptr);
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(Config()->LastFolderError().empty());
}

TEST_F(ConfigTest, UnwritableFolderLoadsButSaveFailsClearly) {
  std::filesystem::create_directories(Folder());
  WriteTextFile(IniPath(), "[Location]\nFormTop=3\n");
  OpenForOthers(Folder());
  // config.ini becomes readable by others but stays writable only by its owner, so the run below
  // can Load but not change it.
  chmod(IniPath().c_str(), 0644);
  // Each nonzero code names the step that misbehaved inside the unprivileged run.
  const int result = RunAsNobody([] {
    TConfig* c = TConfig::GetInstance();
    if (!c->Load() || c->MainFormTop != 3) return 11;
    c->MainFormTop = 4;
    if (c->Save()) return 12;
    if (c->SaveError().find("Permission denied") == std::string::npos) return 13;
    if (c->WriteInteger("Location", "FormTop", 5)) return 14;
    return 0;
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ReadTextFile(IniPath()), "[Location]\nFormTop=3\n");
  // The file is unchanged and still the only entry, so the failed writes left nothing else behind.
  EXPECT_EQ(EntriesIn(Folder()), 1u);
}

TEST(ConfigLanguage, ChoosesAnExistingLanguageFile) {
  TempDir dir;
  for (const char* lang : {"English", "German", "Chinese Traditional"})
    WriteTextFile(dir / (std::string("QMRes-") + lang + ".ini"), "[x]\n");
  // A configured language is kept only when its QMRes file exists, otherwise the result is
  // English. French with 0x0407 gives English, not German, so the id counts only when nothing is
  // configured. Then 0x0407 picks German and 0x0404 Chinese Traditional, because their files
  // exist, and other ids give English.
  struct Case { const char* configured; int id; const char* expected; };
  const Case cases[] = {
      {"German", 0x0409, "German"},
      {"French", 0x0407, "English"},  // no file
      {"", 0x0407, "German"},
      {"", 0x0404, "Chinese Traditional"},
      {"", 0x0804, "English"},  // Chinese Simplified has no file
      {"", 0x040C, "English"},
      {"", 0, "English"},
      {"../German", 0, "English"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ChooseLanguage(c.configured, c.id, dir.Path()), c.expected)
        << c.configured << " " << c.id;
}

// The engine's own folders and the schedule-log database are private however the
// configuration folder came to be.
TEST_F(ConfigTest, OwnFoldersAndTheScheduleLogArePrivate) {
  std::string error;
  // Opening the database makes ScheduleLog.db3 exist for the file check at the end.
  ASSERT_NE(Config()->DBScheduleLog(&error), nullptr) << error;
  for (const std::string& folder : {Config()->DefaultLogFolder(), Config()->SnapshotFolder(), Config()->DebugFolder()}) {
    struct stat st{};
    ASSERT_EQ(stat(folder.c_str(), &st), 0) << folder;
    EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
  }
  struct stat st{};
  ASSERT_EQ(stat((Folder() + "Logs/ScheduleLog.db3").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// A link above the database is the user's choice (a configuration folder moved elsewhere);
// a link at its own name is never followed.
TEST_F(ConfigTest, ScheduleLogBehindALinkedConfigFolderButNeverThroughALinkAtItsName) {
  std::filesystem::create_directories(FDir / "elsewhere/config");
  // The override is a link to a folder elsewhere; the database is created through it, in the real
  // folder.
  std::filesystem::create_directory_symlink(FDir / "elsewhere/config", FDir / "linked");
  TConfig::FreeInstance();
  TConfigFolderSources s;
  s.OverrideDir = FDir / "linked";
  Config()->SetConfigFolderSources(s);
  std::string error;
  ASSERT_NE(Config()->DBScheduleLog(&error), nullptr) << error;
  EXPECT_TRUE(PathExists(FDir / "elsewhere/config/Logs/ScheduleLog.db3"));

  TConfig::FreeInstance();
  SetUp();
  WriteTextFile(FDir / "victim", "precious");
  std::filesystem::create_directories(Folder() + "Logs");
  // This time the database's own name is a link to another file.
  std::filesystem::create_symlink(FDir / "victim", Folder() + "Logs/ScheduleLog.db3");
  EXPECT_EQ(Config()->DBScheduleLog(&error), nullptr);
  EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
  // The linked file is untouched, so the open was refused before anything was written through the
  // link.
  EXPECT_EQ(ReadTextFile(FDir / "victim"), "precious");
}
