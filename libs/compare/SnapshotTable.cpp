#include "libs/compare/SnapshotTable.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <queue>

namespace {

constexpr size_t kRestartEvery = 16;
// Lines out of order are sorted in batches of this many (bounded scratch memory).
constexpr size_t kLateBatch = 64 * 1024;
// A lookup further ahead than this bisects instead of stepping.
constexpr size_t kForwardSteps = 2 * kRestartEvery;

int ComparePair(std::string_view s1, std::string_view t1, std::string_view s2, std::string_view t2) {
  const int c = s1.compare(s2);
  return c != 0 ? c : t1.compare(t2);
}

size_t SharedPrefix(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  while (i + 8 <= n) {
    uint64_t x, y;
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    if (x != y) return i + static_cast<size_t>(__builtin_ctzll(x ^ y) / 8);
    i += 8;
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

char* PutVar(char* p, uint64_t v) {
  while (v >= 0x80) {
    *p++ = static_cast<char>((v & 0x7F) | 0x80);
    v >>= 7;
  }
  *p++ = static_cast<char>(v);
  return p;
}

char* PutBytes(char* p, std::string_view s) {
  if (!s.empty()) std::memcpy(p, s.data(), s.size());
  return p + s.size();
}

const char* GetVar(const char* p, uint64_t& v) {
  v = 0;
  unsigned shift = 0;
  for (;;) {
    const auto b = static_cast<unsigned char>(*p++);
    v |= static_cast<uint64_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) return p;
    shift += 7;
  }
}

// Times are whole seconds almost always: kept as a count of seconds wherever that gives
// back the very same value, else as the value itself.
TDateTime TimeOfSeconds(int64_t secs) {
  if (secs >= 0) return static_cast<double>(secs / 86400) + static_cast<double>(secs % 86400) * 1000.0 / MSecsPerDay;
  const int64_t q = -secs / 86400, r = -secs % 86400;
  return static_cast<double>(-q) - static_cast<double>(r) * 1000.0 / MSecsPerDay;
}

bool SecondsOfTime(TDateTime t, int64_t& secs) {
  if (!(std::fabs(t) < 1e7)) return false;
  const double days = std::trunc(t);
  // Rounded by hand (not llround, a library call per time): the result is checked below.
  const auto ms = static_cast<int64_t>(std::fabs(t - days) * MSecsPerDay + 0.5);
  if (ms % 1000 != 0 || ms >= 86400000) return false;
  const auto d = static_cast<int64_t>(days);
  secs = t >= 0 ? d * 86400 + ms / 1000 : d * 86400 - ms / 1000;
  const TDateTime back = TimeOfSeconds(secs);
  return std::memcmp(&back, &t, sizeof t) == 0;
}

// At most this many bytes per time.
constexpr size_t kTimeBytes = 1 + sizeof(TDateTime);

char* PutTime(char* p, TDateTime t) {
  int64_t secs;
  if (SecondsOfTime(t, secs)) {
    const uint64_t zigzag = (static_cast<uint64_t>(secs) << 1) ^ static_cast<uint64_t>(secs >> 63);
    return PutVar(p, zigzag << 1);
  }
  *p++ = 1;
  std::memcpy(p, &t, sizeof t);
  return p + sizeof t;
}

const char* GetTime(const char* p, TDateTime& t) {
  uint64_t code;
  p = GetVar(p, code);
  if (code == 1) {
    std::memcpy(&t, p, sizeof t);
    return p + sizeof t;
  }
  const uint64_t zigzag = code >> 1;
  t = TimeOfSeconds(static_cast<int64_t>(zigzag >> 1) ^ -static_cast<int64_t>(zigzag & 1));
  return p;
}

// Sizes are -2 (none), -1 (no side) or a size.
char* PutSize(char* p, int64_t size) { return PutVar(p, static_cast<uint64_t>(size) + 2); }
const char* GetSize(const char* p, int64_t& size) {
  uint64_t v;
  p = GetVar(p, v);
  size = static_cast<int64_t>(v - 2);
  return p;
}

}  // namespace

// Pairs in ascending order, each stored as what it adds to the one before (see the header).
// Per pair: shared source prefix, length of the rest, the rest; shared target prefix, 0 when
// the target's rest equals the source's rest or else 2 × its length + 1 and the rest; the
// two times; the two sizes.
class TSnapshotTable::TRun {
 public:
  void Reserve(size_t bytes) { FBytes.reserve(bytes); }
  size_t Capacity() const { return FBytes.capacity(); }

  void Append(std::string_view source, std::string_view target, const TSnapshotRecord& r) {
    size_t ss = 0, ts = 0;
    if (FCount % kRestartEvery == 0) {
      FRestarts.push_back(FBytes.size());
    } else {
      ss = SharedPrefix(FLastSource, source);
      ts = SharedPrefix(FLastTarget, target);
    }
    const std::string_view sRest = source.substr(ss), tRest = target.substr(ts);
    const bool sameRest = tRest == sRest;
    const size_t old = FBytes.size();
    FBytes.resize(old + 4 * 10 + sRest.size() + (sameRest ? 0 : tRest.size()) + 2 * kTimeBytes + 2 * 10);
    char* p = FBytes.data() + old;
    p = PutVar(p, ss);
    p = PutVar(p, sRest.size());
    p = PutBytes(p, sRest);
    p = PutVar(p, ts);
    if (sameRest) {
      *p++ = 0;
    } else {
      p = PutVar(p, tRest.size() * 2 + 1);
      p = PutBytes(p, tRest);
    }
    p = PutTimeCached(p, r.SourceModified);
    p = PutTimeCached(p, r.TargetModified);
    p = PutSize(p, r.SourceSize);
    p = PutSize(p, r.TargetSize);
    FBytes.resize(static_cast<size_t>(p - FBytes.data()));
    FLastSource.assign(source);
    FLastTarget.assign(target);
    ++FCount;
  }

  size_t Count() const { return FCount; }
  std::string_view LastSource() const { return FLastSource; }
  std::string_view LastTarget() const { return FLastTarget; }
  size_t HeldBytes() const { return FBytes.capacity() + FRestarts.capacity() * sizeof(size_t); }
  size_t Size() const { return FBytes.size(); }
  size_t Restarts() const { return FRestarts.size(); }
  size_t RestartOffset(size_t k) const { return FRestarts[k]; }

  // Decodes the pair at `offset` on top of the pair before it (in source and target);
  // returns the offset of the next one.
  size_t Decode(size_t offset, std::string& source, std::string& target, TSnapshotRecord& r) const {
    const char* p = FBytes.data() + offset;
    uint64_t ss, sl, ts, code;
    p = GetVar(p, ss);
    p = GetVar(p, sl);
    source.resize(ss);
    source.append(p, sl);
    const char* sRest = p;
    p += sl;
    p = GetVar(p, ts);
    p = GetVar(p, code);
    target.resize(ts);
    if (code == 0) {
      target.append(sRest, sl);
    } else {
      target.append(p, (code - 1) / 2);
      p += (code - 1) / 2;
    }
    p = GetTime(p, r.SourceModified);
    p = GetTime(p, r.TargetModified);
    p = GetSize(p, r.SourceSize);
    p = GetSize(p, r.TargetSize);
    return static_cast<size_t>(p - FBytes.data());
  }

 private:
  std::string FBytes;
  std::vector<size_t> FRestarts;  // offset of every kRestartEvery-th pair (stored whole)
  size_t FCount = 0;
  std::string FLastSource, FLastTarget;
  // Consecutive pairs often carry the same time: its code is made once.
  TDateTime FLastTime = 0.0;
  char FLastTimeCode[kTimeBytes] = {0};  // the code of 0.0
  size_t FLastTimeLen = 1;

  char* PutTimeCached(char* p, TDateTime t) {
    if (std::memcmp(&t, &FLastTime, sizeof t) != 0) {
      FLastTime = t;
      FLastTimeLen = static_cast<size_t>(PutTime(FLastTimeCode, t) - FLastTimeCode);
    }
    std::memcpy(p, FLastTimeCode, FLastTimeLen);
    return p + FLastTimeLen;
  }
};

// A position in a run: the decoded pair at Index (unless AtEnd) and where the next starts.
struct TSnapshotTable::TCursor {
  const TRun* Run = nullptr;
  size_t Index = 0;
  size_t Next = 0;
  bool AtEnd = true;
  std::string Source, Target;
  TSnapshotRecord Record;
  // The last lookup: every pair before the cursor sorts before it.
  bool HasLast = false;
  std::string LastSource, LastTarget;

  void Start(const TRun& run, size_t restart) {
    Run = &run;
    HasLast = false;
    AtEnd = restart >= run.Restarts();
    if (AtEnd) return;
    Index = restart * kRestartEvery;
    Next = run.Decode(run.RestartOffset(restart), Source, Target, Record);
  }
  void Step() {
    if (AtEnd) return;
    if (Index + 1 >= Run->Count()) {
      AtEnd = true;
      return;
    }
    ++Index;
    Next = Run->Decode(Next, Source, Target, Record);
  }
  int Compare(std::string_view source, std::string_view target) const {
    return ComparePair(Source, Target, source, target);
  }
  // Moves to the first pair not before (source, target).
  void Seek(std::string_view source, std::string_view target) {
    size_t lo = 0, hi = Run->Restarts();
    while (lo < hi) {
      const size_t mid = lo + (hi - lo) / 2;
      Run->Decode(Run->RestartOffset(mid), Source, Target, Record);
      if (Compare(source, target) <= 0) lo = mid + 1;
      else hi = mid;
    }
    Start(*Run, lo == 0 ? 0 : lo - 1);
    while (!AtEnd && Compare(source, target) < 0) Step();
  }
};

TSnapshotTable::TSnapshotTable() : FMain(std::make_unique<TRun>()), FCursor(std::make_unique<TCursor>()) {}

TSnapshotTable::~TSnapshotTable() = default;

void TSnapshotTable::ReserveForFile(size_t fileBytes, size_t bytesRead) {
  if (bytesRead == 0 || fileBytes <= bytesRead) return;
  // What the first part of the file took, scaled to the whole, and a little more: growing
  // later would copy everything once.
  const double scale = static_cast<double>(fileBytes) / static_cast<double>(bytesRead);
  FMain->Reserve(static_cast<size_t>(static_cast<double>(FMain->Size()) * scale * 1.05) + 4096);
}

void TSnapshotTable::Append(std::string_view source, std::string_view target, const TSnapshotRecord& record) {
  if (FMain->Count() == 0 || ComparePair(source, target, FMain->LastSource(), FMain->LastTarget()) > 0) {
    FMain->Append(source, target, record);
    return;
  }
  // Out of order (or a pair again): it comes later in the file than any equal pair stored
  // in order, so it wins over it in Finish.
  FLate.push_back({FLateBytes.size(), static_cast<uint32_t>(source.size()), static_cast<uint32_t>(target.size()),
                   record});
  FLateBytes.append(source);
  FLateBytes.append(target);
  if (FLate.size() >= kLateBatch) FlushLate();
}

void TSnapshotTable::FlushLate() {
  if (FLate.empty()) return;
  auto source = [&](const TLate& e) { return std::string_view(FLateBytes).substr(e.Offset, e.SourceLen); };
  auto target = [&](const TLate& e) {
    return std::string_view(FLateBytes).substr(e.Offset + e.SourceLen, e.TargetLen);
  };
  std::vector<uint32_t> order(FLate.size());
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return ComparePair(source(FLate[a]), target(FLate[a]), source(FLate[b]), target(FLate[b])) < 0;
  });
  auto run = std::make_unique<TRun>();
  for (size_t k = 0; k < order.size(); ++k) {
    const TLate& e = FLate[order[k]];
    // Of equal pairs the last line counts: stable order puts it last.
    if (k + 1 < order.size() &&
        ComparePair(source(e), target(e), source(FLate[order[k + 1]]), target(FLate[order[k + 1]])) == 0)
      continue;
    run->Append(source(e), target(e), e.Record);
  }
  FLateRuns.push_back(std::move(run));
  FLate.clear();
  FLateBytes.clear();
}

void TSnapshotTable::Finish() {
  FlushLate();
  FLate = {};
  FLateBytes = std::string();
  *FCursor = TCursor();
  if (FLateRuns.empty()) return;

  // Merge: the main run first, then the late runs in file order; of equal pairs the one
  // from the latest run counts.
  std::vector<const TRun*> runs{FMain.get()};
  size_t bytes = FMain->Size();
  for (const auto& r : FLateRuns) {
    runs.push_back(r.get());
    bytes += r->Size();
  }
  std::vector<TCursor> cursors(runs.size());
  auto later = [&](size_t a, size_t b) {  // heap order: smallest pair on top, then the latest run
    const int c = ComparePair(cursors[a].Source, cursors[a].Target, cursors[b].Source, cursors[b].Target);
    return c != 0 ? c > 0 : a < b;
  };
  std::priority_queue<size_t, std::vector<size_t>, decltype(later)> heap(later);
  for (size_t k = 0; k < runs.size(); ++k) {
    cursors[k].Start(*runs[k], 0);
    if (!cursors[k].AtEnd) heap.push(k);
  }
  auto merged = std::make_unique<TRun>();
  merged->Reserve(bytes);
  while (!heap.empty()) {
    const size_t best = heap.top();
    heap.pop();
    TCursor& b = cursors[best];
    merged->Append(b.Source, b.Target, b.Record);
    while (!heap.empty() && cursors[heap.top()].Compare(b.Source, b.Target) == 0) {
      const size_t k = heap.top();
      heap.pop();
      cursors[k].Step();
      if (!cursors[k].AtEnd) heap.push(k);
    }
    b.Step();
    if (!b.AtEnd) heap.push(best);
  }
  cursors.clear();
  FLateRuns.clear();
  FMain = std::move(merged);
}

size_t TSnapshotTable::Count() const { return FMain->Count(); }

size_t TSnapshotTable::HeldBytes() const { return FMain->HeldBytes(); }

bool TSnapshotTable::Find(std::string_view source, std::string_view target, TSnapshotRecord& record) const {
  if (FMain->Count() == 0) return false;
  TCursor& c = *FCursor;
  bool stepped = false;
  if (c.Run == FMain.get() && c.HasLast && ComparePair(source, target, c.LastSource, c.LastTarget) >= 0) {
    stepped = true;
    for (size_t steps = 0; !c.AtEnd && c.Compare(source, target) < 0; ++steps) {
      if (steps == kForwardSteps) {
        stepped = false;
        break;
      }
      c.Step();
    }
  }
  if (!stepped) {
    c.Run = FMain.get();
    c.Seek(source, target);
  }
  c.HasLast = true;
  c.LastSource.assign(source);
  c.LastTarget.assign(target);
  if (c.AtEnd || c.Compare(source, target) != 0) return false;
  record = c.Record;
  return true;
}
