#include "libs/compare/Snapshot.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <unordered_map>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "libs/compare/FileItem.h"
#include "libs/compare/SnapshotTable.h"
#include "libs/utils/CRC32.h"
#include "platform/FileHandle.h"
#include "platform/Folders.h"
#include "platform/OwnFile.h"
#include "platform/SystemError.h"

namespace {

constexpr size_t kWriteChunk = 256 * 1024;
constexpr size_t kReadChunk = 1024 * 1024;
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

// Where the run of printable ASCII units (U+0020..U+007F, UTF-16LE) starting at byte i
// of p[0, n) ends: the bulk of every line.
size_t PrintableAsciiEnd(const unsigned char* p, size_t i, size_t n) {
#ifdef __SSE2__
  const __m128i below = _mm_set1_epi16(0x1F), above = _mm_set1_epi16(0x80);
  while (i + 16 <= n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const auto mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpgt_epi16(v, below), _mm_cmplt_epi16(v, above))));
    if (mask != 0xFFFF) return i + static_cast<size_t>(__builtin_ctz(~mask & 0xFFFF) & ~1u);
    i += 16;
  }
#endif
  while (i + 1 < n && p[i + 1] == 0 && p[i] >= 0x20 && p[i] < 0x80) i += 2;
  return i;
}

// The low bytes of `bytes` bytes of ASCII UTF-16LE units.
void NarrowAscii(const unsigned char* p, size_t bytes, char* out) {
  size_t k = 0;
#ifdef __SSE2__
  for (; k + 16 <= bytes; k += 16, out += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(v, v));
  }
#endif
  for (; k < bytes; k += 2) *out++ = static_cast<char>(p[k]);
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
  const size_t old = out.size();
  out.resize(old + 2 * ascii.size());
  char* p = out.data() + old;
  size_t k = 0;
#ifdef __SSE2__
  for (; k + 16 <= ascii.size(); k += 16, p += 32) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ascii.data() + k));
    const __m128i zero = _mm_setzero_si128();
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_unpacklo_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), _mm_unpackhi_epi8(v, zero));
  }
#endif
  for (; k < ascii.size(); ++k) {
    *p++ = ascii[k];
    *p++ = 0;
  }
}

// The escaped form of `path` in UTF-16LE: runs of plain ASCII (almost every name) are
// widened at once, everything else goes through WalkEscaped.
void AppendEscapedUtf16(std::string& out, std::string_view path) {
  auto plain = [](unsigned char c) { return c < 0x80 && !NeedsEscape(c); };
  for (size_t i = 0; i < path.size();) {
    size_t j = i;
    while (j < path.size() && plain(static_cast<unsigned char>(path[j]))) ++j;
    AppendAsciiUtf16(out, path.substr(i, j - i));
    if (j == path.size()) return;
    // The next plain byte ends what WalkEscaped has to look at (a UTF-8 sequence never
    // holds an ASCII byte).
    size_t k = j + 1;
    while (k < path.size() && !plain(static_cast<unsigned char>(path[k]))) ++k;
    WalkEscaped(path.substr(j, k - j), [&](uint32_t cp) { AppendUtf16(out, cp); });
    i = k;
  }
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
bool SplitLine(std::string_view line, std::string_view& source, std::string_view& target, TLineFields& fields,
               bool* escaped = nullptr) {
  // One pass over the marks that matter ("|", and in the key "<", ">" and "%").
  size_t bars[4];
  size_t count = 0, lt = 0, gt = 0, lts = 0, gts = 0;
  bool percent = false, ok = true;
  auto mark = [&](size_t i) {
    switch (line[i]) {
      case '|':
        if (count == 4) ok = false;
        else bars[count++] = i;
        break;
      case '<':
        if (count == 0) lt = i, ++lts;
        break;
      case '>':
        if (count == 0) gt = i, ++gts;
        break;
      case '%':
        if (count == 0) percent = true;
        break;
    }
  };
  size_t i = 0;
#ifdef __SSE2__
  const __m128i bar = _mm_set1_epi8('|'), less = _mm_set1_epi8('<'), greater = _mm_set1_epi8('>'),
                pct = _mm_set1_epi8('%');
  for (; i + 16 <= line.size() && ok; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + i));
    auto m = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, bar), _mm_cmpeq_epi8(v, less)),
                     _mm_or_si128(_mm_cmpeq_epi8(v, greater), _mm_cmpeq_epi8(v, pct)))));
    for (; m != 0; m &= m - 1) mark(i + static_cast<size_t>(__builtin_ctz(m)));
  }
#endif
  for (; i < line.size() && ok; ++i) mark(i);
  if (!ok || (count != 2 && count != 4)) return false;
  if (lts != 1 || gts != 1 || gt != lt + 1) return false;
  const size_t bar1 = bars[0], bar2 = bars[1];
  source = line.substr(0, lt);
  target = line.substr(lt + 2, bar1 - lt - 2);
  fields.SourceTime = line.substr(bar1 + 1, bar2 - bar1 - 1);
  if (count == 2) {
    fields.TargetTime = line.substr(bar2 + 1);
    fields.SourceSize = fields.TargetSize = {};
  } else {
    fields.TargetTime = line.substr(bar2 + 1, bars[2] - bar2 - 1);
    fields.SourceSize = line.substr(bars[2] + 1, bars[3] - bars[2] - 1);
    fields.TargetSize = line.substr(bars[3] + 1);
  }
  if (escaped) *escaped = percent;
  return !source.empty() && !target.empty();
}

TDateTime TimeOrZero(std::string_view text) {
  TDateTime t = 0.0;
  return TryTextToDateTime(text, t) ? t : 0.0;
}

// The last time text read and its value: the two sides of a pair and neighbouring
// lines often carry the same time.
struct TTimeCache {
  std::string Text;
  TDateTime Value = 0.0;
  TDateTime Read(std::string_view text) {
    if (text != Text) {
      Text.assign(text);
      Value = TimeOrZero(text);
    }
    return Value;
  }
};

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

}  // namespace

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

// The version in place while a new one is written. As long as the new bytes equal its
// bytes nothing is written: a run that changed nothing leaves the file as it was, without
// writing, flushing and renaming hundreds of megabytes. At the first difference the equal
// part is copied into the new version, which then goes on as usual.
class TSnapshot::TOldVersion {
 public:
  explicit TOldVersion(const std::string& path) : FPath(path) {
    // Only a regular file is kept: a link planted at the name is replaced as always.
    if (!platform::InspectReplacedFile(path).Exists || platform::OpenFileForRead(path, FHandle) != 0)
      FHandle = platform::kInvalidFileHandle;
    else
      platform::AdviseSequentialRead(FHandle);
  }
  ~TOldVersion() { Close(); }
  TOldVersion(const TOldVersion&) = delete;
  TOldVersion& operator=(const TOldVersion&) = delete;

  // Still equal so far.
  bool Same() const { return FHandle != platform::kInvalidFileHandle; }
  uint64_t Matched() const { return FMatched; }
  // Compares the next bytes; false (for good) from the first difference on.
  bool Continue(std::string_view bytes) {
    if (!Same()) return false;
    FBuffer.resize(bytes.size());
    if (Read(FBuffer.data(), bytes.size()) != bytes.size() || std::memcmp(FBuffer.data(), bytes.data(), bytes.size()) != 0) {
      Close();
      return false;
    }
    FMatched += bytes.size();
    return true;
  }
  // Equal, and the old version has nothing more.
  bool EqualToTheEnd() {
    char extra;
    return Same() && Read(&extra, 1) == 0;
  }
  // Writes the old version's first `count` bytes into `writer`: 0 or errno.
  int CopyPrefix(uint64_t count, platform::TReplacingWriter& writer) const {
    struct TCloser {
      platform::TFileHandle Handle = platform::kInvalidFileHandle;
      ~TCloser() { platform::CloseFileHandle(Handle); }
    } file;
    if (const int err = platform::OpenFileForRead(FPath, file.Handle)) return err;
    std::string chunk(kReadChunk, '\0');
    while (count > 0) {
      size_t got = 0;
      const size_t want = static_cast<size_t>(std::min<uint64_t>(count, kReadChunk));
      if (const int err = platform::ReadFileHandle(file.Handle, chunk.data(), want, got)) return err;
      if (got == 0) return EIO;  // it shrank meanwhile: the new version would be incomplete
      if (const int err = writer.Write(std::string_view(chunk.data(), got))) return err;
      count -= got;
    }
    return 0;
  }

 private:
  size_t Read(char* out, size_t length) {
    size_t total = 0;
    while (total < length) {
      size_t got = 0;
      if (platform::ReadFileHandle(FHandle, out + total, length - total, got) != 0 || got == 0) break;
      total += got;
    }
    return total;
  }
  void Close() {
    platform::CloseFileHandle(FHandle);
    FHandle = platform::kInvalidFileHandle;
  }

  std::string FPath;
  platform::TFileHandle FHandle = platform::kInvalidFileHandle;
  uint64_t FMatched = 0;
  std::string FBuffer;
};

TSnapshot::TSnapshot() : FItems(std::make_unique<TSnapshotTable>()) {}

TSnapshot::~TSnapshot() = default;

void TSnapshot::Report(const std::string& line) const {
  if (FReport) FReport(line);
}

bool TSnapshot::IsExists() const { return !FFileName.empty() && platform::FileExists(FFileName); }

// The pairs of a loaded file by each of their sides, for runs that pair renamed copies
// with their originals: a path on several pairs names none.
struct TSnapshot::TPairSides {
  struct TOther {
    std::string Path;
    bool Several = false;
  };
  std::unordered_map<std::string, TOther> TargetOf, SourceOf;

  static void Note(std::unordered_map<std::string, TOther>& map, std::string_view key, std::string_view other) {
    const auto [it, fresh] = map.try_emplace(std::string(key));
    if (fresh) it->second.Path.assign(other);
    else if (it->second.Path != other) it->second.Several = true;
  }
  void Add(std::string_view source, std::string_view target) {
    Note(TargetOf, source, target);
    Note(SourceOf, target, source);
  }
  static bool Find(const std::unordered_map<std::string, TOther>& map, std::string_view key, std::string& out) {
    auto it = map.find(std::string(key));
    if (it == map.end() || it->second.Several) return false;
    out = it->second.Path;
    return true;
  }
};

void TSnapshot::Load() {
  auto table = std::make_unique<TSnapshotTable>();
  auto sides = FKeepPairSides ? std::make_unique<TPairSides>() : nullptr;
  auto install = [&] {
    table->Finish();
    std::lock_guard<std::mutex> lock(FCSItem);
    FItems.swap(table);
    FSides.swap(sides);
    FCount.store(FItems->Count(), std::memory_order_release);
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
  std::unique_ptr<char[]> buffer(new char[kReadChunk]);
  uint32_t crc = 0;
  uint64_t total = 0;
  bool markSeen = false, notUtf16 = false;
  int oddByte = -1;           // a byte whose partner arrives with the next chunk
  uint32_t highSurrogate = 0;
  std::string line, source, target;
  line.reserve(1024);
  TTimeCache times;

  auto endLine = [&] {
    if (line.empty()) return;
    std::string_view sourceText, targetText;
    TLineFields fields;
    bool escaped = false;
    if (SplitLine(line, sourceText, targetText, fields, &escaped)) {
      if (escaped) {
        source.clear();
        target.clear();
        AppendUnescaped(source, sourceText);
        AppendUnescaped(target, targetText);
        sourceText = source;
        targetText = target;
      }
      TSnapshotRecord record;
      record.SourceModified = times.Read(fields.SourceTime);
      record.TargetModified = times.Read(fields.TargetTime);
      ReadSizes(fields, record);
      table->Append(sourceText, targetText, record);
      if (sides) sides->Add(sourceText, targetText);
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
        const size_t j = PrintableAsciiEnd(p, i, n);
        if (j > i) {
          const size_t old = line.size();
          line.resize(old + (j - i) / 2);
          NarrowAscii(p + i, j - i, line.data() + old);
          i = j;
          continue;
        }
      }
      unit(p[i] | (static_cast<uint32_t>(p[i + 1]) << 8));
      i += 2;
    }
    if (i < n) oddByte = p[i];
    if (total == n) table->ReserveForFile(static_cast<size_t>(size), n);
  }
  // An unterminated last line is a cut-off write, not a line: it is left out.

  if (readError != 0) {
    Report(BrokenWarning);
    table = std::make_unique<TSnapshotTable>();
    return install();
  }
  const bool crcMismatch = FLastCRC != 0.0 && static_cast<double>(crc) != FLastCRC;
  if (crcMismatch || (total > 0 && notUtf16)) {
    Report(BrokenWarning);
    platform::DeleteFileIfExists(FFileName);
    table = std::make_unique<TSnapshotTable>();
  }
  install();
}

size_t TSnapshot::Count() const { return FCount.load(std::memory_order_acquire); }

std::optional<TSnapshotItem> TSnapshot::FindItem(std::string_view source, std::string_view target) const {
  std::lock_guard<std::mutex> lock(FCSItem);
  TSnapshotItem item;
  if (!FItems->Find(source, target, item)) return std::nullopt;
  item.SourceFile = std::string(source);
  item.TargetFile = std::string(target);
  return item;
}

bool TSnapshot::FindTimes(std::string_view source, std::string_view target, TDateTime& sourceModified,
                          TDateTime& targetModified) const {
  std::lock_guard<std::mutex> lock(FCSItem);
  TSnapshotRecord record;
  if (!FItems->Find(source, target, record)) return false;
  sourceModified = record.SourceModified;
  targetModified = record.TargetModified;
  return true;
}

bool TSnapshot::FindRecord(const TFileItem& item, TSnapshotRecord& record) const {
  if (Count() == 0) return false;  // nothing loaded (a first run): no paths to build
  thread_local std::string source, target;
  source.clear();
  target.clear();
  item.AppendSourceFileName(source);
  item.AppendTargetFileName(target);
  std::lock_guard<std::mutex> lock(FCSItem);
  return FItems->Find(source, target, record);
}

bool TSnapshot::FindRecord(std::string_view source, std::string_view target, TSnapshotRecord& record) const {
  std::lock_guard<std::mutex> lock(FCSItem);
  return FItems->Find(source, target, record);
}

bool TSnapshot::FindPairedTarget(std::string_view source, std::string& target) const {
  std::lock_guard<std::mutex> lock(FCSItem);
  return FSides && TPairSides::Find(FSides->TargetOf, source, target);
}

bool TSnapshot::FindPairedSource(std::string_view target, std::string& source) const {
  std::lock_guard<std::mutex> lock(FCSItem);
  return FSides && TPairSides::Find(FSides->SourceOf, target, source);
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
  FOld = std::make_unique<TOldVersion>(FFileName);
  FWriteCRC = 0;
  FWriteBuffer.reserve(kWriteChunk + 4096);
  FWriteBuffer.append("\xFF\xFE", 2);
  return true;
}

void TSnapshot::Add(std::string_view source, std::string_view target, TDateTime sourceModified,
                    TDateTime targetModified, int64_t sourceSize, int64_t targetSize) {
  if (!FWriter.IsOpen()) return;
  AppendEscapedUtf16(FWriteBuffer, source);
  AppendAsciiUtf16(FWriteBuffer, "<>");
  AppendEscapedUtf16(FWriteBuffer, target);
  // The line's ASCII tail (times, sizes, line end) is made as bytes, then widened at once.
  char tail[2 * kDateTimeTextMax + 64];
  size_t n = 0;
  tail[n++] = '|';
  n += WriteDateTimeText(sourceModified, tail + n);
  tail[n++] = '|';
  n += WriteDateTimeText(targetModified, tail + n);
  if (sourceSize != kSizeNotRecorded && targetSize != kSizeNotRecorded) {
    for (const int64_t size : {sourceSize, targetSize}) {
      char digits[24];
      const size_t len = static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, size).ptr - digits);
      tail[n++] = '|';
      std::memcpy(tail + n, digits, len);
      n += len;
    }
  }
  tail[n++] = '\r';
  tail[n++] = '\n';
  AppendAsciiUtf16(FWriteBuffer, std::string_view(tail, n));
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
  if (now != then && RecordedSecond(now) != RecordedSecond(then)) return true;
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
    if (FOld && FOld->Same()) {
      const uint64_t matched = FOld->Matched();
      if (FOld->Continue(FWriteBuffer)) {
        FWriteBuffer.clear();  // equal so far: nothing to write yet
        return;
      }
      FWriteError = FOld->CopyPrefix(matched, FWriter);
    }
    if (FWriteError == 0) FWriteError = FWriter.Write(FWriteBuffer);
  }
  FWriteBuffer.clear();
}

bool TSnapshot::EndAdd() {
  if (!FWriter.IsOpen()) return false;
  FlushWriteBuffer();
  if (FWriteError == 0 && FOld && FOld->Same()) {
    if (FOld->EqualToTheEnd()) {
      // Byte for byte the version in place: it stays, and so does its CRC.
      FOld.reset();
      FWriter.Abort();
      FWriteBuffer = std::string();
      FLastCRC = static_cast<double>(FWriteCRC);
      return true;
    }
    FWriteError = FOld->CopyPrefix(FOld->Matched(), FWriter);  // the old version was longer
  }
  FOld.reset();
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
