// TSnapshotTable: the loaded lines of a snapshot, kept for lookups by pair while planning.
//
// A snapshot holds a line per item and runs handle millions of items, so the table is
// compact and fast to fill: the pairs are kept sorted by (source path, then target path,
// byte for byte) in one byte arena, each pair stored as what it adds to the pair before
// it (shared prefix lengths and the rest of each path; a target whose rest equals the
// source's rest is not stored twice), its times as whole seconds and its sizes as
// variable-length numbers: about 30 bytes per pair of a typical tree instead of both
// full paths. Every 16th pair is stored whole, so a lookup can start there.
//
// Lookups are made in the file queue's order while planning (the same byte order), so a
// cursor moves forward from one pair to the next instead of searching; a lookup behind
// the cursor searches the whole pairs by bisection.
//
// Filling: Append in file order, then Finish. A file written in order (every skip at the
// start of a run is) is stored as it is read; lines out of order are gathered, sorted in
// batches and merged in by Finish. When a pair occurs on several lines the last counts.
//
// Threads: none of its own; the owner serialises every call (lookups move the cursor).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "libs/compare/SnapshotRecord.h"

class TSnapshotTable {
 public:
  TSnapshotTable();
  ~TSnapshotTable();
  TSnapshotTable(const TSnapshotTable&) = delete;
  TSnapshotTable& operator=(const TSnapshotTable&) = delete;

  // Room for the pairs of a file of `fileBytes` bytes, judged by what its first `bytesRead`
  // bytes took.
  void ReserveForFile(size_t fileBytes, size_t bytesRead);
  void Append(std::string_view source, std::string_view target, const TSnapshotRecord& record);
  // Sorts in what arrived out of order; the table is ready for lookups afterwards.
  void Finish();

  size_t Count() const;
  // The record of the pair, if loaded.
  bool Find(std::string_view source, std::string_view target, TSnapshotRecord& record) const;
  // Bytes held (for benchmarks).
  size_t HeldBytes() const;

 private:
  class TRun;
  struct TCursor;
  void FlushLate();

  std::unique_ptr<TRun> FMain;
  // Lines that arrived out of order: gathered, then sorted into runs of their own.
  std::vector<std::unique_ptr<TRun>> FLateRuns;
  struct TLate {
    size_t Offset;
    uint32_t SourceLen, TargetLen;
    TSnapshotRecord Record;
  };
  std::vector<TLate> FLate;
  std::string FLateBytes;
  std::unique_ptr<TCursor> FCursor;
};
