// quillmere's task commands through the real program on temporary configuration folders:
// new/show/set checked against what the engine's TTask loads, clone and remove, the
// schedule, and the error convention (one line, its exit status, nothing written).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "libs/base/DateTime.h"
#include "libs/task/Task.h"
#include "tests/support/ControllerFixture.h"
#include "tests/support/Unprivileged.h"

namespace fs = std::filesystem;

namespace {

// Every file below the configuration folder with its content: what a refused command
// must leave exactly as it was.
std::map<std::string, std::string> ConfigFiles(const std::string& configDir) {
  std::map<std::string, std::string> files;
  if (!fs::exists(configDir)) return files;
  for (const auto& e : fs::recursive_directory_iterator(configDir))
    if (e.is_regular_file()) files[e.path().string()] = ReadTextFile(e.path().string());
  return files;
}

// One error line: "quillmere: ..." and nothing else.
void ExpectOneErrorLine(const TProcessResult& r) {
  EXPECT_EQ(r.Err.rfind("quillmere: ", 0), 0u) << r.Err;
  EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
  EXPECT_EQ(r.Out, "");
}

using ControllerTasks = TControllerFixture;

}  // namespace

TEST_F(ControllerTasks, NewWritesACompleteTaskThatTheEngineLoads) {
  const std::string src = MakeFolder("photos/src"), dst = MakeFolder("photos/dst");
  const std::string src2 = MakeFolder("photos/src2");
  const TProcessResult r = Quillmere({"new", "Photos", "--source", src, "--target", dst, "--source", src2,
                                      "--target", "sftp://me@127.0.0.1:2222/backup", "--method", "mirror",
                                      "--exclude", "*.bak;*.old", "--include", "*.jpg", "--threads", "6",
                                      "--conflict", "overwrite-older", "--compare", "content", "--verify",
                                      "--no-trash", "--set", "DaysOlder=0"});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  const std::string id = Chomp(r.Out);
  ASSERT_EQ(id.size(), 4u) << r.Out;
  EXPECT_EQ(fs::status(TaskFile(id)).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  const auto task = LoadTask(id);
  ASSERT_TRUE(task);
  EXPECT_EQ(task->Name, "Photos");
  EXPECT_EQ(task->SyncMethod.Value, SMV_EXACT_COPY);
  EXPECT_EQ(task->TaskFolder.SourceFolder(), (std::vector<std::string>{src, src2}));
  EXPECT_EQ(task->TaskFolder.TargetFolder(), (std::vector<std::string>{dst, "sftp://me@127.0.0.1:2222/backup"}));
  EXPECT_EQ(task->Inclusion.Value(), std::vector<std::string>{"*.jpg"});
  ASSERT_EQ(task->Exclusion.Value().size(), 2u);  // the default patterns, then the given ones
  EXPECT_EQ(task->Exclusion.Value()[0], TExclude::DefaultPatterns);
  EXPECT_EQ(task->Exclusion.Value()[1], "*.bak;*.old");
  EXPECT_EQ(task->ThreadNumber, 6);
  EXPECT_EQ(task->ConflictOption, coOverwriteOlder);
  EXPECT_EQ(task->ComparisonRule, crFileCRC);
  EXPECT_TRUE(task->Verification);
  EXPECT_FALSE(task->UseRecycleBin);
  EXPECT_EQ(task->Exclusion.OlderDays, 0);
  // Saved by the task itself: every key is there, down to the last one Save writes.
  const std::string file = ReadTextFile(TaskFile(id));
  for (const char* key : {"ID=", "RealTimeEnabled=", "DaysOlder=", "LogFileSize=", "ComparisonRule=", "NotifyOnNoFile="})
    EXPECT_NE(file.find(key), std::string::npos) << key;
  EXPECT_TRUE(fs::exists(ConfigDir() + "Schedule/" + id));

  // Without --method a new task is two-way, as the engine makes new tasks.
  const std::string second = NewTask("Plain");
  EXPECT_EQ(LoadTask(second)->SyncMethod.Value, SMV_BI_SYNCHRONIZE);
}

TEST_F(ControllerTasks, ShowAndSetRoundTripThroughTheTaskFile) {
  const std::string id = NewTask("Docs", {"--method", "update"});
  const std::string other = MakeFolder("elsewhere");
  // Keys as the task file spells them, in any letter case; values as numbers or words.
  TProcessResult r = Quillmere({"set", "docs", "ThreadNumber=12", "syncmethod=two-way-keep", "ExcludeHidden=0",
                                "Verification=yes", "SmallerSize=0x10", "Exclusion=*.tmp", "Exclusion1=*.log",
                                "TargetFolder0=" + other, "DateBeforeEnabled=1", "DateBefore=2024-02-29 13:45",
                                "ConflictOption=1", "LogType=dynamic", "Name=Documents"});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Out, "");
  auto task = LoadTask(id);
  ASSERT_TRUE(task);
  EXPECT_EQ(task->Name, "Documents");
  EXPECT_EQ(task->ThreadNumber, 12);
  EXPECT_EQ(task->SyncMethod.Value, SMV_BI_SYNC_EXPAND);
  EXPECT_FALSE(task->Exclusion.HiddenFile);
  EXPECT_TRUE(task->Verification);
  EXPECT_EQ(task->Exclusion.SmallSize, 16);
  EXPECT_EQ(task->Exclusion.Value(), (std::vector<std::string>{"*.tmp", "*.log"}));
  EXPECT_EQ(task->TaskFolder.TargetFolder(), std::vector<std::string>{other});
  EXPECT_TRUE(task->Exclusion.BeforeDateEnabled);
  EXPECT_EQ(DateTimeToText(task->Exclusion.BeforeDate), "2024-02-29 13:45:00");
  EXPECT_EQ(task->ConflictOption, coCopyToSource);
  EXPECT_EQ(task->LogFile.LogType, ltDynamicLog);

  // show says the same in words, and every key under "settings" in JSON.
  r = Quillmere({"show", id});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  for (const std::string& words : std::vector<std::string>{"Task " + id + ": Documents", std::string("two-way-keep"), "Folder pair 1:",
                                   " <-> " + other, std::string("Copy threads:"), std::string("12"),
                                   std::string("*.tmp; *.log"), std::string("2024-02-29 13:45:00"),
                                   std::string("Last result:"), std::string("not run yet"), std::string("Next run:")})
    EXPECT_NE(r.Out.find(words), std::string::npos) << words << "\n" << r.Out;
  r = Quillmere({"show", "Documents", "--json"});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  for (const std::string& json : std::vector<std::string>{"\"id\": \"" + id + "\"", std::string("\"ThreadNumber\": 12"),
                                  std::string("\"SyncMethod\": \"two-way-keep\""), std::string("\"ExcludeHidden\": false"),
                                  std::string("\"Exclusion\": [\n      \"*.tmp\",\n      \"*.log\"\n    ]"),
                                  std::string("\"lastRun\": null")})
    EXPECT_NE(r.Out.find(json), std::string::npos) << json << "\n" << r.Out;

  // A list entry removed by its number; an empty key empties the list.
  ASSERT_EQ(Quillmere({"set", id, "Exclusion0=", "Inclusion=*.txt", "Inclusion="}).ExitCode, 0);
  task = LoadTask(id);
  EXPECT_EQ(task->Exclusion.Value(), std::vector<std::string>{"*.log"});
  EXPECT_TRUE(task->Inclusion.Value().empty());
}

TEST_F(ControllerTasks, RefusedValuesChangeNothing) {
  const std::string id = NewTask("Keep");
  const auto before = ConfigFiles(ConfigDir());
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  const std::vector<Case> cases = {
      {{"set", id, "NoSuchKey=1"}, 4, "unknown setting \"NoSuchKey\""},
      {{"set", id, "ThreadNumber=0"}, 4, "ThreadNumber=0: must be from 1 to 64"},
      {{"set", id, "ThreadNumber=two"}, 4, "not a whole number"},
      {{"set", id, "SyncMethod=5"}, 4, "must be one of update, update-delete, mirror, two-way, two-way-keep"},
      {{"set", id, "ExcludeHidden=maybe"}, 4, "not a yes/no value"},
      {{"set", id, "DateAfter=31.12.2024"}, 4, "not a date"},
      {{"set", id, "Exclusion5=*.x"}, 4, "Exclusion has 1 entries"},
      {{"set", id, "SourceFolder1=" + MakeFolder("x")}, 4, "1 target folders"},
      {{"set", id, "SourceFolder=", "TargetFolder="}, 4, "at least one folder pair"},
      {{"set", id, "Name="}, 4, "needs a name"},
      {{"set", id, "ID=12"}, 4, "cannot be changed"},
      {{"set", id, "NetworkLoginPath0=//s/x"}, 4, "cannot be changed with this command"},
      {{"set", id, "ThreadNumber"}, 4, "is not KEY=VALUE"},
      // A good value before a bad one is not written either.
      {{"set", id, "ThreadNumber=9", "Verification=perhaps"}, 4, "Verification=perhaps"},
      {{"set", id, "TargetFolder0=" + (FDir / "missing/dst")}, 5, "missing/dst does not exist"},
      {{"set", id, "TargetFolder0=ftp://me:s3cret@127.0.0.1/dir"}, 4, "ftp://me@127.0.0.1/dir: a password"},
      {{"set", "NoSuchTask", "ThreadNumber=3"}, 3, "no task \"NoSuchTask\""},
      {{"set", id}, 2, "missing arguments"},
      {{"show", "9999"}, 3, "no task \"9999\""},
      {{"show", id, "--bogus"}, 2, "unknown option --bogus"},
      {{"clone", "nope"}, 3, "no task"},
      {{"remove", "nope"}, 3, "no task"},
      {{"schedule", "nope"}, 3, "no task"},
      {{"schedule", id, "--daily", "25:00"}, 4, "must be a number from 0 to 23"},
      {{"schedule", id, "--weekly", "funday", "10:00"}, 4, "not a day of the week"},
      {{"schedule", id, "--monthly", "32", "10:00"}, 4, "from 1 to 31"},
      {{"schedule", id, "--once", "2001-01-01", "10:00"}, 4, "lies in the past"},
      {{"schedule", id, "--every", "0"}, 4, "minutes"},
      {{"schedule", id, "--remove", "3"}, 4, "no schedule items"},
      {{"schedule", id, "--realtime", "sometimes"}, 4, "on or off"},
      {{"schedule", id, "--daily"}, 2, "--daily needs HH:MM"},
      {{"new", "Keep", "--source", MakeFolder("k/s"), "--target", MakeFolder("k/t")}, 4, "already named"},
      {{"new", "Other", "--source", FDir / "nowhere", "--target", MakeFolder("k/t")}, 5, "nowhere does not exist"},
      {{"new", "Other", "--source", MakeFolder("k/s")}, 2, "needs --source DIR and --target"},
      {{"new", "Other", "--source", MakeFolder("k/s"), "--target", MakeFolder("k/t"), "--method", "sideways"}, 4,
       "sideways: must be one of"},
      {{"new", "Other", "--source", MakeFolder("k/s"), "--target", "ftp://u:pw@h/d"}, 4, "ftp://u@h/d: a password"},
      {{"frobnicate"}, 2, "no command \"frobnicate\""},
  };
  for (const Case& c : cases) {
    const TProcessResult r = Quillmere(c.args);
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : "") + " " + (c.args.size() > 2 ? c.args[2] : ""));
    EXPECT_EQ(r.ExitCode, c.status) << r.Err;
    EXPECT_NE(r.Err.find(c.says), std::string::npos) << r.Err;
    ExpectOneErrorLine(r);
    EXPECT_EQ(r.Err.find("s3cret"), std::string::npos);
    EXPECT_EQ(ConfigFiles(ConfigDir()), before);
  }
}

TEST_F(ControllerTasks, CloneCopiesTheDefinitionAndRemoveDeletesEveryFile) {
  const std::string id = NewTask("Music", {"--exclude", "*.m3u"});
  ASSERT_EQ(Quillmere({"schedule", id, "--daily", "07:15"}).ExitCode, 0);
  TProcessResult r = Quillmere({"clone", "music"});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  const std::string copyId = Chomp(r.Out);
  EXPECT_NE(copyId, id);
  auto copy = LoadTask(copyId);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->Name, "Music (copy 1)");
  EXPECT_EQ(copy->Exclusion.Value(), LoadTask(id)->Exclusion.Value());
  EXPECT_EQ(copy->LastSync, "(Not run yet)");
  ASSERT_FALSE(copy->ScheduleItems.empty());
  EXPECT_TRUE(copy->ScheduleItems[0]->DailyEnabled);

  r = Quillmere({"clone", id, "--name", "Music at work"});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  const std::string namedId = Chomp(r.Out);
  EXPECT_EQ(LoadTask(namedId)->Name, "Music at work");
  r = Quillmere({"clone", id, "--name", "music at WORK"});
  EXPECT_EQ(r.ExitCode, 4) << r.Err;

  r = Quillmere({"list"});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  for (const std::string& s : {id, copyId, namedId}) EXPECT_NE(r.Out.find(s), std::string::npos) << r.Out;

  r = Quillmere({"remove", "Music (copy 1)"});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Out, "Removed task " + copyId + " (Music (copy 1))\n");
  EXPECT_FALSE(fs::exists(TaskFile(copyId)));
  EXPECT_FALSE(fs::exists(ConfigDir() + "Schedule/" + copyId));
  EXPECT_FALSE(fs::exists(ConfigDir() + "Logs/" + copyId + ".activity"));
  EXPECT_FALSE(LoadTask(copyId));
  EXPECT_TRUE(LoadTask(id));
  r = Quillmere({"list", "--json"});
  EXPECT_EQ(r.Out.find(copyId), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("\"name\": \"Music\""), std::string::npos) << r.Out;
  EXPECT_EQ(Quillmere({"remove", copyId}).ExitCode, 3);
}

TEST_F(ControllerTasks, ScheduleItemsAreAddedRemovedAndGiveTheNextRun) {
  const std::string id = NewTask("Nightly");
  TProcessResult r = Quillmere({"schedule", id});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_NE(r.Out.find("(no schedule items)"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("Next run: none"), std::string::npos) << r.Out;

  r = Quillmere({"schedule", id, "--once", "2099-01-02", "03:04", "--weekly", "mon-wed,sat", "22:30"});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_NE(r.Out.find("1. once on 2099-01-02 at 03:04"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("2. weekly on Mon, Tue, Wed, Sat at 22:30"), std::string::npos) << r.Out;
  auto task = LoadTask(id);
  ASSERT_EQ(task->ScheduleItems.size(), 2u);  // the new task's empty item made way
  EXPECT_TRUE(task->ScheduleItems[0]->OneTimeEnabled);
  EXPECT_TRUE(task->ScheduleItems[1]->WeeklySaturday);
  EXPECT_FALSE(task->ScheduleItems[1]->WeeklyThursday);

  // With only the one-time item left, the next run is its time exactly.
  r = Quillmere({"schedule", id, "--remove", "2"});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_NE(r.Out.find("Next run: 2099-01-02 03:04"), std::string::npos) << r.Out;
  r = Quillmere({"list"});
  EXPECT_NE(r.Out.find("2099-01-02 03:04"), std::string::npos) << r.Out;

  // An interval item: the next run the engine's GetNextSync gives, to the minute.
  r = Quillmere({"schedule", id, "--remove", "all", "--every", "90", "--realtime", "on", "--json"});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  task = LoadTask(id);
  ASSERT_EQ(task->ScheduleItems.size(), 1u);
  EXPECT_EQ(task->ScheduleItems[0]->MinuteInterval, 90);
  EXPECT_TRUE(task->RealtimeEnabled);
  EXPECT_NE(r.Out.find("\"when\": \"every 90 minutes\""), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("\"realtime\": true"), std::string::npos) << r.Out;
  const std::string next = FormatDateTime("yyyy-mm-dd hh:nn", task->ScheduleItems[0]->GetNextSync(Now()));
  const std::string nextLater = FormatDateTime("yyyy-mm-dd hh:nn", task->ScheduleItems[0]->GetNextSync(Now()) - 1.0 / (24 * 60));
  EXPECT_TRUE(r.Out.find("\"nextRun\": \"" + next + "\"") != std::string::npos ||
              r.Out.find("\"nextRun\": \"" + nextLater + "\"") != std::string::npos)
      << r.Out;

  r = Quillmere({"schedule", id, "--remove", "all", "--realtime", "off"});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_NE(r.Out.find("(no schedule items)"), std::string::npos) << r.Out;
  EXPECT_FALSE(LoadTask(id)->RealtimeEnabled);
}

TEST_F(ControllerTasks, AddressesWithAPasswordAreShownWithoutIt) {
  // Written by other means than quillmere (which refuses to store such an address).
  const std::string src = MakeFolder("p/src");
  WriteTextFile(TaskFile("0042"), "[0042]\nName=Remote\nSyncMethod=0\nSourceFolder0=" + src +
                                      "\nTargetFolder0=ftp://joe:hunter2@127.0.0.1:2121/up\n"
                                      "NetworkLoginPath0=//nas/share\nNetworkLoginName0=joe\nNetworkLoginPasswd0=hunter2\n");
  for (const std::vector<std::string>& args : {std::vector<std::string>{"show", "42"},
                                               std::vector<std::string>{"show", "42", "--json"},
                                               std::vector<std::string>{"list"}, std::vector<std::string>{"list", "--json"}}) {
    const TProcessResult r = Quillmere(args);
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out.find("hunter2"), std::string::npos) << r.Out;
    EXPECT_EQ(r.Err.find("hunter2"), std::string::npos) << r.Err;
    if (args[0] == "show") {
      EXPECT_NE(r.Out.find("ftp://joe@127.0.0.1:2121/up"), std::string::npos) << r.Out;
    }
  }
}

TEST_F(ControllerTasks, AConfigurationFolderOfAnotherUserIsRefusedPlainly) {
  const std::string id = NewTask("Root's");
  const std::string shared = MakeFolder("shared");
  OpenForOthers(shared);
  chmod(shared.c_str(), 0777);
  const std::string config = ConfigDir();
  chmod(config.c_str(), 0755);
  for (const char* sub : {"Task Groups", "Schedule", "Logs"}) chmod((config + sub).c_str(), 0755);
  OpenForOthers(FDir / "config");

  // As another user. Task files are private to their owner (they may hold passwords):
  // they are refused, not taken for missing tasks.
  auto asNobody = [&](const std::vector<std::string>& args, std::string& err) {
    const std::string errFile = shared + "/err.txt";
    const int status = RunAsNobody([&] {
      std::vector<std::string> argv{QuillmerePath(), "--config", FDir / "config"};
      argv.insert(argv.end(), args.begin(), args.end());
      std::vector<std::string> env = Environment();
      env[0] = "HOME=" + shared;
      const TProcessResult r = RunProcess(argv, env, shared);
      WriteTextFile(errFile, r.Err);
      return r.ExitCode;
    });
    err = ReadTextFile(errFile);
    return status;
  };
  std::string err;
  for (const std::vector<std::string>& args : {std::vector<std::string>{"list"}, std::vector<std::string>{"show", id}}) {
    EXPECT_EQ(asNobody(args, err), 6) << err;
    EXPECT_NE(err.find("quillmere: no permission to read the task file " + TaskFile(id)), std::string::npos) << err;
  }

  // Readable task files: reading works; every change is refused.
  chmod(TaskFile(id).c_str(), 0644);
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const std::vector<Case> cases = {
      {{"list"}, 0},
      {{"show", id}, 0},
      {{"new", "Mine", "--source", shared, "--target", shared}, 6},
      {{"set", id, "ThreadNumber=3"}, 6},
      {{"schedule", id, "--daily", "10:00"}, 6},
      {{"clone", id}, 6},
      {{"remove", id}, 6},
  };
  const auto before = ConfigFiles(config);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    EXPECT_EQ(asNobody(c.args, err), c.status) << err;
    if (c.status == 6) {
      EXPECT_NE(err.find("quillmere: no permission to change the configuration folder"), std::string::npos) << err;
      EXPECT_NE(err.find("Permission denied"), std::string::npos) << err;
    }
    EXPECT_EQ(ConfigFiles(config), before);
  }

  // A task folder that may not be read at all is not mistaken for an empty one.
  chmod((config + "Task Groups").c_str(), 0700);
  const int status = RunAsNobody([&] {
    const TProcessResult r = RunProcess({QuillmerePath(), "list"}, Environment(), shared);
    return r.ExitCode;
  });
  EXPECT_EQ(status, 6);
}

TEST_F(ControllerTasks, HelpForEveryCommandAndTheExitStatusTable) {
  TProcessResult r = Quillmere({"--help"});
  ASSERT_EQ(r.ExitCode, 0);
  for (const char* command : {"list", "show", "new", "set", "clone", "remove", "schedule"}) {
    EXPECT_NE(r.Out.find(std::string("  ") + command + " "), std::string::npos) << command;
    const TProcessResult help = Quillmere({command, "--help"});
    EXPECT_EQ(help.ExitCode, 0) << command;
    EXPECT_EQ(help.Out.rfind(std::string("Usage: quillmere ") + command, 0), 0u) << help.Out;
    EXPECT_NE(help.Out.find("--config DIR"), std::string::npos) << help.Out;
  }
  // Each kind of schedule item says when it runs.
  const std::string schedule = Quillmere({"schedule", "--help"}).Out;
  for (const char* when : {"run every day at that time", "run once on that date at that time"})
    EXPECT_NE(schedule.find(when), std::string::npos) << when << "\n" << schedule;
  EXPECT_NE(r.Out.find(" 13  run: the task is already running"), std::string::npos) << r.Out;
  // The manual page lists the same statuses with the same meanings.
  const std::string man = ReadTextFile(std::string(QM_SOURCE_DIR) + "/controller/quillmere.1");
  const std::string table = man.substr(man.find(".SH EXIT STATUS"), man.find(".SH EXAMPLES") - man.find(".SH EXIT STATUS"));
  std::string fromMan;
  for (size_t at = table.find(".TP\n.B "); at != std::string::npos; at = table.find(".TP\n.B ", at + 1)) {
    const size_t codeEnd = table.find('\n', at + 7);
    const size_t meaningEnd = table.find('\n', codeEnd + 1);
    const std::string code = table.substr(at + 7, codeEnd - at - 7);
    fromMan += std::string(code.size() < 2 ? "  " : " ") + code + "  " + table.substr(codeEnd + 1, meaningEnd - codeEnd - 1) + "\n";
  }
  EXPECT_NE(fromMan, "");
  EXPECT_NE(r.Out.find("Exit status:\n" + fromMan), std::string::npos) << fromMan;
  r = Quillmere({});
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_NE(r.Err.find("Commands:"), std::string::npos);
}

TEST_F(ControllerTasks, ConfigOptionChoosesTheFolderAndMakesIt) {
  const std::string other = FDir / "other/config";
  const std::string src = MakeFolder("c/src"), dst = MakeFolder("c/dst");
  TProcessResult r = Quillmere({"--config", other, "new", "Elsewhere", "--source", src, "--target", dst});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  const std::string id = Chomp(r.Out);
  EXPECT_TRUE(fs::exists(other + "/Task Groups/" + id + ".task"));
  EXPECT_FALSE(fs::exists(TaskFile(id)));
  // After the command as well; relative to the working folder.
  fs::create_directories(FDir / "cwd/rel");
  r = Quillmere({"list", "--config", FDir / "other/config"});
  EXPECT_NE(r.Out.find("Elsewhere"), std::string::npos) << r.Out;
  r = Quillmere({"list", "--config=rel"});
  EXPECT_NE(r.Out.find("No tasks in " + (FDir / "cwd/rel/Task Groups/")), std::string::npos) << r.Out;
}

TEST_F(ControllerTasks, BashCompletionOffersCommandsOptionsAndTasks) {
  const std::string id = NewTask("Completed");
  const std::string script = std::string(QM_SOURCE_DIR) + "/controller/quillmere.bash-completion";
  // The completion function as bash runs it: COMP_WORDS from the words typed so far.
  auto complete = [&](std::vector<std::string> words) {
    std::vector<std::string> argv{"/bin/bash", "-c",
                                  "source \"$1\"; shift; prog=$1; shift; COMP_CWORD=$1; shift; "
                                  "COMP_WORDS=(\"$prog\" \"$@\"); _quillmere; printf '%s\\n' \"${COMPREPLY[@]}\"",
                                  "bash", script, QuillmerePath(), std::to_string(words.size())};
    argv.insert(argv.end(), words.begin(), words.end());
    const TProcessResult r = RunProcess(argv, Environment(), FDir / "cwd");
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    return r.Out;
  };
  EXPECT_EQ(complete({"sch"}), "schedule\n");
  EXPECT_EQ(complete({"show", "--j"}), "--json\n");
  EXPECT_EQ(complete({"show", ""}), id + "\n");
  EXPECT_EQ(complete({"new", "X", "--method", "two"}), "two-way\ntwo-way-keep\n");
  EXPECT_NE(complete({"schedule", id, "--"}).find("--weekly\n"), std::string::npos);
}
