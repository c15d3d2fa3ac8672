// Copying one file item in its action's direction: the transfer step of a copy thread.
//
// The copy is written under the temporary name beside the destination, verified when
// the task asks for it, and then placed over the destination in one atomic rename, so
// the destination is never missing or half-written (the replaced version survives in a
// conflict copy when the conflict rule asks for one). With a commit group the rename
// waits for the group's single flush (see CommitGroup.h) and the item completes later,
// on the group's completion; without one the copy is flushed and placed at once.
//
// Just before the rename the destination is compared with what the listing saw; a
// destination changed since then is not overwritten (the item fails, the next run sees
// the change).
//
// Threads: any copy thread, for different items at once; the item's State, Percent,
// BytesCopied and ErrorMsg are written here and in the completion callback.
#pragma once

#include <functional>
#include <string>

#include "libs/base/TaskTypes.h"
#include "libs/compare/FileItem.h"
#include "libs/run/FileOp.h"

class TCommitGroup;

// The task's settings and state that a copy reads.
struct TCopyFileContext {
  TConflictOption ConflictOption = coSkip;
  bool Verification = false;
  bool CopyPermission = false;           // owner, group, ACLs, user attributes (LocalFileOps.h)
  int UtcOffsetSeconds = 0;              // the zone offset the listing converted file times with
  std::function<bool()> Breaked;         // the run was stopped
  std::string VerifyErrorText = "Verification failed";  // the language text of "fsVerifyError"
  TCommitGroup* Group = nullptr;         // null: flush and place each file at once
  // Runs when an item handed to the group is placed (or failed) and its State is final;
  // on the thread the group completes on.
  std::function<void(TFileItem&)> OnCommitted;
};

enum TCopyFileResult : unsigned char {
  cfDone,     // the item's State is final
  cfPending,  // the copy waits in the commit group; OnCommitted finishes the item
};

// Suffixes of conflict copies (after the whole name, extension included).
inline constexpr const char* kConflictTargetSuffix = " (Conflict-Target)";
inline constexpr const char* kConflictSourceSuffix = " (Conflict-Source)";

// The synchronised folder (the folder pair's root on that side) that the item's path
// on the target (or source) side lies in: writes there never follow a link below it.
std::string ItemRootFolder(const TFileItem& item, bool target);

// Ends the item as failed with `message`, or as cancelled ("Cancelled by user!") when the
// run was stopped, which is what made the copy fail then. Always cfDone.
TCopyFileResult FailCopy(TFileItem& item, const TCopyFileContext& context, const std::string& message);

// Records the written side's time as the copy carries it (`mtimeNs`, UTC), converted like
// the listing converts times, so that the next run compares exactly this with its listing.
void RecordWrittenTime(TFileItem& item, bool toTarget, int64_t mtimeNs, int utcOffsetSeconds);

// The task's CopyFile: copies the item's origin file to its destination (source to
// target for actions towards the target, else the other way). On cfDone the outcome is
// in State (fsSuccessfully, fsError, fsVerifyError or fsBreaked), ErrorMsg and Percent.
TCopyFileResult CopyFileItem(TFileItem& item, const TCopyFileContext& context, TRemoteClient* client,
                             const TCopyProgressFn& progress);
