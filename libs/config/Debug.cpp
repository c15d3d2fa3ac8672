#include "libs/config/Debug.h"

#include <memory>
#include <mutex>

#include "libs/base/DateTime.h"
#include "libs/base/StrUtils.h"
#include "libs/config/Config.h"
#include "libs/utils/FolderDisplay.h"
#include "platform/AtomicFile.h"
#include "platform/OwnFile.h"

namespace {
std::mutex gDebugLock;  // the process-wide debug lock; also guards the instance pointer
std::unique_ptr<TDebug> gDebug;
}  // namespace

TDebug* TDebug::GetInstance() {
  std::lock_guard<std::mutex> lock(gDebugLock);
  if (!gDebug) gDebug.reset(new TDebug());
  return gDebug.get();
}

void TDebug::FreeInstance() {
  std::lock_guard<std::mutex> lock(gDebugLock);
  gDebug.reset();
}

void TDebug::SetDebugFile(const std::string& name) {
  // A name with "/" would reach outside the debug folder.
  const std::string path = name.empty() || name.find('/') != std::string::npos
                               ? std::string()
                               : TConfig::GetInstance()->DebugFolder() + name;
  // Only a regular file switches the trace on: a link there is never written through.
  FDebugMode = !path.empty() && platform::InspectReplacedFile(path).Exists;
  if (!FDebugMode) return;
  FDebugFile = name;
  FPath = path;
  if (FLoaded) return;
  FLoaded = true;
  std::string text;
  if (platform::ReadWholeFile(path, text) != platform::TReadFileResult::Ok) return;
  for (std::string& line : SplitLines(text)) FLines.push_back(std::move(line));
}

void TDebug::Write(const std::string& str) {
  if (FDebugMode) FLines.push_back(FormatDateTime("yyyy-mm-dd hh:nn:ss", Now()) + " " + FolderDisplayText(str));
}

bool TDebug::Save(std::string* error) {
  if (!FDebugMode) return true;
  std::string text;
  for (const std::string& line : FLines) text += line + "\n";
  return platform::ReplaceOwnFile(FPath, text, error, false);
}

void DebugWrite(const std::string& str) {
  std::lock_guard<std::mutex> lock(gDebugLock);
  if (!gDebug) return;  // never switched on in this process
  gDebug->Write(str);
  gDebug->Save();
}
