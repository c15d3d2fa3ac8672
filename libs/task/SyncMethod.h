// TSyncMethod: the task's synchronisation method with its display text and the
// arrow shown between source and target folder. A plain value; any thread may read it.
#pragma once

#include <string>

#include "libs/base/TaskTypes.h"

class TSyncMethod {
 public:
  TSyncMethodValue Value = SMV_BI_SYNCHRONIZE;

  // The language file's text for the method; empty for SMV_NONE or an unknown value.
  std::string Description() const;

  // " -> " for one-way methods, " <-> " for two-way methods, " <and> " otherwise.
  std::string Arrow() const;
  // Language-file key of the description; empty for SMV_NONE or an unknown value.
  static const char* DescriptionKey(TSyncMethodValue value);
};
