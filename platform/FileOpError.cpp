/*
 * Gives a TFileOpError its text: SystemText picks a fixed sentence for each engine reason or the
 * system's message for the errno, and Describe joins operation, path, text and code. SystemError
 * and EngineError build the values, and both make sure a built error always reports Failed().
 */
#include "platform/FileOpError.h"

#include <cerrno>
#include <cstring>

namespace platform {

std::string TFileOpError::SystemText() const {
  // For engine reasons the text ignores Code. Only frSystem falls through to the errno message
  // below.
  switch (Reason) {
    case frCancelled: return "Cancelled";
    case frSourceChanged: return "The source file changed while it was being copied";
    case frDestinationChanged:
      return "The destination file changed since it was listed and was not overwritten";
    case frNotRegularFile: return "Not a regular file";
    case frIsFolder: return "A folder stands where the file must go";
    case frNoTrash: return "No Trash folder can be used for this file";
    case frLinkInPath: return "A symbolic link stands in the path and is not followed";
    case frOutsideRoot: return "The path lies outside its synchronised folder";
    case frSystem: break;
  }
  char buf[256];
  // GNU strerror_r: thread-safe, may return a static string instead of filling buf.
  return strerror_r(Code, buf, sizeof buf);
}

std::string TFileOpError::Describe() const {
  // Example: Operation "rename", Path "/a/b", Code 2 gives: rename "/a/b": followed by the
  // system's text for 2 and (ErrCode=2).
  return Operation + " \"" + Path + "\": " + SystemText() + " (ErrCode=" + std::to_string(Code) + ")";
}

TFileOpError SystemError(int code, std::string operation, std::string path) {
  TFileOpError e;
  // A code of 0 would read as success through Failed(), so it becomes EIO; every value built here
  // is therefore a failure.
  e.Code = code != 0 ? code : EIO;
  e.Operation = std::move(operation);
  e.Path = std::move(path);
  return e;
}

TFileOpError EngineError(TFileOpReason reason, int code, std::string operation, std::string path) {
  // Built through SystemError, so the same rule holds: a code of 0 becomes EIO, and only Reason is
  // added.
  TFileOpError e = SystemError(code, std::move(operation), std::move(path));
  e.Reason = reason;
  return e;
}

}  // namespace platform
