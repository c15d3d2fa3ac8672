// A pair with a folder on one side and a file on the other, once planning picked the side
// that wins (a conflicting update towards the other side): before anything is copied,
// the losing entry is set aside whole, so the winner can take its name and nothing of the
// loser is lost. Into the Trash when the task uses it, else under the conflict-copy name
// beside it (" (Conflict-Target)" or " (Conflict-Source)"), which is never overwritten.
//
// Runs on the main thread when synchronisation starts, before the copy threads: the
// contents of a winning folder are copied by other items, which must find the way clear.
#pragma once

#include <string>

class TFileItem;

// Sets the losing entry of `item` aside; returns the error text ("" on success, also when
// the entry is already gone).
std::string SetAsideKindConflictLoser(const TFileItem& item, bool useTrash);
