#include "controller/RunHost.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "libs/compare/TaskInfo.h"
#include "libs/run/ProgressMetrics.h"
#include "libs/task/RunProgressMessage.h"
#include "libs/task/TaskRunState.h"
#include "platform/Process.h"
#include "platform/Spawn.h"
#include "platform/StopEvent.h"
#include "platform/WindowMessages.h"

namespace {

bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

}  // namespace

TRunHost::TRunHost() = default;

TRunHost::~TRunHost() {
  FServer.Stop();
  if (FPidFd >= 0) ::close(FPidFd);
}

bool TRunHost::Start(const std::string& id, std::string* error) {
  FID = id;
  const std::string runtime = platform::RuntimeFolder();
  if (runtime.empty()) return Fail(error, "no private runtime folder (XDG_RUNTIME_DIR or /tmp) for the run's channels");
  if (FEndpoint.Handle() == 0) return Fail(error, "the run's message endpoint could not be made in " + runtime);
  // A socket of this run's own: a schedule service may hold the usual name, and two
  // controllers may run two tasks at once.
  const std::string socket = runtime + "QMScheduleService_Response." + std::to_string(::getpid());
  auto handler = [this](platform::TScheduleResponseOp op, const std::vector<platform::TRpcValue>& args) {
    OnReport(op, args);
  };
  std::string why;
  if (!FServer.Start(socket, handler, &why)) return Fail(error, "the run's response service could not be hosted: " + why);
  // Set before brindle starts and before any other thread of ours reads the environment.
  ::setenv("QUILLMERE_RESPONSE_SOCKET", socket.c_str(), 1);
  const int e = StartTaskProcess(id, rmCommandLine, static_cast<int32_t>(FEndpoint.Handle()), FPid, {"/stats=1"});
  ::unsetenv("QUILLMERE_RESPONSE_SOCKET");
  if (e != 0) return Fail(error, "brindle could not be started: " + std::string(std::strerror(e)));
  platform::TProcessRef ref(FPid);
  FPidFd = ::dup(ref.Fd());
  return true;
}

void TRunHost::OnReport(platform::TScheduleResponseOp op, const std::vector<platform::TRpcValue>& args) {
  // Runs of other tasks never find this socket; a stray call is dropped all the same.
  if (op != platform::TScheduleResponseOp::TaskStateChanged || args.size() < 2 || args[0].Str != FID) return;
  const int32_t state = args[1].Int;
  if (state < tsNone || state > tsStoppingJob) return;
  {
    std::lock_guard<std::mutex> lock(FLock);
    FPending.push_back(static_cast<TTaskState>(state));
  }
  FWake.Signal();
}

void TRunHost::TakeState(TTaskState state) {
  if (state == tsStarted) FStarted = true;
  if (state == tsCompleted || state == tsBeforeCompleted) FCompleted = true;
  if (state == tsSortFileQueueEnd && !FCopying) {
    FCopying = true;
    FCopyStart = std::chrono::steady_clock::now();
  }
  if (state == tsEndSync) FCopying = false;  // the speed stays as copying left it
  // States without words (the ends of steps, the reset after the run) leave the view as
  // it was.
  if (!StateWords(state).empty()) FView.State = state;
  FStates.push_back(state);
}

void TRunHost::TakeMessages() {
  platform::TEndpointMessage msg;
  while (FEndpoint.Receive(msg, 0)) {
    if (msg.Msg == platform::WM_RUN_PROGRESS) {
      const TRunProgressValues v = UnpackRunProgress(msg.WParam, msg.LParam);
      FView.Percent = v.Percent;
      FView.MilliSecondLeft = v.MilliSecondLeft;
    } else if (msg.Msg == platform::WM_RUN_ITEMS) {
      FView.HaveCounts = true;
      FView.ItemsDone = msg.WParam;
      FView.ItemsTotal = msg.LParam;
    } else if (msg.Msg == platform::WM_RUN_BYTES) {
      FView.HaveCounts = true;
      FView.BytesDone = msg.WParam;
      FView.BytesTotal = msg.LParam;
      if (FCopying) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - FCopyStart).count();
        // Under a second the figure says more about start-up than about speed.
        if (seconds >= 1) FView.BytesPerSecond = static_cast<double>(msg.WParam) / seconds;
      }
    }
    if (msg.Sent) FEndpoint.Reply(msg, 0);
  }
  if (FView.HaveCounts) {
    // Counts also come with state changes, when no progress message follows: the
    // percent is worked out from them the way the run works it out.
    TTaskInfo info;
    info.Succeed = FView.ItemsDone;
    info.FilesNeedToBeSynced = FView.ItemsTotal;
    info.BytesCopied = FView.BytesDone;
    info.BytesToCopy = FView.BytesTotal;
    FView.Percent = ProgressPercent(info);
  }
  std::deque<TTaskState> pending;
  {
    std::lock_guard<std::mutex> lock(FLock);
    pending.swap(FPending);
  }
  for (TTaskState s : pending) TakeState(s);
}

bool TRunHost::Wait(int timeoutMs, int extraFd) {
  if (FEnded) return false;
  std::vector<platform::TWaitItem> items(4);
  items[0].Fd = FEndpoint.Fd();
  items[1].Fd = FWake.Fd();
  items[2].Fd = FPidFd;
  items[3].Fd = extraFd;
  platform::WaitForAny(items, timeoutMs);
  FWake.Clear();
  int code = 0;
  if (platform::WaitForProcess(FPid, 0, code)) {
    FEnded = true;
    FExitCode = code;
    // Its last calls were answered before it ended; its last messages wait in the socket.
  }
  TakeMessages();
  return !FEnded;
}

std::deque<TTaskState> TRunHost::TakeStates() {
  std::deque<TTaskState> out;
  out.swap(FStates);
  return out;
}

void TRunHost::RequestStop() {
  RequestTaskStop(FID);
  platform::SignalStopEvent(FID + "stop");
}
