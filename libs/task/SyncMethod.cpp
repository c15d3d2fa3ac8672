/*
 * Maps each synchronisation method to the language-file key of its description and to the arrow
 * shown between source and target folders; Description looks up that key.
 */
#include "libs/task/SyncMethod.h"

#include "libs/res/Res.h"

const char* TSyncMethod::DescriptionKey(TSyncMethodValue value) {
  switch (value) {
    case SMV_UPDATE_TARGET: return "SMUpdate";
    case SMV_UPDATE_DELETE_TARGET: return "SMUpdateDelete";
    case SMV_EXACT_COPY: return "SMExactCopy";
    case SMV_BI_SYNCHRONIZE: return "SMBiSync";
    case SMV_BI_SYNC_EXPAND: return "SMBiSyncExpand";
    default: return "";
  }
}

std::string TSyncMethod::Arrow() const {
  switch (Value) {
    case SMV_UPDATE_TARGET:
    case SMV_UPDATE_DELETE_TARGET:
    case SMV_EXACT_COPY: return " -> ";
    case SMV_BI_SYNCHRONIZE:
    case SMV_BI_SYNC_EXPAND: return " <-> ";
    default: return " <and> ";
  }
}

std::string TSyncMethod::Description() const {
  const char* key = DescriptionKey(Value);
  // An empty key skips the language-file lookup entirely, so no resource is ever asked for an
  // empty name.
  return *key ? ResString(key) : std::string();
}
