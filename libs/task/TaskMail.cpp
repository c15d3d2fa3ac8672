// The result e-mail of a run. It is sent after the log's closing block and the
// activity record were written (the mail carries the log), so a failure is added to
// both afterwards: a failure that reached no place a user looks would read as success.
#include "libs/base/DateTime.h"
#include "libs/config/Config.h"
#include "libs/config/Debug.h"
#include "libs/run/ResultMail.h"
#include "libs/task/Task.h"

void TTask::SendResultMail() {
  std::vector<std::string> errors;
  try {
    TResultMailFacts facts;
    facts.TaskName = Name;
    facts.LastResult = LastResult();
    facts.Failed = ErrorState != esNoError;
    facts.LogText = LogFile.CollectedText();
    facts.LogPath = LogFile.LogType == ltDynamicLog ? std::string() : LogFile.RealPath(Name);
    facts.When = FormatDateTime("yyyy-mm-dd hh:nn:ss", Now());
    errors = SendResultMailWith(*TConfig::GetInstance(), facts);
  } catch (const std::exception& e) {
    errors.push_back(e.what());
  }
  if (errors.empty()) {
    DebugWrite("Notification e-mail sent");
    return;
  }
  for (const std::string& error : errors) {
    // The text is the one the controlling program has always shown, spelling included.
    const std::string line = "*Notifcation error: " + error;
    AdditionalInfos.push_back(line);
    LastSyncSummary.push_back(line);
    LogFile.AddString("ERROR: " + line);
    DebugWrite(line);
  }
  if (!IsNewTask) SaveLastSync();
}
