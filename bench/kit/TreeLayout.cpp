/*
 * Derives every folder and file of a benchmark tree from its shape and seed, without storing the
 * files. The constructor builds all folder paths breadth first. File recomputes one file's folder,
 * size, time, content seed and name from that index's own random stream on each call, and FilePath
 * joins the result with its folder path. PickSize spreads sizes evenly over powers of two.
 * FillContent yields a file's bytes at any offset, so the generator and the change set can write
 * the same data independently.
 */
#include "bench/kit/TreeLayout.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bench/kit/Rng.h"

namespace benchkit {

namespace {

const char* const kFolderWords[] = {"Projects", "Photos", "Music",  "Documents", "Archive",
                                    "Work",     "Shared", "Misc",   "Notes",     "Reports",
                                    "Clients",  "Design", "Source", "Invoices",  "Travel"};
const char* const kFileWords[] = {"report", "photo",  "notes",   "invoice", "draft",
                                  "backup", "song",   "data",    "readme",  "summary",
                                  "budget", "letter", "minutes", "scan",    "plan"};
const char* const kExtensions[] = {".txt", ".jpg", ".pdf", ".docx", ".csv", ".png", ".log", ".dat"};
const char* const kLargeExtensions[] = {".mkv", ".iso", ".zip", ".tar", ".img"};

constexpr int64_t kBaseTime = 1704067200;  // 2024-01-01 00:00:00 UTC
constexpr int64_t kYear = 365 * 86400;

template <size_t N>
const char* Pick(const char* const (&words)[N], uint64_t r) {
  // The value modulo the array size picks the word.
  return words[r % N];
}

}  // namespace

uint64_t PickSize(uint64_t random1, uint64_t random2, uint64_t lo, uint64_t hi) {
  if (hi <= lo) return lo;
  // Base 1 when lo is 0, so doubling never stays at zero.
  const uint64_t base = lo == 0 ? 1 : lo;
  int octaves = 0;
  while (octaves < 62 && (base << (octaves + 1)) < hi) ++octaves;
  // With lo = 1024 and hi = 8192, octaves is 2. Octave 0, 1 or 2 then gives [1024, 2047], [2048,
  // 4095] or [4096, 8192], each with chance 1/3.
  const int octave = static_cast<int>(random1 % (octaves + 1));
  uint64_t from = base << octave;
  const uint64_t to = octave == octaves ? hi : std::min(hi, (base << (octave + 1)) - 1);
  // Octave 0 starts at lo itself, which covers lo = 0 where base was raised to 1.
  if (octave == 0) from = lo;
  return from + random2 % (to - from + 1);
}

void FillContent(uint64_t seed, uint64_t offset, char* buffer, size_t size) {
  // Each 8-byte word is its own mix of (seed, word number): random access for free.
  uint64_t word = offset / 8;
  size_t done = 0;
  while (done + 8 <= size) {
    const uint64_t v = Mix64(seed + word++);
    std::memcpy(buffer + done, &v, 8);
    done += 8;
  }
  // A tail under 8 bytes takes the start of the next word's value, the same bytes a longer read
  // would put there.
  if (done < size) {
    const uint64_t v = Mix64(seed + word);
    std::memcpy(buffer + done, &v, size - done);
  }
}

// Breadth first: each level's folders fill one index range, and their parents fill the range
// before it, so a parent always has a smaller index. FanOut 3 and Depth 2 give 1 + 3 + 9 = 13
// folders.
TTreeLayout::TTreeLayout(const TTreeShape& shape) : FShape(shape) {
  FFolders.push_back("");
  FLevels.push_back(0);
  size_t levelBegin = 0, levelEnd = 1;
  for (uint32_t level = 1; level <= shape.Depth; ++level) {
    for (size_t parent = levelBegin; parent < levelEnd; ++parent) {
      for (uint32_t child = 0; child < shape.FanOut; ++child) {
        // Seeded by the new folder's index. The two-digit child number keeps siblings distinct
        // even when their words match.
        TRng r(SubSeed(shape.Seed, stFolder, FFolders.size()));
        char name[64];
        std::snprintf(name, sizeof name, "%s %02u", Pick(kFolderWords, r.Next()), child);
        const std::string& p = FFolders[parent];
        FFolders.push_back(p.empty() ? std::string(name) : p + "/" + name);
        FLevels.push_back(level);
      }
    }
    levelBegin = levelEnd;
    levelEnd = FFolders.size();
  }
}

TFileFacts TTreeLayout::File(uint64_t index) const {
  TRng r(SubSeed(FShape.Seed, stFile, index));
  TFileFacts f;
  // Drawn for anchors too, so every later draw keeps its place in the stream.
  const uint64_t folderPick = r.Next();
  f.Folder = static_cast<uint32_t>(IsAnchor(index) ? index : folderPick % FFolders.size());
  // Indices from Files upward are the large files.
  const bool large = index >= FShape.Files;
  const uint64_t s1 = r.Next(), s2 = r.Next();
  f.Size = large ? PickSize(s1, s2, FShape.LargeMinSize, FShape.LargeMaxSize)
                 : PickSize(s1, s2, FShape.MinSize, FShape.MaxSize);
  f.MTimeSec = kBaseTime + static_cast<int64_t>(r.Below(kYear));
  f.MTimeNsec = static_cast<uint32_t>(r.Below(1000000000));
  f.ContentSeed = r.Next();
  const char* word = Pick(kFileWords, r.Next());
  if (index % 101 == 7) word = "r\xC3\xA9sum\xC3\xA9";  // a non-ASCII name now and then
  // Index 5 gives "copy of <word>_0000005<ext>". The printed index makes every name in the tree
  // distinct.
  const char* prefix = index % 37 == 5 ? "copy of " : "";
  const char* ext = large ? Pick(kLargeExtensions, r.Next()) : Pick(kExtensions, r.Next());
  char name[128];
  std::snprintf(name, sizeof name, "%s%s_%07llu%s", prefix, word,
                static_cast<unsigned long long>(index), ext);
  f.Name = name;
  return f;
}

// Recomputes the whole File on every call.
std::string TTreeLayout::FilePath(uint64_t index) const {
  const TFileFacts f = File(index);
  const std::string& folder = FFolders[f.Folder];
  return folder.empty() ? f.Name : folder + "/" + f.Name;
}

}  // namespace benchkit
