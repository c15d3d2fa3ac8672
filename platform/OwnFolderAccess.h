// Folders the account owns but has made read-only for itself. A run copies a read-only
// folder read-only, as its origin is; a later run must still place, replace and delete
// entries in that copy, as its owner could after a chmod. So a run opens such folders to
// its owner while it writes and gives them their mode back afterwards. A folder of another
// account is never touched (its refusal stays a refusal), nor is anything for an account
// that may write anyway (root).
//
// Any thread; no state.
#pragma once

#include <string>

namespace platform {

// When `folder` is a folder (a link is not followed) owned by the calling account, which
// is not root, and lacks the owner's write permission: adds it. True with the former
// permission bits in *previousMode; false, with nothing changed, otherwise.
bool OpenOwnFolderForWriting(const std::string& folder, unsigned* previousMode);

// Gives `folder` back `previousMode`, unless its mode was changed again meanwhile
// (or the folder is gone).
void RestoreOwnFolderMode(const std::string& folder, unsigned previousMode);

}  // namespace platform
