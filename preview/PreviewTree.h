// TPreviewTree: the rows that both preview panes show, built from the file queue's item map
// for one view. Both panes draw the same rows (the left with source-side cells, the right
// with target-side cells), so a row's partner in the other pane is the same row: selection,
// expansion and scrolling are shared by construction.
//
// Memory: one 24-byte node per inserted item plus a 4-byte entry per visible row; every
// text is made when a cell is painted (PreviewCells.h). Nodes stay in map order, so an
// item's node is found by binary search on the item identity.
//
// Threads: main thread only. The items belong to the file queue; the tree must be cleared
// (Clear) before the queue frees them.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "libs/compare/FileQueue.h"
#include "libs/base/TaskTypes.h"

struct TViewSummary {
  int32_t FileNumber = 0;
  int32_t DirNumber = 0;
  int64_t TotalSize = 0;
};

// What a sort orders by: the left pane's column (-1 = the action column of the right pane).
enum class TPreviewSortKey : int8_t { Action = -1, Path = 0, Size = 1, Modified = 2, Percent = 3 };

class TPreviewTree {
 public:
  static constexpr uint32_t None = UINT32_MAX;
  struct TNode {
    TFileItem* Item = nullptr;
    uint32_t Parent = None;
    uint32_t FirstChild = None;
    uint32_t NextSibling = None;
    uint16_t Level = 0;
    uint8_t Flags = 0;
  };
  enum : uint8_t { nfExpanded = 1, nfHidden = 2, nfSelected = 4, nfHiddenInView = 8 };

  // Sets every item's ValidChildCount to the number of items in its subtree (itself
  // included) that are not deleted-and-done.
  static void RefreshValidChildCount(const TFileItemMap& items);
  // Whether an item takes part in a fill at all (valid and not deleted-and-done).
  static bool Insertable(const TFileItem& item);

  // Rebuilds the nodes for `view` from `items` (in map order), every folder expanded, and
  // counts the inserted items into the two summaries. `perItem` runs for every inserted item
  // before it is added (the icon lookup of the fill).
  void Build(const TFileItemMap& items, TViewType view,
             const std::function<void(TFileItem&)>& perItem = {});
  void Clear();

  TViewType View() const { return FView; }
  size_t NodeCount() const { return FNodes.size(); }
  size_t RowCount() const { return FRows.size(); }
  const TNode& NodeAt(uint32_t node) const { return FNodes[node]; }
  uint32_t RowNode(size_t row) const { return FRows[row]; }
  TFileItem* RowItem(size_t row) const { return FNodes[FRows[row]].Item; }
  bool HasChildren(uint32_t node) const;
  bool IsExpanded(uint32_t node) const { return FNodes[node].Flags & nfExpanded; }
  // The node of an item, or None when the item has no node in this view.
  uint32_t FindNode(const TFileItem* item) const;
  // The row of a node, or -1 when it is not shown (hidden, or inside a collapsed folder).
  int64_t RowOfNode(uint32_t node) const;

  // Expanding and collapsing rebuild the visible rows.
  void SetExpanded(uint32_t node, bool expanded);
  void ExpandAll();

  // Selection (shared by both panes).
  bool IsSelected(size_t row) const { return FNodes[FRows[row]].Flags & nfSelected; }
  void SetSelected(size_t row, bool selected);
  void ClearSelection();
  void SelectAll();
  std::vector<TFileItem*> SelectedItems() const;  // in row order
  bool HasSelection() const { return FSelectedCount > 0; }

  // Takes a node and everything below it out of the view (the exclusion commands).
  // Returns the items taken out.
  std::vector<TFileItem*> HideSubtree(uint32_t node);
  // Hides one node (without its subtree).
  void HideNode(uint32_t node);
  void RebuildRows();

  // Orders each folder's children (and the top level) by `key`, ascending or not. Every
  // order uses source-side values, so both panes keep their rows side by side.
  void Sort(TPreviewSortKey key, bool ascending);

  TViewSummary LeftSummary, RightSummary;
  // Adds (d = +1) or removes (d = -1) an item to or from both summaries.
  void CountItem(const TFileItem& item, int d);

 private:
  void AppendRows(uint32_t node);

  TViewType FView = vtAll;
  std::vector<TNode> FNodes;
  uint32_t FFirstRoot = None;     // top-level nodes, linked by NextSibling
  std::vector<uint32_t> FRows;    // visible nodes in display order
  size_t FSelectedCount = 0;
};
