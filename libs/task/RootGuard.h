// The guard against a vanished root. A disk that is not mounted leaves an empty folder
// (its mount point) where the synchronised tree used to be; listed as it is, that looks
// like "everything was deleted here", and a method that propagates deletions would
// empty the other side. So each run records, per root, whether it held anything and
// which file system held it; a later run whose root is now empty, or on another file
// system, while the record says it held something stops before listing.
//
// A root without a record (a first run, a new folder pair) is never stopped. A root
// that is to be emptied on purpose keeps one placeholder file (any name, also a hidden
// one): it is then not empty, and the run propagates the deletion of everything else.
//
// Pure apart from probing folders; any thread.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "libs/base/TaskTypes.h"
#include "libs/compare/FolderListing.h"

class TFileQueue;

// What a root looked like at the end of a run.
struct TRootRecord {
  std::string Folder;      // the real (expanded) folder as the task names it
  bool HadContent = false;
  std::string MountPoint;  // the mount holding it ("" when unknown)
  std::string FsType;
};

enum TRootVanish : unsigned char {
  rvNone,             // go on
  rvEmpty,            // empty now, held something at the last run
  rvOtherFileSystem,  // another file system than at the last run (nothing mounted there)
};

// The root as it is now (a remote or missing folder: no content, no mount).
TRootRecord ProbeRoot(const std::string& folder);
// Whether the root as it is now (`now`) must stop a run, given its record.
TRootVanish CheckRoot(const TRootRecord& last, const TRootRecord& now);

// Which roots a method guards: the side whose emptiness the method carries over to the
// other side as deletions (the source for update and delete, exact copy and two-way;
// the target for two-way as well).
bool GuardsSource(TSyncMethodValue method);
bool GuardsTarget(TSyncMethodValue method);

// The record of `folder` in `records`, or nullptr.
const TRootRecord* FindRootRecord(const std::vector<TRootRecord>& records, const std::string& folder);

// A remote root cannot be probed; what it holds is read from the run's items instead: the
// target folders (without a trailing "/") of the roots that hold an entry on the target
// side, as listed, or with `afterRun` once the run's additions and deletions are done.
std::set<std::string> TargetRootsWithContent(const TFileQueue& queue, bool afterRun);

// Thrown from the target listing when a guarded remote root is found empty; the task has
// recorded the outcome and the report line, and the listing left nothing to plan.
class ERootVanished : public EListError {
 public:
  using EListError::EListError;
};
