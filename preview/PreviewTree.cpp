/*
 * Builds and maintains the rows that both preview panes draw. Build turns the queue's items, in
 * map order, into a flat vector of nodes linked by parent, first-child and next-sibling indices.
 * RebuildRows then walks the expanded, unhidden nodes depth-first into FRows. Expanding, hiding
 * and sorting change only flags or sibling links and then rebuild the rows. Selection is a flag on
 * each node, and FSelectedCount is kept in step by SetSelected and HideNode. Nodes keep their
 * vector positions for the tree's lifetime, since Sort relinks siblings without moving them, so
 * FindNode can binary-search them by item identity.
 */
#include "preview/PreviewTree.h"

#include <algorithm>
#include <unordered_map>

namespace {

// An item whose delete action has already succeeded. It is never inserted, and
// RefreshValidChildCount does not count it.
bool DeletedAndDone(const TFileItem& item) {
  return item.ActionCategory() == fcDelete && item.State == fsSuccessfully;
}

// Source-side values, so that both panes order alike.
int CompareBy(TPreviewSortKey key, const TFileItem& a, const TFileItem& b) {
  switch (key) {
    case TPreviewSortKey::Action: return int(a.Action) - int(b.Action);
    case TPreviewSortKey::Path: return a.SourceFileName().compare(b.SourceFileName());
    // A three-way result of -1, 0 or 1, with the bool turning into 1 when a is larger. Subtracting
    // 64-bit sizes could overflow the int.
    case TPreviewSortKey::Size: return a.SourceSize < b.SourceSize ? -1 : a.SourceSize > b.SourceSize;
    case TPreviewSortKey::Modified:
      return a.SourceModified < b.SourceModified ? -1 : a.SourceModified > b.SourceModified;
    case TPreviewSortKey::Percent: return a.Percent() - b.Percent();
  }
  // Reached only for a key outside the enum. Returning 0 keeps the stable sort's current order.
  return 0;
}

}  // namespace

bool TPreviewTree::Insertable(const TFileItem& item) { return item.Valid && !DeletedAndDone(item); }

// Every count is zeroed before any item adds to them. Only DeletedAndDone is tested here, so
// invalid items still contribute their 1 through UpdateValidChildCount.
void TPreviewTree::RefreshValidChildCount(const TFileItemMap& items) {
  for (TFileItem* item : items) item->ValidChildCount = 0;
  for (TFileItem* item : items)
    if (!DeletedAndDone(*item)) item->UpdateValidChildCount(1);
}

// shrink_to_fit gives back the capacity of a large previous fill. The summaries reset so that the
// next Build counts from zero.
void TPreviewTree::Clear() {
  FNodes.clear();
  FNodes.shrink_to_fit();
  FRows.clear();
  FRows.shrink_to_fit();
  FFirstRoot = None;
  FSelectedCount = 0;
  LeftSummary = RightSummary = {};
}

// Only sides where the item exists change. Example: a 100-byte file in the source only, with d =
// -1, lowers the left FileNumber by 1 and the left TotalSize by 100, and leaves RightSummary
// alone.
void TPreviewTree::CountItem(const TFileItem& item, int d) {
  const bool dir = item.IsDirectory();
  for (int side = 0; side < 2; ++side) {
    const bool exists = side == 0 ? item.ExistsInSource() : item.ExistsInTarget();
    if (!exists) continue;
    TViewSummary& s = side == 0 ? LeftSummary : RightSummary;
    if (dir) {
      s.DirNumber += d;
    } else {
      s.FileNumber += d;
      const int64_t size = side == 0 ? item.SourceSize : item.TargetSize;
      if (size > 0) s.TotalSize += d * size;
    }
  }
}

void TPreviewTree::Build(const TFileItemMap& items, TViewType view,
                         const std::function<void(TFileItem&)>& perItem) {
  Clear();
  FView = view;
  // A folder's node and its last child so far; only folders go in here, and only for the
  // fill: children follow their folder in map order, never precede it.
  struct TOpen {
    uint32_t Node;
    uint32_t LastChild;
  };
  std::unordered_map<const TFileItem*, TOpen> folders;
  // The tail of the top-level chain, kept for the same O(1) append.
  uint32_t lastRoot = None;
  FNodes.reserve(items.size());
  for (TFileItem* item : items) {
    if (!Insertable(*item)) continue;
    const bool flat = view == vtToBeSynced;
    // In the flat vtToBeSynced view, root directories and skipped items are left out. Every other
    // item becomes a top-level row, because flat bypasses both the parent lookup and the folder
    // registration.
    if (flat && (item->IsRootDirectory() || item->ActionCategory() == fcSkip)) continue;
    if (perItem) perItem(*item);
    // The position the node will take at push_back, so links can point to it before it is stored.
    const uint32_t index = uint32_t(FNodes.size());
    TNode node;
    node.Item = item;
    node.Flags = nfExpanded;
    TOpen* parent = nullptr;
    // A parent is found only if its folder was inserted earlier. An item whose folder was not
    // inserted joins the top level instead of being dropped.
    if (!flat && item->ParentItem()) {
      auto it = folders.find(item->ParentItem());
      if (it != folders.end()) parent = &it->second;
    }
    if (parent) {
      node.Parent = parent->Node;
      // Clamped, so nesting deeper than UINT16_MAX levels saturates rather than wraps to 0.
      node.Level = uint16_t(std::min<int>(FNodes[parent->Node].Level + 1, UINT16_MAX));
      if (parent->LastChild == None)
        FNodes[parent->Node].FirstChild = index;
      else
        FNodes[parent->LastChild].NextSibling = index;
      parent->LastChild = index;
    } else {
      if (lastRoot == None)
        FFirstRoot = index;
      else
        FNodes[lastRoot].NextSibling = index;
      lastRoot = index;
    }
    // In vtChanged, an item with no live item in its subtree keeps its node, so links and FindNode
    // still work. Its flag makes AppendRows skip it together with everything below it.
    if (view == vtChanged && !item->IsRootDirectory() && item->ValidChildCount == 0)
      node.Flags |= nfHiddenInView;
    FNodes.push_back(node);
    if (!flat && item->IsDirectory()) folders.emplace(item, TOpen{index, None});
    CountItem(*item, +1);
  }
  RebuildRows();
}

bool TPreviewTree::HasChildren(uint32_t node) const {
  for (uint32_t c = FNodes[node].FirstChild; c != None; c = FNodes[c].NextSibling)
    if (!(FNodes[c].Flags & (nfHidden | nfHiddenInView))) return true;
  return false;
}

// A stack holds the sibling to resume at after a subtree is done. Example: expanded root A with
// children a1 and a2, then root B. B waits on the stack while a1 and a2 are appended, giving rows
// A, a1, a2, B. A hidden node is skipped without descending.
void TPreviewTree::AppendRows(uint32_t first) {
  // Iterative depth-first walk: nesting can be thousands of levels deep.
  std::vector<uint32_t> stack;
  uint32_t n = first;
  for (;;) {
    while (n != None) {
      const TNode& node = FNodes[n];
      if (node.Flags & (nfHidden | nfHiddenInView)) {
        n = node.NextSibling;
        continue;
      }
      FRows.push_back(n);
      if ((node.Flags & nfExpanded) && node.FirstChild != None) {
        stack.push_back(node.NextSibling);
        n = node.FirstChild;
      } else {
        n = node.NextSibling;
      }
    }
    if (stack.empty()) break;
    n = stack.back();
    stack.pop_back();
  }
}

void TPreviewTree::RebuildRows() {
  FRows.clear();
  AppendRows(FFirstRoot);
  // A collapse can shrink the rows a great deal, so their spare capacity is released.
  FRows.shrink_to_fit();
}

// lower_bound is only valid while node order matches CompareIdentity order, which Build gets from
// map order. The pointer comparison afterwards returns None for items Build skipped.
uint32_t TPreviewTree::FindNode(const TFileItem* item) const {
  if (!item) return None;
  const auto it = std::lower_bound(FNodes.begin(), FNodes.end(), item, [](const TNode& n, const TFileItem* i) {
    return TFileItem::CompareIdentity(n.Item, i) < 0;
  });
  if (it == FNodes.end() || it->Item != item) return None;
  return uint32_t(it - FNodes.begin());
}

// A linear scan over the visible rows.
int64_t TPreviewTree::RowOfNode(uint32_t node) const {
  const auto it = std::find(FRows.begin(), FRows.end(), node);
  return it == FRows.end() ? -1 : int64_t(it - FRows.begin());
}

// An unchanged state or an out-of-range node returns before any rebuild. On collapse, the rows
// following the folder's row with a deeper Level are its visible descendants. They must be
// deselected using the old FRows, before RebuildRows drops them.
void TPreviewTree::SetExpanded(uint32_t node, bool expanded) {
  if (node >= FNodes.size() || IsExpanded(node) == expanded) return;
  if (expanded)
    FNodes[node].Flags |= nfExpanded;
  else
    FNodes[node].Flags &= ~nfExpanded;
  // A collapsed folder keeps no selection inside it: nothing hidden can be acted on.
  if (!expanded) {
    const int64_t row = RowOfNode(node);
    if (row >= 0)
      for (size_t r = size_t(row) + 1; r < FRows.size() && FNodes[FRows[r]].Level > FNodes[node].Level; ++r)
        SetSelected(r, false);
  }
  RebuildRows();
}

void TPreviewTree::ExpandAll() {
  for (TNode& n : FNodes) n.Flags |= nfExpanded;
  RebuildRows();
}

// The count changes only on a real flip, so repeated calls keep FSelectedCount exact.
void TPreviewTree::SetSelected(size_t row, bool selected) {
  TNode& n = FNodes[FRows[row]];
  if (bool(n.Flags & nfSelected) == selected) return;
  if (selected) {
    n.Flags |= nfSelected;
    ++FSelectedCount;
  } else {
    n.Flags &= ~nfSelected;
    --FSelectedCount;
  }
}

// Clears every node, including hidden ones and those inside collapsed folders.
void TPreviewTree::ClearSelection() {
  for (TNode& n : FNodes) n.Flags &= ~nfSelected;
  FSelectedCount = 0;
}

// Only visible rows get selected. Nodes inside collapsed folders stay as they were.
void TPreviewTree::SelectAll() {
  for (size_t r = 0; r < FRows.size(); ++r) SetSelected(r, true);
}

// Walking FRows yields only visible selected nodes, in display order.
std::vector<TFileItem*> TPreviewTree::SelectedItems() const {
  std::vector<TFileItem*> out;
  if (FSelectedCount == 0) return out;
  for (uint32_t n : FRows)
    if (FNodes[n].Flags & nfSelected) out.push_back(FNodes[n].Item);
  return out;
}

// Selection is dropped together with the hide so that FSelectedCount stays exact. The rows are not
// rebuilt here, so the caller must call RebuildRows.
void TPreviewTree::HideNode(uint32_t node) {
  TNode& n = FNodes[node];
  if (n.Flags & nfSelected) --FSelectedCount;
  n.Flags = uint8_t((n.Flags | nfHidden) & ~nfSelected);
}

// An iterative walk over the subtree. Nodes that are already hidden are neither revisited nor
// returned, so a second call on the same node returns an empty vector. The rows are not rebuilt
// here.
std::vector<TFileItem*> TPreviewTree::HideSubtree(uint32_t node) {
  std::vector<TFileItem*> out;
  if (node >= FNodes.size() || (FNodes[node].Flags & nfHidden)) return out;
  std::vector<uint32_t> stack{node};
  while (!stack.empty()) {
    const uint32_t n = stack.back();
    stack.pop_back();
    if (FNodes[n].Flags & nfHidden) continue;
    HideNode(n);
    out.push_back(FNodes[n].Item);
    for (uint32_t c = FNodes[n].FirstChild; c != None; c = FNodes[c].NextSibling) stack.push_back(c);
  }
  return out;
}

// The top-level chain and each node's child chain are sorted on their own. The stable sort keeps
// ties in their current order, and descending only flips the comparison. Flags such as expansion
// and selection stay on their nodes.
void TPreviewTree::Sort(TPreviewSortKey key, bool ascending) {
  std::vector<uint32_t> children;
  auto sortChain = [&](uint32_t first) -> uint32_t {
    children.clear();
    for (uint32_t c = first; c != None; c = FNodes[c].NextSibling) children.push_back(c);
    if (children.size() < 2) return first;
    std::stable_sort(children.begin(), children.end(), [&](uint32_t a, uint32_t b) {
      const int r = CompareBy(key, *FNodes[a].Item, *FNodes[b].Item);
      return ascending ? r < 0 : r > 0;
    });
    // Relinks the chain in sorted order. The caller stores the returned head as FFirstRoot or
    // FirstChild.
    for (size_t i = 0; i + 1 < children.size(); ++i) FNodes[children[i]].NextSibling = children[i + 1];
    FNodes[children.back()].NextSibling = None;
    return children.front();
  };
  FFirstRoot = sortChain(FFirstRoot);
  for (TNode& n : FNodes)
    if (n.FirstChild != None) n.FirstChild = sortChain(n.FirstChild);
  RebuildRows();
}
