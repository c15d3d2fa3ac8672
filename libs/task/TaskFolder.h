// TTaskFolder: the folder pairs of a task as the user wrote them (texts that may hold
// variables and volume labels) and, beside them, the same folders expanded to real
// paths. Owned by its task.
//
// Threads: the lists are edited on the thread that loads or edits the task and read
// by the scan thread during a run; the task rebuilds the expanded lists before a run
// starts, so readers never trigger a rebuild then. Not locked.
#pragma once

#include <string>
#include <vector>

class TTaskFolder {
 public:
  // The written folders; pair i is (SourceFolder()[i], TargetFolder()[i]). Callers edit
  // the lists in place and call UpdateRealFolders after replacing a text.
  std::vector<std::string>& SourceFolder() { return FSourceFolder; }
  std::vector<std::string>& TargetFolder() { return FTargetFolder; }
  const std::vector<std::string>& SourceFolder() const { return FSourceFolder; }
  const std::vector<std::string>& TargetFolder() const { return FTargetFolder; }

  int FolderCount() const { return static_cast<int>(FSourceFolder.size()); }
  int FolderIndex() const { return FFolderIndex; }
  void SetFolderIndex(int index) { FFolderIndex = index; }

  // Empties all four lists; FolderIndex is kept.
  void Clear();
  // Rebuilds both expanded lists from the written ones (variables, then volume labels).
  void UpdateRealFolders();
  // The expanded folder of pair `index`; the lists are rebuilt first when their
  // lengths differ from the written ones. Empty for an index outside the pairs.
  std::string GetRealSourceFolder(int index);
  std::string GetRealTargetFolder(int index);

  // True when `path` lies strictly inside the expanded source or target folder of a pair.
  bool Include(const std::string& path);
  // Appends the counterparts of `path` on the other side of every pair that contains
  // it, in pair order (source side checked before target side within a pair).
  void MapToAnotherSide(const std::string& path, std::vector<std::string>& paths);
  // True when `root` equals (ASCII case ignored) the network root of an expanded
  // source or target folder.
  bool FindLoginPath(const std::string& root);
  // True when a written source or target folder has exactly `name` (ASCII case
  // ignored) before its last colon: the volume label of "Label:/rest".
  bool CheckVolumeName(const std::string& name) const;

 private:
  void EnsureRealFolders();

  std::vector<std::string> FSourceFolder, FTargetFolder;
  std::vector<std::string> FRealSourceFolder, FRealTargetFolder;
  int FFolderIndex = 0;
};
