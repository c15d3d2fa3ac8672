/*
 * Finds the first pair of task folders that overlap. Each folder pair adds two roots, the source
 * at index 2i and the target at 2i+1, each holding a comparable path. Every root is then compared
 * with every later root. Equal paths are reported as Same; nested paths are reported as outer and
 * inner, unless `keptOut` says the listing never reaches the inner folder.
 */
#include "libs/task/FolderOverlap.h"

#include "libs/utils/PathUtils.h"
#include "platform/FolderProbe.h"

namespace {

struct TRoot {
  std::string Text;      // as the task names it
  std::string Resolved;  // compared
  bool IsSource;
  size_t Pair;
};

// Trailing slashes are dropped so "/a/" and "/a" compare equal, but "/" stays.
std::string Comparable(const std::string& folder) {
  std::string p = IsRemotePath(folder) ? folder : platform::ResolvedPath(folder);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

}  // namespace

std::optional<TFolderOverlap> FindFolderOverlap(const std::vector<TOverlapPair>& pairs, bool twoWay,
                                                const TKeptOutFn& keptOut) {
  std::vector<TRoot> roots;
  for (size_t i = 0; i < pairs.size(); ++i) {
    roots.push_back({pairs[i].Source, Comparable(pairs[i].Source), true, i});
    roots.push_back({pairs[i].Target, Comparable(pairs[i].Target), false, i});
  }
  auto samePair = [&](size_t i, size_t j) {
    // Relies on the source of pair i sitting at roots[2i] and its target at roots[2i+1].
    return i == j || (roots[2 * i].Resolved == roots[2 * j].Resolved &&
                      roots[2 * i + 1].Resolved == roots[2 * j + 1].Resolved);
  };
  for (size_t a = 0; a < roots.size(); ++a) {
    for (size_t b = a + 1; b < roots.size(); ++b) {
      const TRoot& x = roots[a];
      const TRoot& y = roots[b];
      if (x.Pair != y.Pair && samePair(x.Pair, y.Pair)) continue;  // a duplicate is listed once
      if (x.Pair != y.Pair && x.IsSource && y.IsSource && !twoWay) continue;  // read only
      if (x.Resolved.empty() || y.Resolved.empty()) continue;  // the check refuses those itself
      if (x.Resolved == y.Resolved) return TFolderOverlap{x.Text, y.Text, true, x.IsSource};
      const TRoot* outer = IsSubPath(x.Resolved, y.Resolved) ? &x : IsSubPath(y.Resolved, x.Resolved) ? &y : nullptr;
      if (!outer) continue;
      const TRoot* inner = outer == &x ? &y : &x;
      // The inner folder as the outer one's listing would name it.
      const size_t below = outer->Resolved == "/" ? 1 : outer->Resolved.size() + 1;
      const std::string innerAsListed = IncludeTrailingPathDelimiter(outer->Text) + inner->Resolved.substr(below);
      if (keptOut && keptOut(outer->Text, innerAsListed, outer->IsSource)) continue;
      return TFolderOverlap{outer->Text, inner->Text, false, outer->IsSource};
    }
  }
  return std::nullopt;
}
