// Client of the controlling program's response service ("ScheduleResponseService").
//
// Wire format (the one place it is written down; the controller speaks the same):
// - Transport: a Unix stream socket named "QMScheduleService_Response" in the runtime
//   folder (platform::RuntimeFolder()). One connection per client, opened on first use.
// - One request frame per call: u32 little-endian length of the rest of the frame, then a
//   u16 little-endian operation number (1-8, the order of TScheduleResponseOp), then the
//   arguments in order: Integer = i32 LE, Boolean = u8 (0/1), DateTime = f64 LE (days since
//   1899-12-30), string = u32 LE byte count + UTF-8 bytes.
// - The server answers every frame with one status byte (0 = done).
//
// Every call is fire-and-forget for the caller: a missing listener, a broken connection
// or a late answer drops the call quietly and the run goes on. Each call is bounded by
// the time-out given at construction; after two calls in a row time out the peer is taken
// as hung and later calls are dropped at once, so a stuck controller costs a run at most
// two time-outs. Thread-safe (calls are serialised).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class TScheduleResponseOp : uint16_t {
  RealtimeDetected = 1,
  RealtimeStarts = 2,
  RealtimeCompletes = 3,
  TaskStateChanged = 4,
  UpdateScheduleInfo = 5,
  MonitorFolderFailed = 6,
  RefreshProgressStr = 7,
  WriteString = 8,
};

enum class TRpcType : uint8_t { Integer, Boolean, DateTime, String };

// Argument types of each operation, in order (index = operation number - 1).
const std::vector<TRpcType>& ScheduleResponseSignature(TScheduleResponseOp op);
const char* ScheduleResponseOpName(TScheduleResponseOp op);

// One argument as it travels; only the member of its type is meaningful.
struct TRpcValue {
  TRpcType Type = TRpcType::Integer;
  int32_t Int = 0;
  bool Bool = false;
  double Date = 0;
  std::string Str;
};

// Builds one request frame (length prefix included).
std::string EncodeScheduleResponseFrame(TScheduleResponseOp op, const std::vector<TRpcValue>& args);
// Decodes the body of a frame (after the length prefix). False when the operation is
// unknown, the arguments do not match its signature, or bytes are left over.
bool DecodeScheduleResponseBody(std::string_view body, TScheduleResponseOp& op,
                                std::vector<TRpcValue>& args);

// Path of the service socket: RuntimeFolder() + "QMScheduleService_Response", or the path in
// QUILLMERE_RESPONSE_SOCKET when that is set (a controller hosting the service for the one
// run it starts, beside a schedule service that holds the usual name).
std::string ScheduleResponseSocketPath();

class TScheduleResponseClient {
 public:
  // `socketPath` empty = ScheduleResponseSocketPath() at the first call.
  explicit TScheduleResponseClient(std::string socketPath = std::string(), int timeoutMs = 300);
  ~TScheduleResponseClient();
  TScheduleResponseClient(const TScheduleResponseClient&) = delete;
  TScheduleResponseClient& operator=(const TScheduleResponseClient&) = delete;

  void RealtimeDetected(int32_t ACount);
  void RealtimeStarts(int32_t AIndex, double ATimeStamp, std::string_view AEventDesc,
                      std::string_view AActionDesc, std::string_view ASourceFile,
                      std::string_view ARealtimeTaskName);
  void RealtimeCompletes(int32_t AIndex, int32_t AROWID, double ATimeStamp,
                         std::string_view AEventDesc, std::string_view AActionDesc,
                         std::string_view ASourceFile, std::string_view ARealtimeTaskName,
                         int32_t AFileItemState, std::string_view AErrorMsg);
  void TaskStateChanged(std::string_view ATaskID, int32_t ATaskStatus, int32_t AMode);
  void UpdateScheduleInfo(std::string_view ATaskID, bool ARealtimeEnabled, double ANextSync,
                          std::string_view ANextSyncStr);
  void MonitorFolderFailed(std::string_view ATaskName, std::string_view APath);
  void RefreshProgressStr(std::string_view ATaskID, std::string_view AProgressStr,
                          int32_t APercent);
  void WriteString(std::string_view AStr);

  // Sends one call; true when the server answered. Used by the operations above.
  bool Call(TScheduleResponseOp op, const std::vector<TRpcValue>& args);

 private:
  bool Connect();
  void Disconnect();

  std::mutex FLock;
  std::string FSocketPath;
  int FTimeoutMs;
  int FSocket = -1;
  int FTimeoutsInARow = 0;
};

}  // namespace platform
