// TSnapshot: the state of the previous synchronisation, one line per source/target pair
// that was in step, with the modification time of each side at that moment. Planning
// looks pairs up to tell a change from an addition and a deletion; the run writes a new
// file as items complete.
//
// File format (byte for byte): the mark FF FE, then lines in UTF-16LE, each ended by
// CR LF: escaped source path, "<>", escaped target path, "|", source time, "|", target
// time, and for a pair that was in step "|", source size, "|", target size (decimal).
// Paths are escaped so that no name can break a line or the key: "%", "|", "<", ">",
// control characters and bytes that are not valid UTF-8 are written as %XX. Times use the
// fixed text of DateTimeToText ("yyyy-mm-dd hh:nn:ss", date alone at midnight; -1.0 = the
// side did not exist, 0.0 = a folder), so they carry whole seconds.
//
// What a line means: with sizes, both sides held the same content at those times and
// sizes (a two-way run may trust it); without sizes (lines of older versions, a one-way
// skip of differing files, a failed deletion), only the times are known. A pair whose
// action failed or was skipped as a conflict keeps its previous line, so the next run
// sees the same changes again.
//
// Trust: the file is guarded by LastCRC (the CRC-32 of the file as last written, kept by
// the owner in the task's activity file; 0 = none known). A file whose CRC differs, that
// is not UTF-16 or cannot be read is not used: every pair is then unknown and the first-
// run rules apply (no deletions, no silent overwrites). A new version is written beside
// the old one and renamed over it only after it is on disk, and LastCRC changes only
// then, so a crash leaves the old consistent pair (file, CRC) or a detectably broken one.
// A new version equal byte for byte to the file in place is not written at all: the file
// stays as it is (a run that changed nothing writes and flushes nothing).
//
// Identity: pairs are looked up by (source path, target path) byte for byte; two names
// that differ only in letter case are two pairs.
//
// Threads: Load and lookups run on the check thread, BeginAdd/Add/EndAdd on the main
// thread; lookups and Load are guarded by the snapshot's own lock, so they may overlap
// with writing. The loaded entries stay until the next Load.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/base/DateTime.h"
#include "libs/compare/SnapshotRecord.h"
#include "platform/ReplacingWriter.h"

class TFileItem;
class TSnapshotTable;

// A recorded time that no side ever has: written for a pair whose line could not tell a
// conflict (see Add), so that both sides count as changed until the conflict is settled.
inline constexpr TDateTime kUntrustedRecordedTime = -2.0;

// Whether one side of the item differs from its record: it appeared or disappeared, or
// its time (to the whole second the record keeps; a folder's 0.0 against a file's time is
// a change of kind) or, where the record carries sizes, its size moved. Not the tolerance
// that compares the two sides with each other: a change of one second is a change.
bool SideChangedSince(const TSnapshotRecord& record, const TFileItem& item, bool source);

// One line of the snapshot.
struct TSnapshotItem : TSnapshotRecord {
  std::string SourceFile;
  std::string TargetFile;

  std::string Key() const { return SourceFile + "<>" + TargetFile; }
};

// Line text (UTF-8, without the line end) for a pair, and back. ParseSnapshotLine is
// false for a line that does not have exactly three "|" parts or whose key part does not
// hold exactly one "<>" (and no other "<" or ">").
std::string FormatSnapshotLine(std::string_view source, std::string_view target,
                               TDateTime sourceModified, TDateTime targetModified,
                               int64_t sourceSize = kSizeNotRecorded, int64_t targetSize = kSizeNotRecorded);
bool ParseSnapshotLine(std::string_view line, TSnapshotItem& out);
// The path escaping of the file format (exposed for tests and log readers).
std::string EscapeSnapshotPath(std::string_view path);
std::string UnescapeSnapshotPath(std::string_view text);

class TSnapshot {
 public:
  using TReportFn = std::function<void(const std::string&)>;

  // The report line of an unusable file.
  static constexpr const char* BrokenWarning =
      "Warning: Snapshot file is broken so previous sync state is unknown. Do initial sync instead.";

  TSnapshot();
  ~TSnapshot();
  TSnapshot(const TSnapshot&) = delete;
  TSnapshot& operator=(const TSnapshot&) = delete;

  // The snapshot file (configuration's snapshot folder + task identifier + ".snapshot").
  void SetFileName(const std::string& fileName) { FFileName = fileName; }
  const std::string& FileName() const { return FFileName; }
  // Where report lines go (the task's AdditionalInfos).
  void SetReport(TReportFn report) { FReport = std::move(report); }

  double LastCRC() const { return FLastCRC; }
  void SetLastCRC(double crc) { FLastCRC = crc; }

  bool IsExists() const;

  // Replaces the loaded entries with the file's lines (see Trust above). A broken file
  // is reported once, deleted, and loads as nothing. When a pair occurs on several lines,
  // the last one counts.
  void Load();
  size_t Count() const;
  // The loaded line of a pair, if any.
  std::optional<TSnapshotItem> FindItem(std::string_view source, std::string_view target) const;
  // The recorded times of a pair without building an item: false when the pair is unknown.
  bool FindTimes(std::string_view source, std::string_view target, TDateTime& sourceModified,
                 TDateTime& targetModified) const;
  // Looks the item's pair (SourceFileName, TargetFileName) up; when found, copies the
  // recorded times into LastSourceModified and LastTargetModified and returns true,
  // otherwise changes nothing. Any thread (it allocates nothing per call after warm-up).
  bool GetLastModification(TFileItem& item) const;
  // As GetLastModification, and the whole record into `record`.
  bool GetLastRecord(TFileItem& item, TSnapshotRecord& record) const;
  // The loaded record of the item's pair without touching the item.
  bool FindRecord(const TFileItem& item, TSnapshotRecord& record) const;
  // The loaded record of a pair. Lookups in ascending pair order (the file queue's) cost a
  // step each; any other order a search.
  bool FindRecord(std::string_view source, std::string_view target, TSnapshotRecord& record) const;
  // The other side's path of the loaded pair with this source (target) path: a renamed
  // copy paired with its original. Known only when KeepPairSides was set before Load
  // (it costs both paths of every pair again). False when no pair, or more than one,
  // has the path.
  void SetKeepPairSides(bool value) { FKeepPairSides = value; }
  bool FindPairedTarget(std::string_view source, std::string& target) const;
  bool FindPairedSource(std::string_view target, std::string& source) const;

  // Writing a new version. BeginAdd starts it (the previous file stays in place until
  // EndAdd); Add appends one pair and does nothing while no version is open; EndAdd puts
  // the new version in place once it is on disk and only then sets LastCRC. A failure
  // is reported as a line and returns false; the old file and LastCRC then stay as they
  // were.
  bool BeginAdd();
  void Add(std::string_view source, std::string_view target, TDateTime sourceModified,
           TDateTime targetModified, int64_t sourceSize = kSizeNotRecorded,
           int64_t targetSize = kSizeNotRecorded);
  // The line of an item: a success records both current times and sizes (the sides are
  // equal now); a skip records them with sizes only when planning found the sides in step
  // (InStep), else the times alone; a failed deletion records the current times; any
  // other failure and a skipped conflict keep the previous line, if there was one, so the
  // change is seen again next time. A skipped conflict of two files that the line shows
  // unchanged (a line of an older version that took different files for a pair in step)
  // gets kUntrustedRecordedTime on both sides instead: kept, a later edit of one side
  // would overwrite the other unseen.
  void Add(const TFileItem& item);
  // Items whose line is written when writing begins, not when they complete: those
  // already done, the skips and the skipped conflicts (which never complete).
  static bool WrittenAtBegin(const TFileItem& item);
  bool EndAdd();
  bool IsWriting() const { return FWriter.IsOpen(); }

 private:
  class TOldVersion;
  struct TPairSides;

  void Report(const std::string& line) const;
  void FlushWriteBuffer();

  std::string FFileName;
  TReportFn FReport;
  double FLastCRC = 0.0;

  mutable std::mutex FCSItem;
  std::unique_ptr<TSnapshotTable> FItems;
  std::atomic<size_t> FCount{0};  // FItems->Count(), read without the lock
  bool FKeepPairSides = false;
  std::unique_ptr<TPairSides> FSides;  // with KeepPairSides: the loaded pairs by side

  platform::TReplacingWriter FWriter;
  std::unique_ptr<TOldVersion> FOld;  // the version in place, while the new one equals it
  std::string FWriteBuffer;
  uint32_t FWriteCRC = 0;
  int FWriteError = 0;
};
