#include "libs/compare/Snapshot.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "libs/compare/FileItem.h"
#include "libs/utils/CRC32.h"
#include "platform/FileHandle.h"
#include "platform/Folders.h"
#include "platform/SystemError.h"

namespace {

constexpr size_t kWriteChunk = 256 * 1024;
constexpr size_t kReadChunk = 1024 * 1024;
// "a<>b||" and CR LF in UTF-16: no line that gives a pair is shorter.
constexpr size_t kShortestLineBytes = 16;
const char kHex[] = "0123456789ABCDEF";

// Length (2..4) of the valid UTF-8 sequence starting at s[i] and its code point, or 0
// when the bytes there are not valid UTF-8 (overlong forms and surrogates included).
size_t DecodeUtf8At(std::string_view s, size_t i, uint32_t& cp) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  size_t n;
  uint32_t min;
  if (c >= 0xC2 && c <= 0xDF) n = 2, cp = c & 0x1F, min = 0x80;
  else if (c >= 0xE0 && c <= 0xEF) n = 3, cp = c & 0x0F, min = 0x800;
  else if (c >= 0xF0 && c <= 0xF4) n = 4, cp = c & 0x07, min = 0x10000;
  else return 0;
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

bool NeedsEscape(unsigned char c) {
  return c < 0x20 || c == 0x7F || c == '%' || c == '|' || c == '<' || c == '>';
}

// Calls emit(code point) for the escaped form of `path`.
template <class Emit>
void WalkEscaped(std::string_view path, Emit&& emit) {
  for (size_t i = 0; i < path.size();) {
    const auto c = static_cast<unsigned char>(path[i]);
    uint32_t cp = c;
    size_t n = 1;
    const bool plain = c < 0x80 ? !NeedsEscape(c) : (n = DecodeUtf8At(path, i, cp)) != 0;
    if (plain) {
      emit(cp);
      i += n;
    } else {
      emit('%');
      emit(static_cast<uint32_t>(kHex[c >> 4]));
      emit(static_cast<uint32_t>(kHex[c & 15]));
      ++i;
    }
  }
}

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

void AppendUnit(std::string& out, uint32_t unit) {
  out.push_back(static_cast<char>(unit & 0xFF));
  out.push_back(static_cast<char>(unit >> 8));
}

void AppendUtf16(std::string& out, uint32_t cp) {
  if (cp < 0x10000) {
    AppendUnit(out, cp);
  } else {
    cp -= 0x10000;
    AppendUnit(out, 0xD800 | (cp >> 10));
    AppendUnit(out, 0xDC00 | (cp & 0x3FF));
  }
}

void AppendAsciiUtf16(std::string& out, std::string_view ascii) {
  for (char c : ascii) AppendUnit(out, static_cast<unsigned char>(c));
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

void AppendUnescaped(std::string& out, std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const size_t percent = text.find('%', i);
    if (percent == std::string_view::npos) {
      out.append(text.data() + i, text.size() - i);
      return;
    }
    out.append(text.data() + i, percent - i);
    i = percent;
    if (i + 2 < text.size()) {
      const int hi = HexValue(text[i + 1]);
      const int lo = HexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
}

// The fields of a line after its key.
struct TLineFields {
  std::string_view SourceTime, TargetTime, SourceSize, TargetSize;  // sizes empty when absent
};

// Splits a line into its escaped source, escaped target, the two time texts and (on a
// line of a pair in step) the two size texts.
bool SplitLine(std::string_view line, std::string_view& source, std::string_view& target, TLineFields& fields) {
  size_t bars[4];
  size_t count = 0;
  for (size_t p = line.find('|'); p != std::string_view::npos; p = line.find('|', p + 1)) {
    if (count == 4) return false;
    bars[count++] = p;
  }
  if (count != 2 && count != 4) return false;
  const size_t bar1 = bars[0], bar2 = bars[1];
  const std::string_view key = line.substr(0, bar1);
  const size_t lt = key.find('<');
  if (lt == std::string_view::npos || lt + 1 >= key.size() || key[lt + 1] != '>') return false;
  if (key.find_first_of("<>", lt + 2) != std::string_view::npos) return false;
  if (key.substr(0, lt).find('>') != std::string_view::npos) return false;
  source = key.substr(0, lt);
  target = key.substr(lt + 2);
  fields.SourceTime = line.substr(bar1 + 1, bar2 - bar1 - 1);
  if (count == 2) {
    fields.TargetTime = line.substr(bar2 + 1);
    fields.SourceSize = fields.TargetSize = {};
  } else {
    fields.TargetTime = line.substr(bar2 + 1, bars[2] - bar2 - 1);
    fields.SourceSize = line.substr(bars[2] + 1, bars[3] - bars[2] - 1);
    fields.TargetSize = line.substr(bars[3] + 1);
  }
  return !source.empty() && !target.empty();
}

TDateTime TimeOrZero(std::string_view text) {
  TDateTime t = 0.0;
  return TryTextToDateTime(text, t) ? t : 0.0;
}

// A size text ("-1" for a side that did not exist); kSizeNotRecorded when there is none
// or it does not read back.
int64_t SizeOrNone(std::string_view text) {
  if (text.empty() || text.size() > 19) return kSizeNotRecorded;
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return kSizeNotRecorded;
  if (text[0] == '-') return v == -1 ? -1 : kSizeNotRecorded;
  return v;
}

// Both sizes or none: a line with one size that does not read is a line of times alone.
void ReadSizes(const TLineFields& f, TSnapshotRecord& r) {
  r.SourceSize = SizeOrNone(f.SourceSize);
  r.TargetSize = SizeOrNone(f.TargetSize);
  if (r.SourceSize == kSizeNotRecorded || r.TargetSize == kSizeNotRecorded)
    r.SourceSize = r.TargetSize = kSizeNotRecorded;
}

std::string SizesText(int64_t sourceSize, int64_t targetSize) {
  if (sourceSize == kSizeNotRecorded || targetSize == kSizeNotRecorded) return {};
  return "|" + std::to_string(sourceSize) + "|" + std::to_string(targetSize);
}

uint64_t PairHash(std::string_view source, std::string_view target) {
  const uint64_t h1 = std::hash<std::string_view>()(source);
  const uint64_t h2 = std::hash<std::string_view>()(target);
  return h1 ^ (h2 + 0x9E3779B97F4A7C15ull + (h1 << 6) + (h1 >> 2));
}

}  // namespace

// The loaded lines, kept compact because a snapshot holds a line per item and the
// engine handles millions of items: both paths of every pair in one arena, 48 bytes of
// entry per pair and an open-addressing index of 8 bytes per slot.
class TSnapshot::TTable {
 public:
  struct TEntry {
    uint64_t Offset;
    uint32_t SourceLen;
    uint32_t TargetLen;
    TSnapshotRecord Record;
  };

  void Reserve(size_t arenaBytes) { FArena.reserve(arenaBytes); }
  // Room for about `pairs` pairs without growing the index on the way.
  void ReservePairs(size_t pairs) {
    FEntries.reserve(pairs);
    size_t slots = 1024;
    while (slots < pairs * 2) slots *= 2;
    if (slots > FSlots.size()) Grow(slots);
  }

  // Arena bytes appended since the last Commit/Rollback form the paths of the next pair.
  std::string& Arena() { return FArena; }
  size_t Mark() const { return FArena.size(); }
  void Rollback(size_t mark) { FArena.resize(mark); }

  // Adds the pair whose source is Arena()[mark, mark + sourceLen) and whose target
  // follows it up to the end of the arena; an existing pair takes the new times.
  void Commit(size_t mark, size_t sourceLen, const TSnapshotRecord& record) {
    const std::string_view source(FArena.data() + mark, sourceLen);
    const std::string_view target(FArena.data() + mark + sourceLen, FArena.size() - mark - sourceLen);
    if ((FEntries.size() + 1) * 2 > FSlots.size()) Grow(FSlots.empty() ? 1024 : FSlots.size() * 2);
    const uint64_t h = PairHash(source, target);
    size_t slot;
    if (const TEntry* found = Find(source, target, h, &slot)) {
      const_cast<TEntry*>(found)->Record = record;
      Rollback(mark);
      return;
    }
    FEntries.push_back({mark, static_cast<uint32_t>(sourceLen),
                        static_cast<uint32_t>(target.size()), record});
    FSlots[slot] = (h & 0xFFFFFFFF00000000ull) | FEntries.size();
  }

  const TEntry* Find(std::string_view source, std::string_view target) const {
    if (FEntries.empty()) return nullptr;
    size_t slot;
    return Find(source, target, PairHash(source, target), &slot);
  }

  std::string_view SourceOf(const TEntry& e) const { return {FArena.data() + e.Offset, e.SourceLen}; }
  std::string_view TargetOf(const TEntry& e) const {
    return {FArena.data() + e.Offset + e.SourceLen, e.TargetLen};
  }
  size_t Count() const { return FEntries.size(); }

 private:
  const TEntry* Find(std::string_view source, std::string_view target, uint64_t h, size_t* slot) const {
    const size_t mask = FSlots.size() - 1;
    const uint64_t tag = h & 0xFFFFFFFF00000000ull;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      const uint64_t v = FSlots[i];
      if (v == 0) {
        *slot = i;
        return nullptr;
      }
      if ((v & 0xFFFFFFFF00000000ull) != tag) continue;
      const TEntry& e = FEntries[(v & 0xFFFFFFFFull) - 1];
      if (SourceOf(e) == source && TargetOf(e) == target) {
        *slot = i;
        return &e;
      }
    }
  }

  void Grow(size_t size) {
    std::vector<uint64_t> slots(size, 0);
    const size_t mask = slots.size() - 1;
    for (size_t k = 0; k < FEntries.size(); ++k) {
      const uint64_t h = PairHash(SourceOf(FEntries[k]), TargetOf(FEntries[k]));
      size_t i = h & mask;
      while (slots[i] != 0) i = (i + 1) & mask;
      slots[i] = (h & 0xFFFFFFFF00000000ull) | (k + 1);
    }
    FSlots.swap(slots);
  }

  std::string FArena;
  std::vector<TEntry> FEntries;
  std::vector<uint64_t> FSlots;  // high 32 bits: hash tag; low 32 bits: entry index + 1
};

std::string EscapeSnapshotPath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  WalkEscaped(path, [&](uint32_t cp) { AppendUtf8(out, cp); });
  return out;
}

std::string UnescapeSnapshotPath(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendUnescaped(out, text);
  return out;
}

std::string FormatSnapshotLine(std::string_view source, std::string_view target,
                               TDateTime sourceModified, TDateTime targetModified, int64_t sourceSize,
                               int64_t targetSize) {
  return EscapeSnapshotPath(source) + "<>" + EscapeSnapshotPath(target) + "|" +
         DateTimeToText(sourceModified) + "|" + DateTimeToText(targetModified) + SizesText(sourceSize, targetSize);
}

bool ParseSnapshotLine(std::string_view line, TSnapshotItem& out) {
  std::string_view source, target;
  TLineFields fields;
  if (!SplitLine(line, source, target, fields)) return false;
  out.SourceFile = UnescapeSnapshotPath(source);
  out.TargetFile = UnescapeSnapshotPath(target);
  out.SourceModified = TimeOrZero(fields.SourceTime);
  out.TargetModified = TimeOrZero(fields.TargetTime);
  ReadSizes(fields, out);
  return true;
}

TSnapshot::TSnapshot() : FItems(std::make_unique<TTable>()) {}

TSnapshot::~TSnapshot() = default;

void TSnapshot::Report(const std::string& line) const {
  if (FReport) FReport(line);
}

bool TSnapshot::IsExists() const { return !FFileName.empty() && platform::FileExists(FFileName); }

void TSnapshot::Load() {
  auto table = std::make_unique<TTable>();
  auto install = [&] {
    std::lock_guard<std::mutex> lock(FCSItem);
    FItems.swap(table);
  };
  if (!IsExists()) return install();

  struct TCloser {
    platform::TFileHandle Handle = platform::kInvalidFileHandle;
    ~TCloser() { platform::CloseFileHandle(Handle); }
  } file;
  int64_t size = 0;
  if (platform::OpenFileForRead(FFileName, file.Handle) != 0 ||
      platform::GetHandleSize(file.Handle, size) != 0) {
    Report(BrokenWarning);
    return install();
  }
  platform::AdviseSequentialRead(file.Handle);
  table->Reserve(static_cast<size_t>(size / 2));
  std::unique_ptr<char[]> buffer(new char[kReadChunk]);
  uint32_t crc = 0;
  uint64_t total = 0;
  bool markSeen = false, notUtf16 = false;
  int oddByte = -1;           // a byte whose partner arrives with the next chunk
  uint32_t highSurrogate = 0;
  std::string line;
  line.reserve(1024);

  auto endLine = [&] {
    if (line.empty()) return;
    std::string_view source, target;
    TLineFields fields;
    if (SplitLine(line, source, target, fields)) {
      const size_t mark = table->Mark();
      AppendUnescaped(table->Arena(), source);
      const size_t sourceLen = table->Mark() - mark;
      AppendUnescaped(table->Arena(), target);
      TSnapshotRecord record;
      record.SourceModified = TimeOrZero(fields.SourceTime);
      record.TargetModified = TimeOrZero(fields.TargetTime);
      ReadSizes(fields, record);
      table->Commit(mark, sourceLen, record);
    }
    line.clear();
  };
  auto unit = [&](uint32_t u) {
    if (!markSeen) {
      markSeen = true;
      if (u != 0xFEFF) notUtf16 = true;
      return;
    }
    if (highSurrogate) {
      const uint32_t high = highSurrogate;
      highSurrogate = 0;
      if (u >= 0xDC00 && u <= 0xDFFF) {
        AppendUtf8(line, 0x10000 + ((high - 0xD800) << 10) + (u - 0xDC00));
        return;
      }
      AppendUtf8(line, 0xFFFD);
    }
    if (u == '\r' || u == '\n') endLine();
    else if (u < 0x80) line.push_back(static_cast<char>(u));
    else if (u >= 0xD800 && u <= 0xDBFF) highSurrogate = u;
    else if (u >= 0xDC00 && u <= 0xDFFF) AppendUtf8(line, 0xFFFD);
    else AppendUtf8(line, u);
  };

  size_t n = 0;
  int readError;
  while ((readError = platform::ReadFileHandle(file.Handle, buffer.get(), kReadChunk, n)) == 0 && n > 0) {
    total += n;
    crc = ContinueCRC32(crc, buffer.get(), n);
    if (notUtf16) continue;  // only the CRC is still of interest
    const auto* p = reinterpret_cast<const unsigned char*>(buffer.get());
    size_t i = 0;
    if (oddByte >= 0) {
      unit(static_cast<uint32_t>(oddByte) | (static_cast<uint32_t>(p[0]) << 8));
      oddByte = -1;
      i = 1;
    }
    while (i + 1 < n && !notUtf16) {
      if (markSeen && !highSurrogate) {
        // Lines are plain ASCII almost always (escapes included): copy such runs at once.
        size_t j = i;
        while (j + 1 < n && p[j + 1] == 0 && p[j] >= 0x20 && p[j] < 0x80) j += 2;
        if (j > i) {
          const size_t old = line.size();
          line.resize(old + (j - i) / 2);
          char* out = line.data() + old;
          for (size_t k = i; k < j; k += 2) *out++ = static_cast<char>(p[k]);
          i = j;
          continue;
        }
      }
      unit(p[i] | (static_cast<uint32_t>(p[i + 1]) << 8));
      i += 2;
    }
    if (i < n) oddByte = p[i];
    if (total == n && n > 2 && !notUtf16) {
      // From the lines in the first chunk, room for the whole file's pairs at once; never
      // more than a file of this size can hold, so blank or garbage lines cannot inflate it.
      size_t lines = 0;
      for (size_t k = 0; k + 1 < n; k += 2) lines += p[k] == '\n' && p[k + 1] == 0;
      const size_t estimate = static_cast<size_t>(size / static_cast<int64_t>(n) + 1) * lines;
      if (lines > 0) table->ReservePairs(std::min(estimate, static_cast<size_t>(size) / kShortestLineBytes + 1));
    }
  }
  // An unterminated last line is a cut-off write, not a line: it is left out.

  if (readError != 0) {
    Report(BrokenWarning);
    return install();
  }
  const bool crcMismatch = FLastCRC != 0.0 && static_cast<double>(crc) != FLastCRC;
  if (crcMismatch || (total > 0 && notUtf16)) {
    Report(BrokenWarning);
    platform::DeleteFileIfExists(FFileName);
    table = std::make_unique<TTable>();
  }
  install();
}

size_t TSnapshot::Count() const {
  std::lock_guard<std::mutex> lock(FCSItem);
  return FItems->Count();
}

std::optional<TSnapshotItem> TSnapshot::FindItem(std::string_view source, std::string_view target) const {
  std::lock_guard<std::mutex> lock(FCSItem);
  const TTable::TEntry* e = FItems->Find(source, target);
  if (!e) return std::nullopt;
  TSnapshotItem item;
  static_cast<TSnapshotRecord&>(item) = e->Record;
  item.SourceFile = std::string(FItems->SourceOf(*e));
  item.TargetFile = std::string(FItems->TargetOf(*e));
  return item;
}

bool TSnapshot::FindTimes(std::string_view source, std::string_view target, TDateTime& sourceModified,
                          TDateTime& targetModified) const {
  std::lock_guard<std::mutex> lock(FCSItem);
  const TTable::TEntry* e = FItems->Find(source, target);
  if (!e) return false;
  sourceModified = e->Record.SourceModified;
  targetModified = e->Record.TargetModified;
  return true;
}

bool TSnapshot::FindRecord(const TFileItem& item, TSnapshotRecord& record) const {
  {
    std::lock_guard<std::mutex> lock(FCSItem);
    if (FItems->Count() == 0) return false;  // nothing loaded (a first run): no paths to build
  }
  thread_local std::string source, target;
  source.clear();
  target.clear();
  item.AppendSourceFileName(source);
  item.AppendTargetFileName(target);
  std::lock_guard<std::mutex> lock(FCSItem);
  const TTable::TEntry* e = FItems->Find(source, target);
  if (!e) return false;
  record = e->Record;
  return true;
}

bool TSnapshot::GetLastModification(TFileItem& item) const {
  TSnapshotRecord record;
  return GetLastRecord(item, record);
}

bool TSnapshot::GetLastRecord(TFileItem& item, TSnapshotRecord& record) const {
  if (!FindRecord(item, record)) return false;
  item.LastSourceModified = record.SourceModified;
  item.LastTargetModified = record.TargetModified;
  return true;
}

bool TSnapshot::BeginAdd() {
  FWriter.Abort();
  FWriteBuffer.clear();
  FWriteError = 0;
  if (const int err = FWriter.Create(FFileName)) {
    Report("Failed to write snapshot " + FFileName + ", " + platform::SystemErrorText(err));
    return false;
  }
  FWriteCRC = 0;
  FWriteBuffer.reserve(kWriteChunk + 4096);
  FWriteBuffer.append("\xFF\xFE", 2);
  return true;
}

void TSnapshot::Add(std::string_view source, std::string_view target, TDateTime sourceModified,
                    TDateTime targetModified, int64_t sourceSize, int64_t targetSize) {
  if (!FWriter.IsOpen()) return;
  auto emit = [&](uint32_t cp) { AppendUtf16(FWriteBuffer, cp); };
  WalkEscaped(source, emit);
  AppendAsciiUtf16(FWriteBuffer, "<>");
  WalkEscaped(target, emit);
  AppendAsciiUtf16(FWriteBuffer, "|");
  AppendAsciiUtf16(FWriteBuffer, DateTimeToText(sourceModified));
  AppendAsciiUtf16(FWriteBuffer, "|");
  AppendAsciiUtf16(FWriteBuffer, DateTimeToText(targetModified));
  AppendAsciiUtf16(FWriteBuffer, SizesText(sourceSize, targetSize));
  AppendAsciiUtf16(FWriteBuffer, "\r\n");
  if (FWriteBuffer.size() >= kWriteChunk) FlushWriteBuffer();
}

bool TSnapshot::WrittenAtBegin(const TFileItem& item) {
  return item.State == fsSuccessfully || item.Action == faSkip || item.Action == faConflictSkip;
}

namespace {

// A time as the line's text keeps it: the whole second (milliseconds dropped).
int64_t RecordedSecond(TDateTime t) {
  const int64_t ms = std::llround(t * MSecsPerDay);
  return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

}  // namespace

bool SideChangedSince(const TSnapshotRecord& r, const TFileItem& item, bool source) {
  const TDateTime now = source ? item.SourceModified : item.TargetModified;
  const TDateTime then = source ? r.SourceModified : r.TargetModified;
  const bool exists = now != -1.0;
  if (exists != (then != -1.0)) return true;
  if (!exists) return false;
  if (RecordedSecond(now) != RecordedSecond(then)) return true;
  if (!r.InStep()) return false;
  return (source ? item.SourceSize : item.TargetSize) != (source ? r.SourceSize : r.TargetSize);
}

void TSnapshot::Add(const TFileItem& item) {
  if (!FWriter.IsOpen()) return;
  const bool deletion = item.ActionCategory() == fcDelete;
  TSnapshotRecord r;
  r.SourceModified = item.SourceModified;
  r.TargetModified = item.TargetModified;
  if ((item.State == fsSuccessfully && !deletion) || (item.Action == faSkip && item.InStep)) {
    r.SourceSize = item.SourceSize;
    r.TargetSize = item.TargetSize;
  } else if (item.State == fsSuccessfully || item.Action == faSkip || deletion) {
    // The times alone: the sides are not known to hold the same content.
  } else if (!FindRecord(item, r)) {
    return;  // failed or skipped as a conflict: the previous line, if any, stays
  } else if (item.Action == faConflictSkip && item.IsFile() && !item.KindsDiffer() &&
             !SideChangedSince(r, item, true) && !SideChangedSince(r, item, false)) {
    r.SourceModified = r.TargetModified = kUntrustedRecordedTime;
    r.SourceSize = r.TargetSize = kSizeNotRecorded;
  }
  thread_local std::string source, target;
  source.clear();
  target.clear();
  item.AppendSourceFileName(source);
  item.AppendTargetFileName(target);
  Add(source, target, r.SourceModified, r.TargetModified, r.SourceSize, r.TargetSize);
}

void TSnapshot::FlushWriteBuffer() {
  if (FWriteError == 0 && !FWriteBuffer.empty()) {
    FWriteCRC = ContinueCRC32(FWriteCRC, FWriteBuffer.data(), FWriteBuffer.size());
    FWriteError = FWriter.Write(FWriteBuffer);
  }
  FWriteBuffer.clear();
}

bool TSnapshot::EndAdd() {
  if (!FWriter.IsOpen()) return false;
  FlushWriteBuffer();
  int err = FWriteError;
  if (err == 0) err = FWriter.Commit();
  else FWriter.Abort();
  FWriteBuffer = std::string();
  if (err != 0) {
    Report("Failed to write snapshot " + FFileName + ", " + platform::SystemErrorText(err));
    return false;
  }
  FLastCRC = static_cast<double>(FWriteCRC);
  return true;
}
