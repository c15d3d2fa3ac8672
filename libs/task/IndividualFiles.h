// TIndividualFiles: the two lists of individually chosen files that a task file
// stores (IndividualSourceFile, IndividualTargetFile). Owned by its task.
#pragma once

#include <string>
#include <vector>

struct TIndividualFiles {
  std::vector<std::string> SourceFiles;
  std::vector<std::string> TargetFiles;

  void Clear() {
    SourceFiles.clear();
    TargetFiles.clear();
  }
};
