// The schedule service's event triggers and its place under systemd: start-up tasks once
// per boot, a device mounted under a task's folder, log-off and shut-down as logind tells
// them, AutoShutdown, the unit that /install writes, the readiness notifications, and the
// service manager's command line.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "tests/support/FakeLogind.h"
#include "tests/support/FixtureTree.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/ServiceFixture.h"
#include "tests/support/SmallFileSystem.h"

namespace {

constexpr int kWait = 30000;

TEST(ServiceTriggersTest, StartupTasksRunOncePerBoot) {
  TServiceFixture F(CORVALE_PATH);
  BuildTree(F.Path("src"), "a.txt=1");
  F.WriteTask("0001", "At start-up", F.Path("src"), F.Path("dst"));
  F.WriteSchedule("0001", TServiceFixture::ScheduleText({}, {"OnStartup=1"}));
  F.WriteTask("0002", "Not at start-up", F.Path("src"), F.Path("dst2"));
  const pid_t first = F.Start();
  ASSERT_TRUE(F.WaitForLines(first, "run ended: completed", 1, kWait)) << F.Journal(first);
  EXPECT_EQ(F.Stop(first), 0);
  EXPECT_EQ(F.CountLines(first, "task 0001 (\"At start-up\") started (start-up)"), 1) << F.Journal(first);
  EXPECT_EQ(F.CountLines(first, "started ("), 1) << F.Journal(first);
  // A restart within the same boot is not the system starting.
  const pid_t second = F.Start();
  ASSERT_TRUE(F.WaitForLines(second, "scheduler started", 1, kWait));
  EXPECT_EQ(F.Stop(second), 0);
  EXPECT_EQ(F.CountLines(second, "started ("), 0) << F.Journal(second);
}

TEST(ServiceTriggersTest, DeviceMountedUnderATaskFolderStartsItsRun) {
  TServiceFixture F(CORVALE_PATH);
  std::filesystem::create_directories(F.Path("media/stick"));
  BuildTree(F.Path("home/docs"), "a.txt=1");
  // Backs up to the stick whenever it is inserted; another task's folders are elsewhere.
  F.WriteTask("0003", "To the stick", F.Path("home/docs"), F.Path("media/stick/backup"));
  F.WriteSchedule("0003", TServiceFixture::ScheduleText({}, {"OnInsertion=1"}));
  F.WriteTask("0004", "Elsewhere", F.Path("home/docs"), F.Path("other"));
  F.WriteSchedule("0004", TServiceFixture::ScheduleText({}, {"OnInsertion=1"}));
  const pid_t pid = F.Start();
  ASSERT_TRUE(F.WaitForLines(pid, "scheduler started", 1, kWait));
  {
    TSmallFileSystem stick(F.Path("media/stick"), 4 << 20);
    ASSERT_TRUE(stick.Mounted());
    ASSERT_TRUE(F.WaitForLines(pid, "run ended: completed", 1, kWait)) << F.Journal(pid);
    EXPECT_EQ(ReadTextFile(F.Path("media/stick/backup/a.txt")), "1");
  }
  EXPECT_EQ(F.Stop(pid), 0);
  EXPECT_EQ(F.CountLines(pid, "task 0003 (\"To the stick\") started (device insertion)"), 1) << F.Journal(pid);
  EXPECT_EQ(F.CountLines(pid, "started ("), 1) << F.Journal(pid);
}

TEST(ServiceTriggersTest, InstallWritesAUnitSystemdAcceptsAndUninstallRemovesIt) {
  TServiceFixture F(CORVALE_PATH);
  std::filesystem::create_directories(F.Path("units"));
  const std::string unit = F.Path("units/QMScheduleService.service");
  const std::vector<std::string> env = {"QUILLMERE_UNIT_DIR=" + F.Path("units")};
  // Any letter case, "/" or "-"; /silent shows nothing.
  const pid_t install = F.Start(env, {"-INSTALL", "/Silent"});
  ASSERT_EQ(F.Wait(install, kWait), 0) << F.Journal(install);
  EXPECT_EQ(F.Output(install), "");
  const std::string text = ReadTextFile(unit);
  EXPECT_NE(text.find("Description=Run scheduled tasks and real time sync tasks\n"), std::string::npos) << text;
  EXPECT_NE(text.find("ExecStart=\"" + std::string(CORVALE_PATH) + "\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Type=notify\n"), std::string::npos) << text;
  const TProcessResult verify = RunProcess({"/usr/bin/systemd-analyze", "verify", unit}, {"PATH=/usr/bin:/bin"});
  EXPECT_EQ(verify.ExitCode, 0) << verify.Out << verify.Err;
  EXPECT_EQ(verify.Err.find("QMScheduleService"), std::string::npos) << verify.Err;

  const pid_t uninstall = F.Start(env, {"/uninstall"});
  ASSERT_EQ(F.Wait(uninstall, kWait), 0) << F.Journal(uninstall);
  EXPECT_FALSE(PathExists(unit));
  EXPECT_NE(F.Output(uninstall).find("removed"), std::string::npos) << F.Output(uninstall);

  const pid_t bad = F.Start(env, {"/instal"});
  EXPECT_EQ(F.Wait(bad, kWait), 2);
  EXPECT_NE(F.Journal(bad).find("unknown argument \"/instal\""), std::string::npos);
}

TEST(ServiceTriggersTest, AutoShutdownPowersOffOnlyWhenNoOtherRunIsActiveOrWaiting) {
  TServiceFixture F(CORVALE_PATH);
  BuildTree(F.Path("src"), "a.txt=1");
  const std::string at10 = "DailyStartTime=" + TServiceFixture::TimeOfDay(10, 0);
  F.WriteTask("0001", "Then off", F.Path("src"), F.Path("dst1"));
  F.WriteSchedule("0001", TServiceFixture::ScheduleText({"DailyEnabled=1", at10, "Shutdown=1"}));
  F.WriteTask("0002", "Next in line", F.Path("src"), F.Path("dst2"));
  F.WriteSchedule("0002", TServiceFixture::ScheduleText({"DailyEnabled=1", at10}));
  F.WriteTask("0003", "Off at last", F.Path("src"), F.Path("dst3"));
  F.WriteSchedule("0003", TServiceFixture::ScheduleText({"DailyEnabled=1", "DailyStartTime=" + TServiceFixture::TimeOfDay(10, 1), "Shutdown=1"}));
  // One run at a time: when 0001 ends, 0002 still waits, so the machine stays on; 0003
  // ends with nothing else to do. The dry run keeps this machine up.
  const pid_t pid = F.Start({"QUILLMERE_TEST_CLOCK=2026-03-02 09:59:58*10", "QUILLMERE_MAX_PARALLEL_RUNS=1",
                             "QUILLMERE_POWEROFF_DRY_RUN=1"});
  ASSERT_TRUE(F.WaitForLines(pid, "run ended: completed", 3, kWait)) << F.Journal(pid);
  ASSERT_TRUE(F.WaitForLines(pid, "power-off skipped", 1, kWait)) << F.Journal(pid);
  EXPECT_EQ(F.Stop(pid), 0);
  EXPECT_EQ(F.CountLines(pid, "task 0001 (\"Then off\") asked to power off after its run; other runs are active or waiting"), 1)
      << F.Journal(pid);
  EXPECT_EQ(F.CountLines(pid, "task 0003 (\"Off at last\") asked to power off after its run: asking the login manager"), 1)
      << F.Journal(pid);
  EXPECT_EQ(F.CountLines(pid, "power-off skipped"), 1) << F.Journal(pid);
}

TEST(ServiceTriggersTest, LogoffAndShutdownTasksRunAsTheLoginManagerAnnouncesThem) {
  TFakeLogind logind;
  TServiceFixture F(CORVALE_PATH);
  BuildTree(F.Path("src"), "a.txt=1");
  F.WriteTask("0001", "At log-off", F.Path("src"), F.Path("dst1"));
  F.WriteSchedule("0001", TServiceFixture::ScheduleText({}, {"OnLogoff=1"}));
  F.WriteTask("0002", "At shut-down", F.Path("src"), F.Path("dst2"));
  F.WriteSchedule("0002", TServiceFixture::ScheduleText({}, {"OnShutdown=1"}));
  F.WriteTask("0003", "Never", F.Path("src"), F.Path("dst3"));
  const pid_t pid = F.Start({logind.SystemBusEnv()});
  ASSERT_TRUE(F.WaitForLines(pid, "scheduler started", 1, kWait)) << F.Journal(pid);
  // The service holds a delay lock, so a shut-down waits for it.
  ASSERT_TRUE(logind.WaitFor("inhibit shutdown delay", 1, kWait)) << logind.Lines() << F.Journal(pid);

  // A remote session (no seat) ending is no log-off; a desktop session's is.
  logind.Send("logoff c2");
  logind.Send("logoff c1");
  ASSERT_TRUE(F.WaitForLines(pid, "task 0001 (\"At log-off\") run ended: completed", 1, kWait)) << F.Journal(pid);
  EXPECT_EQ(F.CountLines(pid, "user ann logged off"), 1) << F.Journal(pid);
  EXPECT_EQ(F.CountLines(pid, "logged off"), 1) << F.Journal(pid);

  logind.Send("shutdown");
  ASSERT_TRUE(logind.WaitFor("released", 1, kWait)) << logind.Lines() << F.Journal(pid);
  // The lock went only after the shut-down task's run had ended.
  EXPECT_EQ(F.CountLines(pid, "task 0002 (\"At shut-down\") run ended: completed"), 1) << F.Journal(pid);
  EXPECT_EQ(ReadTextFile(F.Path("dst2/a.txt")), "1");
  EXPECT_EQ(F.CountLines(pid, "shut-down announced: 1 task(s) run first"), 1) << F.Journal(pid);
  // A cancelled shut-down: the service takes its lock again for the next one.
  logind.Send("cancel");
  ASSERT_TRUE(logind.WaitFor("inhibit shutdown delay", 2, kWait)) << logind.Lines();
  EXPECT_EQ(F.Stop(pid), 0);
  EXPECT_EQ(F.CountLines(pid, "started ("), 2) << F.Journal(pid);
}

TEST(ServiceTriggersTest, AutoShutdownAsksTheLoginManagerToPowerOff) {
  TFakeLogind logind;
  TServiceFixture F(CORVALE_PATH);
  BuildTree(F.Path("src"), "a.txt=1");
  F.WriteTask("0001", "Then off", F.Path("src"), F.Path("dst"));
  F.WriteSchedule("0001", TServiceFixture::ScheduleText(
                              {"DailyEnabled=1", "DailyStartTime=" + TServiceFixture::TimeOfDay(10, 0), "Shutdown=1"}));
  const pid_t pid = F.Start({logind.SystemBusEnv(), "QUILLMERE_TEST_CLOCK=2026-03-02 09:59:58"});
  ASSERT_TRUE(logind.WaitFor("poweroff", 1, kWait)) << logind.Lines() << F.Journal(pid);
  EXPECT_EQ(F.Stop(pid), 0);
  EXPECT_EQ(F.CountLines(pid, "run ended: completed"), 1) << F.Journal(pid);
}

// What systemd would receive: a datagram socket named by NOTIFY_SOCKET, and the journal's
// priority prefixes on standard error when JOURNAL_STREAM says it is the journal.
TEST(ServiceTriggersTest, TellsTheServiceManagerWhenReadyAndStoppingAndLogsWithPriorities) {
  TServiceFixture F(CORVALE_PATH);
  const std::string path = F.Path("notify");
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const pid_t pid = F.Start({"NOTIFY_SOCKET=" + path, "JOURNAL_STREAM=8:1234"});
  std::vector<std::string> got;
  auto receive = [&](const std::string& wanted) {
    return TServiceFixture::WaitUntil([&] {
      char buf[1024];
      const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) got.emplace_back(buf, static_cast<size_t>(n));
      return !got.empty() && got.back().find(wanted) != std::string::npos;
    }, kWait);
  };
  ASSERT_TRUE(receive("READY=1")) << F.Journal(pid);
  ASSERT_TRUE(receive("STATUS=scheduling the tasks of ")) << F.Journal(pid);
  kill(pid, SIGTERM);
  ASSERT_TRUE(receive("STOPPING=1")) << F.Journal(pid);
  EXPECT_EQ(F.Wait(pid, kWait), 0);
  close(fd);
  EXPECT_EQ(F.CountLines(pid, "<6>scheduler started"), 1) << F.Journal(pid);
  EXPECT_EQ(F.CountLines(pid, "<5>stopping (SIGTERM)"), 1) << F.Journal(pid);
}

TEST(ServiceTriggersTest, ManagerCommandLineWithoutASystemdManager) {
  TServiceFixture F(CORVALE_PATH);
  // The fixture gives no system bus: no manager answers, even on a machine where one
  // runs, so the start fails with the system's error as exit code, without a window.
  const std::vector<std::string> noBus;
  const pid_t start = F.Start(noBus, {"/start"}, DUNMOOR_PATH);
  const int code = F.Wait(start, kWait);
  EXPECT_GT(code, 0);
  EXPECT_LT(code, 126);
  EXPECT_NE(F.Journal(start).find("dunmoor: Failed to start service: "), std::string::npos) << F.Journal(start);
  // Arguments are compared exactly: anything else is a usage error.
  for (const char* arg : {"/START", "/uninstall"}) {
    const pid_t other = F.Start(noBus, {arg}, DUNMOOR_PATH);
    EXPECT_EQ(F.Wait(other, kWait), 2) << arg;
    EXPECT_NE(F.Journal(other).find("usage: dunmoor"), std::string::npos) << F.Journal(other);
  }
  // "/install" asks for the account in a window, which is no use when no manager could
  // install anything: it says so and ends, and never aborts or waits for a dialog (the
  // fixture gives no display either).
  const pid_t install = F.Start(noBus, {"/install"}, DUNMOOR_PATH);
  const int installCode = F.Wait(install, kWait);
  EXPECT_GT(installCode, 0) << F.Journal(install);
  EXPECT_LT(installCode, 126) << F.Journal(install);
  EXPECT_NE(F.Journal(install).find("dunmoor: Failed to install the service: no systemd manager answers"),
            std::string::npos)
      << F.Journal(install);
  EXPECT_NE(F.Journal(install).find("corvale /install"), std::string::npos) << F.Journal(install);
  // The window without a display to show it on: a plain message, not Qt's abort.
  const pid_t window = F.Start(noBus, {}, DUNMOOR_PATH);
  EXPECT_EQ(F.Wait(window, kWait), 1) << F.Journal(window);
  EXPECT_NE(F.Journal(window).find("dunmoor: no display to show the window on"), std::string::npos)
      << F.Journal(window);
}

}  // namespace
