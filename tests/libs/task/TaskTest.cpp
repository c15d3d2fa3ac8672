/*
 * Unit tests of a task's identity, its defaults and the files it reads and writes. FillEveryField
 * moves every stored field away from its default, and ExpectSameDefinition with ExpectJobsEqual
 * compares two tasks field by field, so Save on one object and Load on another prove a full round
 * trip. The other tests cover sparse, bad and legacy input, the side files kept with a task
 * (activity, schedule, rename history, snapshot), removal, connection data taken from remote
 * folders, and a load refused by file permissions. Each fixture test writes its files under the
 * config folder set up by TaskTestConfig.
 */
#include "libs/task/Task.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "libs/compare/ItemTaskLink.h"
#include "libs/config/IniFileEx.h"
#include "tests/libs/task/TaskTestConfig.h"
#include "tests/support/Unprivileged.h"

namespace {

// Returns only the permission bits (07777 drops the file type), or -1 when stat fails, so a
// missing file never compares equal to 0600.
int FileMode(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// Every field depends on wait, so two jobs made with different wait values differ in every field:
// a waiting job kills on timeout, is shown, enabled and has no custom text; any other job ignores
// the timeout, is hidden, disabled and described as "Custom <exe>".
std::unique_ptr<TAdditionalJob> Job(int type, const std::string& exe, bool wait, int timeout) {
  auto job = CreateAdditionalJob(type);
  job->ExeName = exe;
  job->Param = "-v %SOURCE%";
  job->WorkingDir = "/tmp/w";
  job->Wait = wait;
  job->Timeout = timeout;
  job->TimeoutAction = wait ? taKill : taIgnore;
  job->Hide = !wait;
  job->CustomDesc = wait ? "" : "Custom " + exe;
  job->Enabled = wait;
  return job;
}

// Every stored field away from its construction and read defaults.
void FillEveryField(TTask& t, const std::string& root) {
  t.Name = "Photos & more";
  t.RealtimeEnabled = true;
  t.SyncMethod.Value = SMV_EXACT_COPY;
  // The third pair has an empty target, which checks that an empty list element survives being
  // saved and loaded.
  t.TaskFolder.SourceFolder() = {root + "/a", "//nas/share/photos", root + "/empty-target"};
  t.TaskFolder.TargetFolder() = {root + "/b", root + "/c", ""};  // an empty element
  // Index 7 lies past the three pairs; Save clamps it to 2, as the test checks.
  t.TaskFolder.SetFolderIndex(7);
  // The empty middle pattern entry must also come back in its place.
  t.Inclusion.SetValue({"*.jpg;*.png", "", "*.raw"});
  t.Exclusion.SetValue({"*.tmp", root + "/a/cache"});
  t.Exclusion.SystemFile = true;
  t.Exclusion.HiddenFile = false;
  t.Exclusion.ReadOnlyFile = true;
  t.Exclusion.EmptyFolder = true;
  t.Exclusion.NoExtFiles = true;
  t.Exclusion.SubFolders = true;
  t.Exclusion.SmallSize = 12;
  t.Exclusion.GreaterSize = 5000000;
  t.Exclusion.BeforeDateEnabled = true;
  t.Exclusion.BeforeDate = EncodeDateTime(2012, 5, 6, 7, 8, 9);
  t.Exclusion.AfterDateEnabled = true;
  t.Exclusion.AfterDate = EncodeDate(2011, 1, 2);
  t.Exclusion.OlderDays = 45;
  t.LogFile.LogType = ltDynamicLog;
  t.LogFile.LogFilePath = "/var/log/q/photos.log";
  t.LogFile.LogsFolder = "/var/log/q/photos";
  t.LogFile.OnlyLastSync = true;
  t.LogFile.DynamicLogFilePath = "/var/log/q/photos/x.log";
  t.LogFile.SizeLimitation = false;
  t.LogFile.LogFileSize = 4321;
  t.ThreadNumber = 7;
  t.SourceNameConversion = ncLowercase;
  t.SourceNameRule = "src rule";
  t.TargetNameConversion = ncChangeExt;
  t.TargetNameRule = "txt=doc;htm=html";
  t.RenameInterval = 90;
  t.TimeAccuracy = 3;
  t.RenameRules = {"a=b", "", "c=d"};
  t.UseRecycleBin = false;
  t.CopyPermission = true;
  t.Verification = true;
  t.ConflictOption = coOverwriteOlder;
  t.SpeedOpt = 4;
  t.RealTimeDelay = 1500;
  t.UseServer = true;
  t.IndividualFiles.SourceFiles = {root + "/a/one.txt", root + "/a/two.txt"};
  t.IndividualFiles.TargetFiles = {root + "/b/one.txt"};
  // A password holding ';', '=' and a space checks that such characters are written and read back
  // unchanged.
  t.NetworkLogins = {{"alice", "pw;with=odd chars", "//nas/share"}};
  t.ComparisonRule = crFileCRC;
  t.JobsBeforeRun.push_back(Job(jtRunProgram, "/usr/bin/prepare", true, 12));
  t.JobsAfterRun.push_back(Job(jtCloseApp, "gimp;darktable", false, 30));
  t.JobsAfterRun.push_back(Job(jtRunProgram, "/usr/bin/after", true, 1));
  t.JobsBeforeRealtime.push_back(Job(jtRunTask, "Backup;0042", false, 30));
  t.JobsAfterRealtime.push_back(Job(jtRunProgram, "/usr/bin/notify", true, 0));
  t.NotifyCondition = ncOnlySchedule;
  t.NotifyOnSuccess = t.NotifyOnFailure = t.NotifyNotSendNoFileSync = true;
  t.ScheduleOnShutdown = t.ScheduleOnStartup = true;
  // Drops the single schedule item a new task starts with, so the task has only the one item built
  // here.
  t.ScheduleItems.clear();
  // The item is built with the task as its attached task.
  auto item = std::make_unique<TScheduleItem>(&t);
  item->ID = "{11111111-2222-3333-4444-555555555555}";
  item->WeeklyEnabled = item->WeeklyFriday = true;
  item->WeeklyStartTime = EncodeDateTime(2013, 3, 4, 21, 30, 0);
  item->SetEnabled(true);
  t.ScheduleItems.push_back(std::move(item));
  t.LastSync = "2013-03-02 14:05";
  t.LastSyncSummary = {"Copied 3 files", "", "Deleted 1 file"};
  t.LastErrorState = esFilesFailed;
  // A value above the signed 32-bit range checks that the stored CRC is not cut down to 32 bits.
  t.Snapshot().SetLastCRC(3735928559.0);
}

// Jobs are compared by index, so order matters; a size mismatch returns from this helper only, and
// each failure prints the list name and the index.
void ExpectJobsEqual(const TAdditionalJobList& a, const TAdditionalJobList& b, const char* list) {
  ASSERT_EQ(a.size(), b.size()) << list;
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i]->JobType(), b[i]->JobType()) << list << i;
    EXPECT_EQ(a[i]->ExeName, b[i]->ExeName) << list << i;
    EXPECT_EQ(a[i]->Param, b[i]->Param) << list << i;
    EXPECT_EQ(a[i]->WorkingDir, b[i]->WorkingDir) << list << i;
    EXPECT_EQ(a[i]->Wait, b[i]->Wait) << list << i;
    EXPECT_EQ(a[i]->Timeout, b[i]->Timeout) << list << i;
    EXPECT_EQ(a[i]->TimeoutAction, b[i]->TimeoutAction) << list << i;
    EXPECT_EQ(a[i]->Hide, b[i]->Hide) << list << i;
    EXPECT_EQ(a[i]->CustomDesc, b[i]->CustomDesc) << list << i;
    EXPECT_EQ(a[i]->Enabled, b[i]->Enabled) << list << i;
  }
}

// Checks every field FillEveryField sets, plus ScheduleOnLogoff and ScheduleOnInsertion left at
// their defaults; dates are compared through their text form.
void ExpectSameDefinition(TTask& a, TTask& b) {
  EXPECT_EQ(a.Name, b.Name);
  EXPECT_EQ(a.RealtimeEnabled, b.RealtimeEnabled);
  EXPECT_EQ(a.SyncMethod.Value, b.SyncMethod.Value);
  EXPECT_EQ(a.TaskFolder.SourceFolder(), b.TaskFolder.SourceFolder());
  EXPECT_EQ(a.TaskFolder.TargetFolder(), b.TaskFolder.TargetFolder());
  EXPECT_EQ(a.Inclusion.Value(), b.Inclusion.Value());
  EXPECT_EQ(a.Exclusion.Value(), b.Exclusion.Value());
  EXPECT_EQ(a.Exclusion.SystemFile, b.Exclusion.SystemFile);
  EXPECT_EQ(a.Exclusion.HiddenFile, b.Exclusion.HiddenFile);
  EXPECT_EQ(a.Exclusion.ReadOnlyFile, b.Exclusion.ReadOnlyFile);
  EXPECT_EQ(a.Exclusion.EmptyFolder, b.Exclusion.EmptyFolder);
  EXPECT_EQ(a.Exclusion.NoExtFiles, b.Exclusion.NoExtFiles);
  EXPECT_EQ(a.Exclusion.SubFolders, b.Exclusion.SubFolders);
  EXPECT_EQ(a.Exclusion.SmallSize, b.Exclusion.SmallSize);
  EXPECT_EQ(a.Exclusion.GreaterSize, b.Exclusion.GreaterSize);
  EXPECT_EQ(a.Exclusion.BeforeDateEnabled, b.Exclusion.BeforeDateEnabled);
  EXPECT_EQ(DateTimeToText(a.Exclusion.BeforeDate), DateTimeToText(b.Exclusion.BeforeDate));
  EXPECT_EQ(a.Exclusion.AfterDateEnabled, b.Exclusion.AfterDateEnabled);
  EXPECT_EQ(DateTimeToText(a.Exclusion.AfterDate), DateTimeToText(b.Exclusion.AfterDate));
  EXPECT_EQ(a.Exclusion.OlderDays, b.Exclusion.OlderDays);
  EXPECT_EQ(a.LogFile.LogType, b.LogFile.LogType);
  EXPECT_EQ(a.LogFile.LogFilePath, b.LogFile.LogFilePath);
  EXPECT_EQ(a.LogFile.LogsFolder, b.LogFile.LogsFolder);
  EXPECT_EQ(a.LogFile.OnlyLastSync, b.LogFile.OnlyLastSync);
  EXPECT_EQ(a.LogFile.DynamicLogFilePath, b.LogFile.DynamicLogFilePath);
  EXPECT_EQ(a.LogFile.SizeLimitation, b.LogFile.SizeLimitation);
  EXPECT_EQ(a.LogFile.LogFileSize, b.LogFile.LogFileSize);
  EXPECT_EQ(a.ThreadNumber, b.ThreadNumber);
  EXPECT_EQ(a.SourceNameConversion, b.SourceNameConversion);
  EXPECT_EQ(a.SourceNameRule, b.SourceNameRule);
  EXPECT_EQ(a.TargetNameConversion, b.TargetNameConversion);
  EXPECT_EQ(a.TargetNameRule, b.TargetNameRule);
  EXPECT_EQ(a.RenameInterval, b.RenameInterval);
  EXPECT_EQ(a.TimeAccuracy, b.TimeAccuracy);
  EXPECT_EQ(a.RenameRules, b.RenameRules);
  EXPECT_EQ(a.UseRecycleBin, b.UseRecycleBin);
  EXPECT_EQ(a.CopyPermission, b.CopyPermission);
  EXPECT_EQ(a.Verification, b.Verification);
  EXPECT_EQ(a.ConflictOption, b.ConflictOption);
  EXPECT_EQ(a.SpeedOpt, b.SpeedOpt);
  EXPECT_EQ(a.RealTimeDelay, b.RealTimeDelay);
  EXPECT_EQ(a.UseServer, b.UseServer);
  EXPECT_EQ(a.IndividualFiles.SourceFiles, b.IndividualFiles.SourceFiles);
  EXPECT_EQ(a.IndividualFiles.TargetFiles, b.IndividualFiles.TargetFiles);
  ASSERT_EQ(a.NetworkLogins.size(), b.NetworkLogins.size());
  for (size_t i = 0; i < a.NetworkLogins.size(); ++i) {
    EXPECT_EQ(a.NetworkLogins[i].Netfolder, b.NetworkLogins[i].Netfolder);
    EXPECT_EQ(a.NetworkLogins[i].UserName, b.NetworkLogins[i].UserName);
    EXPECT_EQ(a.NetworkLogins[i].Password, b.NetworkLogins[i].Password);
  }
  EXPECT_EQ(a.ComparisonRule, b.ComparisonRule);
  ExpectJobsEqual(a.JobsBeforeRun, b.JobsBeforeRun, "before run");
  ExpectJobsEqual(a.JobsAfterRun, b.JobsAfterRun, "after run");
  ExpectJobsEqual(a.JobsBeforeRealtime, b.JobsBeforeRealtime, "before real-time");
  ExpectJobsEqual(a.JobsAfterRealtime, b.JobsAfterRealtime, "after real-time");
  EXPECT_EQ(a.NotifyCondition, b.NotifyCondition);
  EXPECT_EQ(a.NotifyOnSuccess, b.NotifyOnSuccess);
  EXPECT_EQ(a.NotifyOnFailure, b.NotifyOnFailure);
  EXPECT_EQ(a.NotifyNotSendNoFileSync, b.NotifyNotSendNoFileSync);
  EXPECT_EQ(a.ScheduleOnShutdown, b.ScheduleOnShutdown);
  EXPECT_EQ(a.ScheduleOnLogoff, b.ScheduleOnLogoff);
  EXPECT_EQ(a.ScheduleOnStartup, b.ScheduleOnStartup);
  EXPECT_EQ(a.ScheduleOnInsertion, b.ScheduleOnInsertion);
  ASSERT_EQ(a.ScheduleItems.size(), b.ScheduleItems.size());
  for (size_t i = 0; i < a.ScheduleItems.size(); ++i) {
    const TScheduleItem& x = *a.ScheduleItems[i];
    const TScheduleItem& y = *b.ScheduleItems[i];
    EXPECT_EQ(x.ID, y.ID);
    EXPECT_EQ(x.WeeklyEnabled, y.WeeklyEnabled);
    EXPECT_EQ(x.WeeklyFriday, y.WeeklyFriday);
    EXPECT_EQ(DateTimeToText(x.WeeklyStartTime), DateTimeToText(y.WeeklyStartTime));
    EXPECT_EQ(x.Enabled(), y.Enabled());
  }
  EXPECT_EQ(a.LastSync, b.LastSync);
  EXPECT_EQ(a.LastSyncSummary, b.LastSyncSummary);
  EXPECT_EQ(a.LastErrorState, b.LastErrorState);
  EXPECT_EQ(a.Snapshot().LastCRC(), b.Snapshot().LastCRC());
}

class TaskTest : public TaskTestConfig {};

}  // namespace

// Leading spaces and '+' are accepted, parsing stops at the first non-digit, text with no digits
// gives 0, short results are padded to four digits, longer ones are kept, and an overflow stops at
// 2147483647. The path-like input gives "0000".
TEST(TaskId, NormalisedToAtLeastFourDigits) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"7", "0007"},       {"12", "0012"}, {"12345", "12345"}, {"abc", "0000"},
               {"  42x", "0042"},   {"", "0000"},   {"0012", "0012"},   {"+9", "0009"},
               {"../../etc", "0000"}, {"99999999999999", "2147483647"}};
  for (const auto& c : cases) {
    TTask t;
    t.SetID(c.in);
    EXPECT_EQ(t.ID(), c.out) << c.in;
  }
}

// These construction defaults differ from the defaults Load uses for missing keys (see
// MissingKeysTakeTheReadDefaults): for example, bi-synchronize against update target, and a
// RenameInterval of 0 against 60.
TEST(TaskConstruction, DefaultsOfANewTask) {
  TTask t;
  EXPECT_EQ(t.SyncMethod.Value, SMV_BI_SYNCHRONIZE);
  EXPECT_EQ(t.ConflictOption, coAuto);
  EXPECT_EQ(t.ThreadNumber, 2);
  EXPECT_EQ(t.RealTimeDelay, 500);
  EXPECT_TRUE(t.UseRecycleBin);
  EXPECT_TRUE(t.IsNewTask);
  EXPECT_TRUE(t.LogFile.SizeLimitation);
  EXPECT_EQ(t.LogFile.LogFileSize, 1000);
  EXPECT_EQ(t.NextRun, "---");
  EXPECT_EQ(t.RenameInterval, 0);
  EXPECT_TRUE(t.Exclusion.HiddenFile);
  EXPECT_FALSE(t.Exclusion.Value().empty());  // the default patterns
  ASSERT_EQ(t.ScheduleItems.size(), 1u);
  EXPECT_EQ(t.ScheduleItems[0]->AttachedTask, &t);
  EXPECT_EQ(t.FileQueue().Count(), 0u);
  EXPECT_EQ(t.Notifier.Count(), 0u);
}

TEST_F(TaskTest, SaveThenLoadReproducesEveryStoredField) {
  TTask saved;
  saved.SetID("12");
  FillEveryField(saved, FDir.Path());
  ASSERT_TRUE(saved.Save()) << saved.SaveError();
  EXPECT_FALSE(saved.IsNewTask);
  EXPECT_EQ(saved.TaskFolder.FolderIndex(), 2);  // clamped to the last pair
  // The task file and the schedule file are both written with owner-only permissions.
  EXPECT_EQ(FileMode(TaskFile("0012")), 0600);
  EXPECT_EQ(FileMode(Config()->ScheduleFolder() + "0012"), 0600);

  TTask loaded;
  loaded.SetID("0012");
  ASSERT_TRUE(loaded.Load()) << loaded.LoadError();
  EXPECT_FALSE(loaded.IsNewTask);
  ExpectSameDefinition(saved, loaded);
  // Load shows the stored last outcome as the current ErrorState.
  EXPECT_EQ(loaded.ErrorState, esFilesFailed);  // the last outcome shows again

  // "txt=doc;htm=html" is split at ';' and '=' into one flat list of from/to pairs.
  EXPECT_EQ(loaded.TargetExtensionPairs(), (std::vector<std::string>{"txt", "doc", "htm", "html"}));

  // Saving over an existing file keeps every value too.
  ASSERT_TRUE(loaded.Save());
  TTask again;
  again.SetID("12");
  ASSERT_TRUE(again.Load());
  ExpectSameDefinition(saved, again);
}

// Only the low 32 bits are stored and read back as a signed value: 2^31 comes back as -2^31,
// 2^32+5 as 5, and -1 unchanged.
TEST_F(TaskTest, SizesAreStoredAs32BitValues) {
  struct Case {
    int64_t stored, readBack;
  } cases[] = {{2147483647, 2147483647}, {2147483648LL, -2147483648LL},
               {4294967296LL + 5, 5}, {-1, -1}};
  for (const auto& c : cases) {
    TTask t;
    t.SetID("1");
    t.Name = "sizes";
    t.Exclusion.SmallSize = c.stored;
    t.Exclusion.GreaterSize = c.stored;
    t.LogFile.LogFileSize = c.stored;
    ASSERT_TRUE(t.Save());
    TTask r;
    r.SetID("1");
    ASSERT_TRUE(r.Load());
    EXPECT_EQ(r.Exclusion.SmallSize, c.readBack) << c.stored;
    EXPECT_EQ(r.Exclusion.GreaterSize, c.readBack) << c.stored;
    EXPECT_EQ(r.LogFile.LogFileSize, c.readBack) << c.stored;
  }
}

// The file has only a Name key, so every other value comes from Load's defaults, not from the
// constructor's.
TEST_F(TaskTest, MissingKeysTakeTheReadDefaults) {
  WriteTask("0003", "Name=Minimal\n");
  TTask t;
  t.SetID("3");
  ASSERT_TRUE(t.Load()) << t.LoadError();
  EXPECT_EQ(t.SyncMethod.Value, SMV_UPDATE_TARGET);
  EXPECT_EQ(t.ConflictOption, coSkip);
  EXPECT_EQ(t.RealTimeDelay, 0);
  EXPECT_FALSE(t.LogFile.SizeLimitation);
  EXPECT_EQ(t.LogFile.LogFileSize, 1000);
  EXPECT_EQ(t.LogFile.LogType, ltSingleLog);
  // Both log paths are built from the task name under the default log folder.
  EXPECT_EQ(t.LogFile.LogFilePath, Config()->DefaultLogFolder() + "Minimal.log");
  EXPECT_EQ(t.LogFile.LogsFolder, Config()->DefaultLogFolder() + "Minimal");
  EXPECT_EQ(t.Exclusion.OlderDays, 300);
  EXPECT_TRUE(t.Exclusion.HiddenFile);
  EXPECT_FALSE(t.Exclusion.SystemFile);
  EXPECT_TRUE(t.Exclusion.Value().empty());
  EXPECT_EQ(t.RenameInterval, 60);
  EXPECT_EQ(t.ThreadNumber, 2);
  EXPECT_TRUE(t.UseRecycleBin);
  EXPECT_EQ(t.TaskFolder.FolderCount(), 0);
  EXPECT_EQ(t.ScheduleItems.size(), 1u);  // no schedule file: one new item
  EXPECT_EQ(t.ErrorState, esNone);
}

// Every case must fail, clear the Name set beforehand, leave a load error and change nothing else.
// The "missing file" case only works because it runs first, before any case has written the file;
// the later cases overwrite it. "other section" fails because the keys are not under [0005].
TEST_F(TaskTest, TasksWithoutANameDoNotLoad) {
  struct Case {
    const char* name;
    const char* content;  // nullptr: no file
  } cases[] = {
      {"missing file", nullptr},
      {"empty name", "[0005]\nName=\nSyncMethod=2\n"},
      {"blank name", "[0005]\nName=   \n"},
      {"other section", "[0006]\nName=Someone else\n"},
      {"truncated before the name", "[0005]\nSyncMeth"},
  };
  for (const auto& c : cases) {
    if (c.content) WriteTextFile(TaskFile("0005"), c.content);
    TTask t;
    t.SetID("5");
    t.Name = "before";
    EXPECT_FALSE(t.Load()) << c.name;
    EXPECT_EQ(t.Name, "") << c.name;
    EXPECT_FALSE(t.LoadError().empty()) << c.name;
    EXPECT_EQ(t.SyncMethod.Value, SMV_BI_SYNCHRONIZE) << c.name;  // nothing else changed
  }
}

// Builds 10000 numbered logins, each with only a path and a name, to check that a long login list
// loads in full.
TEST_F(TaskTest, BadInputGivesDefaultsOrAClearRefusal) {
  std::string manyLogins;
  for (int i = 0; i < 10000; ++i)
    manyLogins += "NetworkLoginPath" + std::to_string(i) + "=//srv/s" + std::to_string(i) +
                  "\nNetworkLoginName" + std::to_string(i) + "=u\n";
  struct Case {
    const char* name;
    std::string keys;
    int syncMethod;
    int threads;
    size_t jobs;     // all four lists together
    size_t logins;
  } cases[] = {
      // A method no task can have plans nothing (SMV_NONE); it never runs as update.
      {"wrong types", "Name=x\nSyncMethod=abc\nThreadNumber=many\nConflictOption=1.5\n", 5, 2, 0, 0},
      {"out of range", "Name=x\nSyncMethod=77\nConflictOption=-1\nComparisonRule=9\n", 5, 2, 0, 0},
      {"duplicate sections", "Name=x\nSyncMethod=2\n[0009]\nName=y\nSyncMethod=1\n", 2, 2, 0, 0},
      {"truncated", "Name=x\nThreadNumber=4\nJobCategory0=0\nJobType0=0\nJobExeN", 0, 4, 1, 0},
      {"job category 7", "Name=x\nJobCategory0=7\nJobType0=0\nJobCategory1=1\nJobType1=1\n", 0, 2, 1, 0},
      {"job type 9", "Name=x\nJobCategory0=0\nJobType0=9\nJobCategory1=0\nJobType1=2\n", 0, 2, 1, 0},
      {"10000 logins", "Name=x\n" + manyLogins, 0, 2, 0, 10000},
  };
  // Every case must load: bad values fall back to defaults instead of refusing the file. With
  // duplicate sections the earlier SyncMethod, 2, is the one read. A file cut short keeps the keys
  // before the cut, including a job whose ExeName key is cut. A job with category 7 or type 9 is
  // dropped while the other job in that file is kept.
  for (const auto& c : cases) {
    WriteTask("0009", c.keys);
    TTask t;
    t.SetID("9");
    ASSERT_TRUE(t.Load()) << c.name << ": " << t.LoadError();
    EXPECT_EQ(t.SyncMethod.Value, c.syncMethod) << c.name;
    EXPECT_EQ(t.ThreadNumber, c.threads) << c.name;
    // Only the upper bounds are checked: an out-of-range ConflictOption or ComparisonRule must not
    // load above the last valid value.
    EXPECT_LE(static_cast<int>(t.ConflictOption), static_cast<int>(coAuto)) << c.name;
    EXPECT_LE(static_cast<int>(t.ComparisonRule), static_cast<int>(crFileCRC)) << c.name;
    EXPECT_EQ(t.JobsBeforeRun.size() + t.JobsAfterRun.size() + t.JobsBeforeRealtime.size() +
                  t.JobsAfterRealtime.size(),
              c.jobs)
        << c.name;
    EXPECT_EQ(t.NetworkLogins.size(), c.logins) << c.name;
  }
}

// The shorter list is padded with "" up to the number of pairs, and an index past the pairs gives
// "".
TEST_F(TaskTest, UnevenFolderListsKeepEveryFolder) {
  WriteTask("0010", "Name=x\nSourceFolder0=/a\nSourceFolder1=/b\nTargetFolder0=/c\n");
  TTask t;
  t.SetID("10");
  ASSERT_TRUE(t.Load());
  EXPECT_EQ(t.TaskFolder.FolderCount(), 2);
  EXPECT_EQ(t.TaskFolder.TargetFolder(), (std::vector<std::string>{"/c", ""}));
  EXPECT_EQ(t.TaskFolder.GetRealSourceFolder(1), "/b");
  EXPECT_EQ(t.TaskFolder.GetRealTargetFolder(5), "");  // outside the pairs
}

// Login type 2 with the old unnumbered keys becomes numbered login 0, bound to the remote source
// folder. Load itself rewrites the file without the old keys and keeps it owner-only.
TEST_F(TaskTest, LegacySingleLoginBecomesANumberedLogin) {
  WriteTask("0020",
            "Name=Legacy\nSourceFolder0=/local/a\nSourceFolder1=//nas/share/dir\n"
            "TargetFolder0=/local/b\nTargetFolder1=/local/c\n"
            "NetworkLoginType=2\nNetworkLoginName=bob\nNetworkLoginPasswd=hunter2\n");
  TTask t;
  t.SetID("20");
  ASSERT_TRUE(t.Load()) << t.LoadError();
  ASSERT_EQ(t.NetworkLogins.size(), 1u);
  EXPECT_EQ(t.NetworkLogins[0].Netfolder, "//nas/share/dir");  // the folder text as written
  EXPECT_EQ(t.NetworkLogins[0].UserName, "bob");
  EXPECT_EQ(t.NetworkLogins[0].Password, "hunter2");
  const TIniFileEx ini(TaskFile("0020"));
  EXPECT_FALSE(ini.ValueExists("0020", "NetworkLoginType"));
  EXPECT_FALSE(ini.ValueExists("0020", "NetworkLoginName"));
  EXPECT_FALSE(ini.ValueExists("0020", "NetworkLoginPasswd"));
  EXPECT_EQ(ini.ReadString("0020", "NetworkLoginPasswd0", ""), "hunter2");  // not lost
  EXPECT_EQ(FileMode(TaskFile("0020")), 0600);

  TTask again;  // a reload finds the login once
  again.SetID("20");
  ASSERT_TRUE(again.Load());
  EXPECT_EQ(again.NetworkLogins.size(), 1u);
  // A second Load on the same object replaces the login list instead of adding to it.
  ASSERT_TRUE(again.Load());  // loading the same object twice does not duplicate it
  EXPECT_EQ(again.NetworkLogins.size(), 1u);

  // Any other login type only removes the old keys.
  WriteTask("0021", "Name=Legacy\nNetworkLoginType=1\nNetworkLoginName=bob\nNetworkLoginPasswd=x\n");
  TTask other;
  other.SetID("21");
  ASSERT_TRUE(other.Load());
  EXPECT_TRUE(other.NetworkLogins.empty());
  // The file is left with no "NetworkLogin" text at all.
  EXPECT_EQ(ReadTextFile(TaskFile("0021")).find("NetworkLogin"), std::string::npos);
}

// Save keeps a login only when a folder lies under its share, and the match ignores case:
// "//NAS/photos" covers "//nas/photos/2020". The stale login is dropped, and numbering closes up,
// so alice is saved as 0 and there is no 1.
TEST_F(TaskTest, SaveKeepsOnlyLoginsAFolderStillUses) {
  TTask t;
  t.SetID("30");
  t.Name = "Shares";
  t.TaskFolder.SourceFolder() = {"//nas/photos/2020"};
  t.TaskFolder.TargetFolder() = {FDir / "t"};
  t.NetworkLogins = {{"old", "x", "//gone/share"}, {"alice", "s3", "//NAS/photos"}};
  ASSERT_TRUE(t.Save());
  TTask r;
  r.SetID("30");
  ASSERT_TRUE(r.Load());
  ASSERT_EQ(r.NetworkLogins.size(), 1u);
  EXPECT_EQ(r.NetworkLogins[0].UserName, "alice");
  const TIniFileEx ini(TaskFile("0030"));
  EXPECT_EQ(ini.ReadString("0030", "NetworkLoginName0", ""), "alice");
  EXPECT_FALSE(ini.ValueExists("0030", "NetworkLoginName1"));
  ASSERT_NE(r.FindLogin("//nas/photos/2020/march"), nullptr);
  EXPECT_EQ(r.FindLogin("//nas/photos/2020/march")->UserName, "alice");
  EXPECT_EQ(r.FindLogin("//other/share/x"), nullptr);
}

// SaveLastSync writes the activity file to the default log folder with all 25 summary lines, while
// LoadLastSync reads back only the first 20.
TEST_F(TaskTest, ActivityFileKeepsTheLastOutcome) {
  TTask t;
  t.SetID("40");
  t.Name = "Activity";
  for (int i = 0; i < 25; ++i) t.LastSyncSummary.push_back("line " + std::to_string(i));
  t.LastSync = "2013-03-02 14:05";
  t.LastErrorState = esFilesFailed;
  t.ErrorState = esNoError;  // only LastErrorState is stored
  ASSERT_TRUE(t.SaveLastSync());
  const TIniFileEx ini(Config()->DefaultLogFolder() + "0040.activity");
  EXPECT_TRUE(ini.ValueExists("0040", "LastSyncSummary24"));  // written in full

  TTask r;
  r.SetID("40");
  r.LoadLastSync();
  EXPECT_EQ(r.LastSync, "2013-03-02 14:05");
  ASSERT_EQ(r.LastSyncSummary.size(), 20u);  // read back as its first 20 lines
  EXPECT_EQ(r.LastSyncSummary[19], "line 19");
  // LoadLastSync sets both ErrorState and LastErrorState from the one stored value.
  EXPECT_EQ(r.ErrorState, esFilesFailed);
  EXPECT_EQ(r.LastErrorState, esFilesFailed);

  // An out-of-range error state falls back to esNone, and a CRC that is not a number falls back to
  // 0.
  WriteTextFile(Config()->DefaultLogFolder() + "0041.activity", "[0041]\nErrorState=99\nSnapshotCRC=x\n");
  TTask bad;
  bad.SetID("41");
  bad.LoadLastSync();
  EXPECT_EQ(bad.ErrorState, esNone);
  EXPECT_EQ(bad.Snapshot().LastCRC(), 0);
}

// Each entry takes four lines: the source, the last name, then two numeric lines. Nine lines make
// two entries and the leftover "/s/c" is ignored; CRLF line ends are accepted.
TEST_F(TaskTest, RenameHistoryIsReadWithTheTask) {
  WriteTask("0050", "Name=Renames\n");
  const std::string rename = Config()->RenameHistoryFolder() + "0050.rename";
  WriteTextFile(rename, "/s/a.txt\r\n/t/a_1.txt\r\n1\r\n41335.5\r\n/s/b.txt\r\n/t/b_3.txt\r\n3\r\n41336\r\n/s/c\r\n");
  TTask t;
  t.SetID("50");
  ASSERT_TRUE(t.Load()) << t.LoadError();
  EXPECT_EQ(t.RenameHistory().Count(), 2u);  // 9 lines: two entries
  ASSERT_NE(t.RenameHistory().Find("/s/b.txt"), nullptr);
  EXPECT_EQ(t.RenameHistory().Find("/s/b.txt")->LastName, "/t/b_3.txt");

  // LF line ends work too, but a fourth line that is not numeric fails the whole Load, with an
  // error naming both the file and the bad text.
  WriteTextFile(rename, "/s/a.txt\n/t/a_1.txt\n1\nlast tuesday\n");
  TTask broken;
  broken.SetID("50");
  EXPECT_FALSE(broken.Load());
  EXPECT_NE(broken.LoadError().find("0050.rename"), std::string::npos) << broken.LoadError();
  EXPECT_NE(broken.LoadError().find("last tuesday"), std::string::npos) << broken.LoadError();
}

// The schedule file holds one section per item plus MiscOpts. Save writes the task's
// RealTimeEnabled into each item's section and writes the item back as enabled.
TEST_F(TaskTest, ScheduleIsReadAndWrittenWithTheTask) {
  WriteTask("0060", "Name=Scheduled\nRealTimeEnabled=1\n");
  WriteTextFile(Config()->ScheduleFolder() + "0060",
                "[{S1}]\nDailyEnabled=1\nDailyStartTime=41337.5\n[MiscOpts]\nOnStartup=1\n");
  TTask t;
  t.SetID("60");
  ASSERT_TRUE(t.Load());
  ASSERT_EQ(t.ScheduleItems.size(), 1u);
  EXPECT_EQ(t.ScheduleItems[0]->ID, "{S1}");
  EXPECT_EQ(t.ScheduleItems[0]->AttachedTask, &t);
  EXPECT_TRUE(t.ScheduleOnStartup);
  EXPECT_FALSE(t.ScheduleOnLogoff);
  ASSERT_TRUE(t.Save());
  const TIniFileEx ini(Config()->ScheduleFolder() + "0060");
  EXPECT_TRUE(ini.ReadBool("{S1}", "RealTimeEnabled", false));
  EXPECT_TRUE(ini.ReadBool("{S1}", "Enabled", false));
  EXPECT_TRUE(ini.ReadBool("MiscOpts", "OnStartup", false));
}

// A section of the shared schedule.ini whose ID is this task's becomes one of its items on load,
// and the shared file is then renamed.
TEST_F(TaskTest, LegacyScheduleIsConvertedOnFirstLoad) {
  WriteTask("0070", "Name=Old schedules\n");
  WriteTextFile(Config()->ConfigFolder() + "schedule.ini",
                "[A]\nID=0070\nWeeklyEnabled=1\nMonday=1\nWeeklyStartTime=41337.25\n");
  TTask t;
  t.SetID("70");
  ASSERT_TRUE(t.Load());
  ASSERT_EQ(t.ScheduleItems.size(), 1u);
  EXPECT_EQ(t.ScheduleItems[0]->ID, "0070");
  EXPECT_TRUE(t.ScheduleItems[0]->WeeklyMonday);
  EXPECT_TRUE(PathExists(Config()->ConfigFolder() + "schedule(Converted).ini"));
  EXPECT_FALSE(PathExists(Config()->ConfigFolder() + "schedule.ini"));
}

// Save creates the task, activity and schedule files, and the other three are written by hand.
// Remove deletes all six, including the database whose name is the task name with ':' taken out,
// and leaves another task's snapshot alone.
TEST_F(TaskTest, RemoveDeletesTheTasksFiles) {
  TTask t;
  t.SetID("80");
  t.Name = "Gone: soon";
  ASSERT_TRUE(t.Save());
  const std::vector<std::string> files = {
      TaskFile("0080"),
      Config()->DefaultLogFolder() + "0080.activity",
      Config()->ScheduleFolder() + "0080",
      Config()->RenameHistoryFolder() + "0080.rename",
      Config()->SnapshotFolder() + "Gone soon.db3",
      Config()->SnapshotFolder() + "0080.snapshot",
  };
  WriteTextFile(files[3], "");
  WriteTextFile(files[4], "");
  WriteTextFile(files[5], "");
  const std::string other = Config()->SnapshotFolder() + "0081.snapshot";
  WriteTextFile(other, "");
  for (const auto& f : files) ASSERT_TRUE(PathExists(f)) << f;
  t.Remove();
  for (const auto& f : files) EXPECT_FALSE(PathExists(f)) << f;
  EXPECT_TRUE(PathExists(other));
}

// Targets are searched before sources, so the first remote target supplies host, protocol, port,
// login and path, and the sftp source is ignored.
TEST_F(TaskTest, ConnectionDataComesFromTheFirstRemoteFolder) {
  TTask t;
  t.TaskFolder.SourceFolder() = {"/local/a", "sftp://ignored.org/x", "/local/c"};
  t.TaskFolder.TargetFolder() = {"/local/b", "ftps://carol@files.example.org:990/backup", "/local/d"};
  TConnInfo& info = t.ConnInfo();
  EXPECT_EQ(info.Hostname, "files.example.org");  // target before source
  EXPECT_EQ(info.Protocol, rpFTPS);
  EXPECT_EQ(info.Port, 990);
  EXPECT_EQ(info.Login, "carol");
  EXPECT_EQ(info.Path, "/backup");
  EXPECT_EQ(&t.ConnInfo(), &info);  // the same object every time

  TTask local;
  local.TaskFolder.SourceFolder() = {"/a"};
  local.TaskFolder.TargetFolder() = {"/b"};
  // With only local folders the connection data stays empty.
  EXPECT_EQ(local.ConnInfo().Hostname, "");
  EXPECT_EQ(local.ConnInfo().Password, "");
}

TEST(TaskStatus, DirIsListingAndFirstRun) {
  TTask t;
  t.SetDirIsListing("/data/photos");
  EXPECT_EQ(t.DirIsListing(), "/data/photos");
  t.Snapshot().SetFileName("/nonexistent/0001.snapshot");
  // With no snapshot file at its path, the task counts as on its first run.
  EXPECT_TRUE(t.IsFirstRun());
}

// The task file is owner-only and its folder is open to others, so only the file's mode stops the
// other user. The child returns 0 when Load fails with an error naming the file, 1 when it loads,
// and 2 when the error lacks the name; a failed load must not rewrite the file.
TEST_F(TaskTest, UnreadableTaskFileIsAClearFailure) {
  WriteTask("0090", "Name=Secret\n");
  chmod(TaskFile("0090").c_str(), 0600);
  OpenForOthers(Config()->TaskGroupFolder());
  TTask t;
  t.SetID("90");
  const std::string before = ReadTextFile(TaskFile("0090"));
  const int rc = RunAsNobody([&] {
    if (t.Load()) return 1;
    return t.LoadError().find("0090.task") != std::string::npos ? 0 : 2;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(ReadTextFile(TaskFile("0090")), before);
}

// The item-side helpers read time accuracy and server use from the task, and give 0 and false when
// there is no task.
TEST(TaskItemLink, ItemsReadTheTasksComparisonSettings) {
  TTask t;
  t.TimeAccuracy = 2;
  t.UseServer = true;
  EXPECT_EQ(ItemTaskTimeAccuracy(&t), 2);
  EXPECT_TRUE(ItemTaskUseServer(&t));
  EXPECT_EQ(ItemTaskTimeAccuracy(nullptr), 0);
  EXPECT_FALSE(ItemTaskUseServer(nullptr));
}
