// TDebug: the opt-in debug trace. It is switched on only by a trace file that the user
// created beforehand in the configuration's Debug/ folder: setting DebugFile to a name
// turns the trace on when that file exists (and loads its lines the first time). Every
// DebugWrite appends one time-stamped line and rewrites the file (atomically, so a
// reader never sees half a trace; never through a link, keeping the file's mode). Lines
// show folder texts without passwords (FolderDisplayText).
//
// Lifetime: made on first GetInstance, freed by the main routine with FreeInstance.
// Threads: call DebugWrite from any thread (it takes the process-wide debug lock); the
// member functions themselves are for the main thread or under that lock.
#pragma once

#include <string>
#include <vector>

class TDebug {
 public:
  static TDebug* GetInstance();
  static void FreeInstance();

  const std::string& DebugFile() const { return FDebugFile; }
  // Turns the trace on when Debug/<name> exists, else off.
  void SetDebugFile(const std::string& name);
  bool DebugMode() const { return FDebugMode; }
  // Appends "yyyy-mm-dd hh:nn:ss <str>" when the trace is on.
  void Write(const std::string& str);
  // Writes every line back to the trace file when the trace is on. False with the reason
  // in `error` when the file cannot be written.
  bool Save(std::string* error = nullptr);
  const std::vector<std::string>& Lines() const { return FLines; }

 private:
  TDebug() = default;
  std::string FDebugFile;
  std::string FPath;
  bool FDebugMode = false;
  bool FLoaded = false;
  std::vector<std::string> FLines;
};

// Writes one trace line and saves the trace, under the process-wide debug lock. Does
// nothing when the trace is off; a failed save is ignored (the trace is best effort).
void DebugWrite(const std::string& str);
