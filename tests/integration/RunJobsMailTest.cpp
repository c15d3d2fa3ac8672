// Headless runs with jobs before and after them and the result e-mail, through the
// real brindle: the jobs' programs run, and the mail reaches a real SMTP server on
// 127.0.0.1 (or fails, and says so in the log and the activity record).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/support/RunFixture.h"
#include "tests/support/SmtpServer.h"

namespace {

constexpr int esNoError = 1;

// Task-file lines of one job: category 0 before the run, 1 after it.
std::vector<std::string> JobLines(int n, int category, const std::string& exe, const std::string& param) {
  const std::string i = std::to_string(n);
  return {"JobCategory" + i + "=" + std::to_string(category), "JobType" + i + "=0", "JobExeName" + i + "=" + exe,
          "JobParam" + i + "=" + param, "JobWait" + i + "=1", "JobTimeout" + i + "=30"};
}

void WriteConfig(TRunFixture& f, const std::string& general) {
  WriteTextFile(f.ConfigDir() + "/config.ini", "[General]\n" + general);
}

}  // namespace

TEST(RunJobsMail, JobsRunBeforeAndAfterTheRun) {
  TRunFixture f(BRINDLE_PATH);
  WriteTextFile(f.Source() + "/a.txt", "a");
  const std::string hook = f.Dir() + "/hook.sh";
  // Records its word and what the target held at that moment.
  WriteTextFile(hook, "#!/bin/sh\necho \"$1 $(ls '" + f.Target() + "' | tr '\\n' ' ')\" >> '" + f.Dir() + "/hooks'\n");
  chmod(hook.c_str(), 0755);
  TRunTaskSettings s;
  for (const auto& lines : {JobLines(0, 0, hook, "before"), JobLines(1, 1, hook, "'after the run'"),
                            JobLines(2, 0, f.Dir() + "/missing-program", "")})
    s.ExtraLines.insert(s.ExtraLines.end(), lines.begin(), lines.end());
  f.WriteTask(s);
  f.Run();
  EXPECT_EQ(ReadTextFile(f.Dir() + "/hooks"), "before \nafter the run a.txt \n");
  EXPECT_EQ(ReadTextFile(f.Target() + "/a.txt"), "a");
  // The job that cannot start is a line of the run's error block; the run itself went on.
  const std::string log = f.LogText();
  EXPECT_NE(log.find("the program could not be started: No such file or directory: " + f.Dir() + "/missing-program"),
            std::string::npos)
      << log;
}

TEST(RunJobsMail, ResultMailCarriesTheLog) {
  TSmtpServer server;
  TRunFixture f(BRINDLE_PATH);
  WriteTextFile(f.Source() + "/a.txt", "a");
  WriteConfig(f, "emailServerAddr=127.0.0.1\nemailServerPort=" + std::to_string(server.Port()) +
                     "\nRecipients=Ann <ann@example.org>\nfromAddr=qm@example.org\nfromName=Quillmere\n");
  TRunTaskSettings s;
  s.Name = "Mailed";
  s.ExtraLines = {"NotifyCondition=1"};  // only for runs not started by hand: this one (mode 2)
  f.WriteTask(s);
  f.Run();
  const auto mails = server.Messages();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].Subject.rfind("Mailed Completed successfully at ", 0), 0u) << mails[0].Subject;
  EXPECT_NE(mails[0].Body.find("a.txt"), std::string::npos) << mails[0].Body;
  EXPECT_NE(mails[0].Body.find("Mailed"), std::string::npos);
  EXPECT_EQ(f.LastErrorState(), esNoError);
  EXPECT_EQ(f.LogText().find("Notifcation error"), std::string::npos);
}

// A mail that fails is reported in the task log and the activity record, and the run's
// outcome stays what it was.
TEST(RunJobsMail, MailFailureReachesTheLogAndTheActivityRecord) {
  TRunFixture f(BRINDLE_PATH);
  WriteTextFile(f.Source() + "/a.txt", "a");
  WriteConfig(f, "emailServerAddr=127.0.0.1\nemailServerPort=" + std::to_string(ClosedLocalPort()) +
                     "\nRecipients=ann@example.org\nemailServerLogin=1\nemailServerUserName=ann\n"
                     "emailServerPassword=Secr3t-Mail\n");
  TRunTaskSettings s;
  s.ExtraLines = {"NotifyCondition=2"};
  f.WriteTask(s);
  const TRunResult r = f.Run();
  EXPECT_EQ(f.LastErrorState(), esNoError);
  EXPECT_EQ(ReadTextFile(f.Target() + "/a.txt"), "a");
  const std::string log = f.LogText();
  EXPECT_NE(log.find("ERROR: *Notifcation error: "), std::string::npos) << log;
  EXPECT_NE(f.ActivityText().find("*Notifcation error: "), std::string::npos) << f.ActivityText();
  for (const std::string& text : {log, f.ActivityText(), r.Out, r.Err})
    EXPECT_EQ(text.find("Secr3t-Mail"), std::string::npos);
}
