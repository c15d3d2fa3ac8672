/*
 * Keeps each task's folder pairs twice: as written, and as expanded by ExpandVariables with the
 * configuration's predefined and user variables. UpdateRealFolders rebuilds the expanded lists.
 * Every reader except CheckVolumeName first calls EnsureRealFolders, which rebuilds only when an
 * expanded list's length no longer matches its written list. Lookups then test paths with
 * IsSubPath, map them with MapPath, or compare network roots, all against the expanded lists.
 */
#include "libs/task/TaskFolder.h"

#include "libs/base/StrUtils.h"
#include "libs/config/Config.h"
#include "libs/utils/NetworkFolder.h"
#include "libs/utils/PathUtils.h"
#include "libs/utils/Variables.h"

void TTaskFolder::Clear() {
  FSourceFolder.clear();
  FTargetFolder.clear();
  FRealSourceFolder.clear();
  FRealTargetFolder.clear();
}

void TTaskFolder::UpdateRealFolders() {
  TConfig* config = TConfig::GetInstance();
  // One reading of the clock and of the user's variables for the whole rebuild, so
  // every folder of a task names the same %DATE%. Every predefined name is written
  // %NAME% and they are applied first: folders without "%" need no clock at all.
  const auto hasPercent = [](const std::vector<std::string>& folders) {
    for (const auto& f : folders)
      if (f.find('%') != std::string::npos) return true;
    return false;
  };
  const std::vector<std::string> predefined =
      hasPercent(FSourceFolder) || hasPercent(FTargetFolder) ? config->PredefinedVariables()
                                                             : std::vector<std::string>();
  const std::vector<std::string>& user = config->UserVariables;
  std::vector<std::string> source, target;
  source.reserve(FSourceFolder.size());
  target.reserve(FTargetFolder.size());
  for (const auto& f : FSourceFolder) source.push_back(ExpandVariables(f, predefined, user));
  for (const auto& f : FTargetFolder) target.push_back(ExpandVariables(f, predefined, user));
  // Both lists are built aside and swapped in together, so if an expansion throws, the previous
  // expanded lists stay as they were.
  FRealSourceFolder.swap(source);
  FRealTargetFolder.swap(target);
}

void TTaskFolder::EnsureRealFolders() {
  // Only lengths are compared: a text replaced in place with the count unchanged keeps its old
  // expansion until UpdateRealFolders is called.
  if (FRealSourceFolder.size() != FSourceFolder.size() ||
      FRealTargetFolder.size() != FTargetFolder.size())
    UpdateRealFolders();
}

std::string TTaskFolder::GetRealSourceFolder(int index) {
  EnsureRealFolders();
  // A negative or too large index yields an empty string rather than throwing.
  return index >= 0 && static_cast<size_t>(index) < FRealSourceFolder.size()
             ? FRealSourceFolder[index]
             : std::string();
}

std::string TTaskFolder::GetRealTargetFolder(int index) {
  EnsureRealFolders();
  return index >= 0 && static_cast<size_t>(index) < FRealTargetFolder.size()
             ? FRealTargetFolder[index]
             : std::string();
}

bool TTaskFolder::Include(const std::string& path) {
  EnsureRealFolders();
  for (const auto& root : FRealSourceFolder)
    if (IsSubPath(root, path)) return true;
  for (const auto& root : FRealTargetFolder)
    if (IsSubPath(root, path)) return true;
  return false;
}

void TTaskFolder::MapToAnotherSide(const std::string& path, std::vector<std::string>& paths) {
  EnsureRealFolders();
  // Only indices present in both lists form pairs. The else means a pair adds at most one path,
  // even when the path lies under both of its folders.
  const size_t pairs = std::min(FRealSourceFolder.size(), FRealTargetFolder.size());
  for (size_t i = 0; i < pairs; ++i) {
    const std::string& source = FRealSourceFolder[i];
    const std::string& target = FRealTargetFolder[i];
    if (IsSubPath(source, path))
      paths.push_back(MapPath(path, source, target));
    else if (IsSubPath(target, path))
      paths.push_back(MapPath(path, target, source));
  }
}

bool TTaskFolder::FindLoginPath(const std::string& root) {
  EnsureRealFolders();
  for (const auto* list : {&FRealSourceFolder, &FRealTargetFolder})
    for (const auto& folder : *list)
      if (SameText(GetNetworkRoot(folder), root)) return true;
  return false;
}

bool TTaskFolder::CheckVolumeName(const std::string& name) const {
  for (const auto* list : {&FSourceFolder, &FTargetFolder})
    for (const auto& folder : *list) {
      // Uses the written text, not the expansion; with rfind, "A:B:/x" gives the label "A:B".
      const size_t colon = folder.rfind(':');
      const std::string label = colon == std::string::npos ? std::string() : folder.substr(0, colon);
      if (SameText(label, name)) return true;
    }
  return false;
}
