#include "bench/kit/TreeShape.h"

#include <charconv>

namespace benchkit {

namespace {

constexpr uint64_t KiB = 1024;
constexpr uint64_t MiB = 1024 * KiB;

std::vector<TTreeShape> Presets() {
  std::vector<TTreeShape> list;
  // About 20,000 office-sized files and a few of 1 MiB, ~77 files per folder.
  list.push_back({"small", 1, 20000, 3, 6, 1 * KiB, 16 * KiB, 12, 1 * MiB, 1 * MiB});
  // About 200,000 tiny files in 1,555 folders.
  list.push_back({"many", 2, 200000, 4, 6, 16, 2 * KiB, 0, 0, 0});
  // A handful of large files: copy throughput.
  list.push_back({"big", 3, 0, 1, 2, 0, 0, 5, 100 * MiB, 200 * MiB});
  // One million empty files in 4,681 folders: memory per item. A no-change run reads no
  // contents, and empty files hold no data blocks, so the tree is quick to make and remove.
  list.push_back({"million", 4, 1000000, 4, 8, 0, 0, 0, 0, 0});
  return list;
}

bool ParseU64(const std::string& text, uint64_t& out) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && ptr == end && !text.empty();
}

}  // namespace

uint64_t TTreeShape::FolderCount() const {
  uint64_t count = 1, level = 1;
  for (uint32_t d = 0; d < Depth; ++d) {
    level *= FanOut;
    count += level;
  }
  return count;
}

std::optional<TTreeShape> FindPreset(const std::string& name) {
  for (auto& p : Presets())
    if (p.Name == name) return p;
  return std::nullopt;
}

std::vector<std::string> PresetNames() {
  std::vector<std::string> names;
  for (auto& p : Presets()) names.push_back(p.Name);
  return names;
}

std::string ApplyOverride(TTreeShape& shape, const std::string& assignment) {
  const auto eq = assignment.find('=');
  if (eq == std::string::npos) return "expected key=value: " + assignment;
  const std::string key = assignment.substr(0, eq);
  uint64_t v = 0;
  if (!ParseU64(assignment.substr(eq + 1), v)) return "not a number: " + assignment;
  if (key == "seed") shape.Seed = v;
  else if (key == "files") shape.Files = v;
  else if (key == "depth") shape.Depth = static_cast<uint32_t>(v);
  else if (key == "fanout") shape.FanOut = static_cast<uint32_t>(v);
  else if (key == "min_size") shape.MinSize = v;
  else if (key == "max_size") shape.MaxSize = v;
  else if (key == "large_files") shape.LargeFiles = v;
  else if (key == "large_min_size") shape.LargeMinSize = v;
  else if (key == "large_max_size") shape.LargeMaxSize = v;
  else return "unknown key: " + key;
  return "";
}

std::string Describe(const TTreeShape& s) {
  std::string out;
  auto line = [&out](const char* k, uint64_t v) {
    out += k;
    out += '=';
    out += std::to_string(v);
    out += '\n';
  };
  out += "name=" + s.Name + "\n";
  line("seed", s.Seed);
  line("files", s.Files);
  line("depth", s.Depth);
  line("fanout", s.FanOut);
  line("min_size", s.MinSize);
  line("max_size", s.MaxSize);
  line("large_files", s.LargeFiles);
  line("large_min_size", s.LargeMinSize);
  line("large_max_size", s.LargeMaxSize);
  line("total_files", s.TotalFiles());
  line("folders", s.FolderCount());
  return out;
}

std::string Validate(const TTreeShape& s) {
  if (s.Depth > 0 && s.FanOut == 0) return "fanout must be at least 1 when depth > 0";
  if (s.Depth > 8) return "depth above 8 is not supported";
  if (s.FolderCount() > 10'000'000) return "too many folders";
  if (s.MinSize > s.MaxSize) return "min_size above max_size";
  if (s.LargeMinSize > s.LargeMaxSize) return "large_min_size above large_max_size";
  if (s.TotalFiles() > 100'000'000) return "too many files";
  // Every folder holds a file: tools differ on empty folders (rclone skips them).
  if (s.TotalFiles() < s.FolderCount()) return "fewer files than folders";
  return "";
}

}  // namespace benchkit
