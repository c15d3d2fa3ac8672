// The outcome of one file-system operation: which operation failed, on which path and
// why. Platform functions return it instead of throwing; the engine turns it into
// the user's text in one place (libs/run/FileOp). Plain value, any thread.
#pragma once

#include <string>

namespace platform {

// Conditions the engine detects itself (no errno describes them).
enum TFileOpReason : unsigned char {
  frSystem,              // Code holds the errno value
  frCancelled,           // the caller's continue check answered false
  frSourceChanged,       // the source file changed or vanished while it was copied
  frDestinationChanged,  // the destination changed since it was listed: not overwritten
  frNotRegularFile,      // a FIFO, socket or device: never opened as a file
  frIsFolder,            // a folder stands where a file must go
  frNoTrash,             // no usable Trash folder for this file system
  frLinkInPath,          // a symbolic link inside a synchronised folder: never followed for a write
  frOutsideRoot,         // the path does not lie inside its synchronised folder
};

struct TFileOpError {
  int Code = 0;  // errno value; 0 means success
  TFileOpReason Reason = frSystem;
  std::string Operation;  // "open", "rename", "copy", ...
  std::string Path;

  bool Failed() const { return Code != 0; }
  // The system's message for Code, or a fixed English text for the engine's own reasons.
  std::string SystemText() const;
  // Operation + " \"" + Path + "\": " + SystemText() + " (ErrCode=" + Code + ")".
  std::string Describe() const;
};

inline TFileOpError NoError() { return {}; }
// Builds an error from errno value `code` (never 0: 0 becomes EIO).
TFileOpError SystemError(int code, std::string operation, std::string path);
TFileOpError EngineError(TFileOpReason reason, int code, std::string operation, std::string path);

}  // namespace platform
