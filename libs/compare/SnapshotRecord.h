// What a snapshot line records of a source/target pair (see Snapshot.h for the file).
#pragma once

#include <cstdint>

#include "libs/base/DateTime.h"

// A size the line does not carry.
inline constexpr int64_t kSizeNotRecorded = -2;

// What a line records of a pair.
struct TSnapshotRecord {
  TDateTime SourceModified = 0.0;  // 0.0 when the text did not read back
  TDateTime TargetModified = 0.0;
  int64_t SourceSize = kSizeNotRecorded;
  int64_t TargetSize = kSizeNotRecorded;

  // The line was written for a pair in step (it carries sizes).
  bool InStep() const { return SourceSize != kSizeNotRecorded && TargetSize != kSizeNotRecorded; }
};
