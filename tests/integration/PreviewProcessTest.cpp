// The real brindle preview as a process on a real X server, driven by a stand-in controller
// over message endpoints: what it announces, what it accepts, and that it works on when the
// controller goes away.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <cstdio>

#include <chrono>
#include <filesystem>
#include <thread>

#include "libs/base/StrUtils.h"
#include "platform/MessageEndpoint.h"
#include "platform/WindowMessages.h"
#include "tests/support/FakeController.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/RunFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/Xvfb.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

class PreviewProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"home", "run", "tmp", "src", "dst"}) fs::create_directories(FDir / d);
    fs::permissions(FDir / "run", fs::perms::owner_all);
    // Endpoints live in the runtime folder: the test and brindle share this one.
    setenv("XDG_RUNTIME_DIR", (FDir / "run").c_str(), 1);
    WriteTextFile(FDir / "config/Task Groups/0042.task",
                  "[0042]\nID=0042\nName=Preview process\nSyncMethod=1\nSourceFolder0=" + (FDir / "src/") +
                      "\nTargetFolder0=" + (FDir / "dst/") + "\nDaysOlder=0\nUseRecyclebin=0\nLogType=0\n");
    BuildTreeIn("src", "a.txt=alpha;docs/b.txt=beta");
    BuildTreeIn("dst", "stale.txt=old");
  }
  void BuildTreeIn(const std::string& side, const std::string& what) {
    for (const std::string& entry : SplitString(what, ";")) {
      const size_t eq = entry.find('=');
      WriteTextFile(FDir / (side + "/" + entry.substr(0, eq)), entry.substr(eq + 1));
    }
  }
  // Starts brindle /id=0042 with `apphandle` on the display; the result arrives in FResult.
  void Start(uint32_t apphandle) {
    ASSERT_FALSE(FX.Display().empty()) << FX.Error();
    std::vector<std::string> argv = {BRINDLE_PATH, "/id=0042"};
    if (apphandle) argv.push_back("/apphandle=" + std::to_string(apphandle));
    const std::vector<std::string> env = {"HOME=" + (FDir / "home"), "XDG_RUNTIME_DIR=" + (FDir / "run"),
                                          "TMPDIR=" + (FDir / "tmp"), "LANG=C", "DISPLAY=" + FX.Display(),
                                          "QUILLMERE_CONFIG_DIR=" + (FDir / "config"),
                                          "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1",
                                          std::string("LSAN_OPTIONS=suppressions=") + QM_SOURCE_DIR +
                                              "/tests/support/qt-lsan.supp"};
    FThread = std::thread([this, argv, env] { FResult = RunProcess(argv, env, FDir.Path()); });
    ASSERT_TRUE(WaitUntil([&] { return (FPid = FindPid()) > 0 || FThread.joinable() == false; }, 20000));
  }
  // The brindle started here (its command line names this world's runtime folder).
  pid_t FindPid() const {
    for (const auto& e : fs::directory_iterator("/proc")) {
      const std::string name = e.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const std::string env = ReadTextFile(e.path() / "environ");
      if (env.find("XDG_RUNTIME_DIR=" + (FDir / "run") + std::string(1, '\0')) != std::string::npos &&
          ReadTextFile(e.path() / "cmdline").rfind(BRINDLE_PATH, 0) == 0)
        return pid_t(std::stoi(name));
    }
    return 0;
  }
  // Waits for the process to end; one that hangs is killed (the test has failed then).
  void Finish() {
    if (!FThread.joinable()) return;
    if (!WaitUntil([&] { return kill(FPid, 0) != 0 || ReadTextFile("/proc/" + std::to_string(FPid) + "/stat").find(") Z") != std::string::npos; }, 30000)) {
      ADD_FAILURE() << "brindle did not end";
      kill(FPid, SIGKILL);
    }
    FThread.join();
  }
  void TearDown() override {
    Finish();
    if (HasFailure()) std::fprintf(stderr, "brindle said:\n%s\n%s\n", FResult.Out.c_str(), FResult.Err.c_str());
    unsetenv("XDG_RUNTIME_DIR");
  }
  static bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 60000) {
    return TRunFixture::WaitUntil(condition, timeoutMs);
  }
  static std::vector<TEndpointMessage> Of(const TFakeController& c, uint32_t msg) {
    std::vector<TEndpointMessage> out;
    for (const auto& m : c.Messages())
      if (m.Msg == msg) out.push_back(m);
    return out;
  }
  static std::vector<std::string> Events(const TFakeController& c) {
    std::vector<std::string> out;
    for (const auto& m : c.Messages())
      if (m.CopyData) out.push_back(Utf16LEBytesToUtf8(m.Payload));
    return out;
  }

  TempDir FDir;
  TXvfb FX;
  std::thread FThread;
  pid_t FPid = 0;
  TProcessResult FResult;
};

}  // namespace

TEST_F(PreviewProcess, AnnouncesItselfScansRunsAndClosesAtTheControllersWord) {
  TFakeController controller(FDir / "ctl.sock");
  Start(controller.AppHandle());
  ASSERT_TRUE(WaitUntil([&] { return !Of(controller, WM_PREVIEW_CREATED).empty(); }));
  const TEndpointMessage created = Of(controller, WM_PREVIEW_CREATED)[0];
  EXPECT_EQ(created.WParam, 42);
  const TEndpointHandle preview = TEndpointHandle(created.LParam);
  ASSERT_TRUE(EndpointExists(preview));
  ASSERT_TRUE(WaitUntil([&] {
    const auto p = Of(controller, WM_SCAN_PROGRESS);
    return !p.empty() && p.back().LParam == 16;
  }));
  for (const auto& m : Of(controller, WM_SCAN_PROGRESS)) EXPECT_EQ(m.WParam, 42);
  EXPECT_TRUE(Of(controller, WM_PREVIEW_CLOSED).empty());

  // The accepted messages: a view, a reload of the settings, hiding the menus.
  int64_t answer = 0;
  EXPECT_TRUE(SendMessageTimeout(preview, WM_VIEW_TYPE, 2, 0, 20000, &answer));
  EXPECT_EQ(answer, 1);
  EXPECT_TRUE(SendMessageTimeout(preview, WM_RELOAD_SETTINGS, 0, 0, 20000, &answer));
  EXPECT_TRUE(SendMessageTimeout(preview, WM_HIDE_POPUPS, 0, 0, 20000, &answer));

  // Running the plan: run events arrive as copy-data, ending with the completion.
  ASSERT_TRUE(PostMessage(preview, WM_RUN_PREVIEW, 1, 0));
  ASSERT_TRUE(WaitUntil([&] {
    const auto e = Events(controller);
    return !e.empty() && e.back() == "/event=TaskStatusChanged /id=0042 /status=16 /mode=0";
  }));
  EXPECT_EQ(TRunFixture::Describe(FDir / "dst"), "a.txt=alpha\ndocs/\ndocs/b.txt=beta");
  const auto events = Events(controller);
  EXPECT_EQ(std::count(events.begin(), events.end(), "/event=TaskStatusChanged /id=0042 /status=13 /mode=0"), 1);

  ASSERT_TRUE(PostMessage(preview, WM_STOP_OR_CLOSE, 0, 0));
  Finish();
  EXPECT_EQ(FResult.ExitCode, 0) << FResult.Err;
  EXPECT_FALSE(EndpointExists(preview));
}

TEST_F(PreviewProcess, WorksOnWhenTheControllerIsGone) {
  TEndpointHandle preview = 0;
  {
    TFakeController controller(FDir / "ctl.sock");
    Start(controller.AppHandle());
    ASSERT_TRUE(WaitUntil([&] { return !Of(controller, WM_PREVIEW_CREATED).empty(); }));
    preview = TEndpointHandle(Of(controller, WM_PREVIEW_CREATED)[0].LParam);
  }  // the controller's endpoint is gone from here on
  // Nobody reports the end of the scan now: a run asked for during it is dropped, so ask again.
  ASSERT_TRUE(WaitUntil([&] {
    PostMessage(preview, WM_RUN_PREVIEW, 0, 0);
    return TRunFixture::Describe(FDir / "dst") == "a.txt=alpha\ndocs/\ndocs/b.txt=beta";
  }));
  // Queued behind the run's end: the window closes once the run is over.
  ASSERT_TRUE(WaitUntil([&] {
    PostMessage(preview, WM_STOP_OR_CLOSE, 0, 0);
    return !EndpointExists(preview);
  }));
  Finish();
  EXPECT_EQ(FResult.ExitCode, 0) << FResult.Err;
}
