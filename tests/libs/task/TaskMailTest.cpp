// When a run sends its result e-mail (the notify condition and who started the run), the
// subject of a failed run, and the real-time job lists with an item's paths.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "libs/base/MainThread.h"
#include "libs/compare/FileItem.h"
#include "libs/task/Task.h"
#include "tests/libs/task/TaskTestConfig.h"
#include "tests/support/SmtpServer.h"

namespace {

// Fixture for the mail tests: each test starts from the base fixture's config folder, makes the
// test thread the main thread, and creates a src folder holding one file plus an empty dst folder.
class TaskMail : public TaskTestConfig {
 protected:
  void SetUp() override {
    TaskTestConfig::SetUp();
    // RunToEnd pumps the main queue from this thread, so calls the run posts to the main thread
    // only run while the test waits in MainThread::WaitAndProcess.
    MainThread::SetCurrentAsMain();
    mkdir((FDir / "src").c_str(), 0755);
    mkdir((FDir / "dst").c_str(), 0755);
    WriteTextFile(FDir / "src/a.txt", "a");
  }
  // Saves task "7" with no log and one pair from the given source to dst; a failed ASSERT returns
  // only from this helper, so the calling loop carries on and the save error is printed.
  void MakeTask(TTask& task, const std::string& source) {
    task.SetID("7");
    task.Name = "Mailer";
    task.LogFile.LogType = ltNoLog;
    task.TaskFolder.SourceFolder().push_back(source);
    task.TaskFolder.TargetFolder().push_back(FDir / "dst/");
    ASSERT_TRUE(task.Save()) << task.SaveError();
  }
  // Points the mail settings at the local test server's port with one recipient; call it before
  // the run so the settings are in place when the run sends its mail.
  void UseServer(const TSmtpServer& server) {
    Config()->EmailServerAddr = "127.0.0.1";
    Config()->EmailServerPort = server.Port();
    Config()->Recipients = "ann@example.org";
    Config()->FromAddr = "qm@example.org";
  }
  // Resets for the given run type, starts the run and pumps the main queue until it ends; the last
  // Reset means Messages() is read only after the run's mail step is over.
  void RunToEnd(TTask& task, TRunningType type) {
    task.Reset(type);
    task.Run();
    while (task.IsRunning()) MainThread::WaitAndProcess(1);
    task.Reset(type);  // waits for the run's last calls
  }
};

}  // namespace

// Each case gets a new server and task, so no message from one case is counted in the next.
// ncOnlySchedule mails for scheduled and command-line starts but not manual ones, ncEnabled mails
// a manual run, ncDisabled mails nothing, and a preview mails nothing even with ncEnabled.
TEST_F(TaskMail, SentAsTheNotifyConditionAndTheRunsStarterSay) {
  struct Case {
    TNotifyCondition condition;
    TRunningMode mode;
    TRunningType type;
    bool sent;
  } cases[] = {
      {ncOnlySchedule, rmManually, rtRun, false},   {ncOnlySchedule, rmScheduled, rtRun, true},
      {ncOnlySchedule, rmCommandLine, rtRun, true}, {ncEnabled, rmManually, rtRun, true},
      {ncDisabled, rmScheduled, rtRun, false},      {ncEnabled, rmScheduled, rtPreview, false},
  };
  for (const Case& c : cases) {
    TSmtpServer server;
    UseServer(server);
    TTask task;
    MakeTask(task, FDir / "src/");
    task.NotifyCondition = c.condition;
    task.RunningMode = c.mode;
    RunToEnd(task, c.type);
    // The streamed values name the failing case when the count is wrong.
    EXPECT_EQ(server.Messages().size(), c.sent ? 1u : 0u) << c.condition << " " << c.mode << " " << c.type;
  }
}

// A missing source folder fails the configuration check, and an enabled notify condition still
// sends exactly one mail for that run.
TEST_F(TaskMail, AFailedRunIsMarkedInTheSubject) {
  TSmtpServer server;
  UseServer(server);
  TTask task;
  MakeTask(task, FDir / "missing/");
  task.NotifyCondition = ncEnabled;
  RunToEnd(task, rtRun);
  const auto mails = server.Messages();
  ASSERT_EQ(mails.size(), 1u);
  // rfind with position 0 only matches at the start, so this checks that the subject begins with
  // "(!) ", the task name, the result text and " at ".
  EXPECT_EQ(mails[0].Subject.rfind("(!) Mailer " + task.LastResult() + " at ", 0), 0u) << mails[0].Subject;
  // The body carries the same line the failed check puts in the task's AdditionalInfos.
  EXPECT_NE(mails[0].Body.find("Source folder not exists: " + FDir / "missing/"), std::string::npos) << mails[0].Body;
}

// No run is started; the two real-time job lists are run directly for one item whose root has a
// source and a target path containing a space.
TEST_F(TaskMail, RealtimeJobsGetTheItemsPaths) {
  TTask task;
  task.SetID("7");
  const std::string script = FDir / "record.sh";
  // The script appends each argument in brackets on a line of its own, so the file shows where one
  // argument ends: a path with spaces must arrive as one argument.
  WriteTextFile(script, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done >> '" + FDir / "args" + "'\n");
  chmod(script.c_str(), 0755);
  for (TAdditionalJobList* list : {&task.JobsBeforeRealtime, &task.JobsAfterRealtime}) {
    list->push_back(CreateAdditionalJob(jtRunProgram));
    list->back()->ExeName = script;
    // "%Source%" and "%TARGET%" are written in different cases and both are replaced, while the
    // "%HOME%" inside the item's own name stays as it is.
    list->back()->Param = list == &task.JobsBeforeRealtime ? "before %Source%" : "after %TARGET%";
    list->back()->Wait = true;
  }
  std::unique_ptr<TFileItem> root(TFileItem::CreateRoot(nullptr, "/data/my photos", "/backup"));
  std::unique_ptr<TFileItem> item(TFileItem::Create(root.get(), "a %HOME% b.jpg"));
  task.ExecuteJobBeforeRealtime(*item);
  task.ExecuteJobAfterRealtime(*item);
  EXPECT_EQ(ReadTextFile(FDir / "args"),
            "[before]\n[/data/my photos/a %HOME% b.jpg]\n[after]\n[/backup/a %HOME% b.jpg]\n");
  // ActualParam still holds the placeholder text after the real-time job ran, so the item's path
  // is put in only for the started process.
  EXPECT_EQ(task.JobsBeforeRealtime[0]->ActualParam, "before %Source%");
}
