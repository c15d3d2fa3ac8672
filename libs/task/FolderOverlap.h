// Folders of a task that overlap. A run reads and writes whole trees: a target inside
// its source copies the previous copy into itself on every run, a source inside its
// target is seen as content of the target and deleted there, two targets that overlap
// delete each other's files, and a folder paired with itself does nothing while
// reporting success. The configuration check refuses such a task before anything is
// listed, unless the filters keep the inner folder out of the outer one's listing.
//
// Folders are compared as resolved paths (links, "." and ".." resolved), so two texts
// naming one folder count as the same. Remote folders are compared as written.
// Pure apart from resolving paths; any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

struct TOverlapPair {
  std::string Source;  // the real (expanded) folders of a folder pair
  std::string Target;
};

struct TFolderOverlap {
  std::string Outer;  // as the task names them
  std::string Inner;
  bool Same = false;  // one folder named twice (Outer and Inner are the two texts)
  bool OuterIsSource = false;
};

// True when the listing of the folder `outer` (on the source side when `outerIsSource`)
// never enters `inner`, a folder below it: an exclusion holds it or a folder between.
using TKeptOutFn = std::function<bool(const std::string& outer, const std::string& inner, bool outerIsSource)>;

// The first overlap of the task's folders, in pair order, or nothing. Within a pair the
// source and the target must lie apart; across pairs every target must lie apart from
// every other folder. Sources may share a tree in one-way methods (they are only read);
// with `twoWay` they are written too and must lie apart as well. A pair written twice
// (same source, same target) is listed once and compares with nothing.
std::optional<TFolderOverlap> FindFolderOverlap(const std::vector<TOverlapPair>& pairs, bool twoWay,
                                                const TKeptOutFn& keptOut);
