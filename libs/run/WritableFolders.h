// The read-only folders a run writes into (see platform/OwnFolderAccess.h): opened to
// their owner before the copy threads start, and given their mode back once the last
// commit group is placed, so a folder mirrored read-only still takes later changes.
// Main thread (Open) and the check thread after every copy thread ended (Restore).
#pragma once

#include <string>
#include <utility>
#include <vector>

class TFileQueue;

class TWritableFolders {
 public:
  // Opens each local folder, at or below its root, that holds an item the plan adds,
  // replaces or deletes on that folder's side.
  void Open(const TFileQueue& queue);
  // Gives every opened folder its former mode back; a second call does nothing.
  void Restore();

 private:
  std::vector<std::pair<std::string, unsigned>> FOpened;  // folder, former mode
};
