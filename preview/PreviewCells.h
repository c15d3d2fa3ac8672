// What the preview panes show in each cell: texts, colours and the images of the action
// column, decided from one item, the pane and the view. Pure functions of the item and the
// configuration (no Qt), so the panes produce every text when a cell is painted.
//
// Columns: left pane 0 name, 1 size, 2 timestamp; right pane 0 action, 1 name, 2 size,
// 3 timestamp, 4 percentage. "Blank" cells hold a single space.
#pragma once

#include <string>

#include "libs/compare/FileItem.h"
#include "libs/base/TaskTypes.h"

enum class TPaneSide : uint8_t { Left, Right };

// The pane-neutral column of a pane column (name, size, time, action, percent).
enum class TCellKind : uint8_t { Name, Size, Time, Action, Percent, None };
TCellKind CellKindOf(TPaneSide side, int column);

std::string CellText(const TFileItem& item, TPaneSide side, int column, TViewType view, bool showInByte);

struct TCellStyle {
  TColor Color = clBlack;
  bool Bold = false;
  bool Italic = false;
};
TCellStyle CellStyle(const TFileItem& item);

// The images of the built-in image list.
enum TPreviewImage : int {
  piFolderClosed = 0,
  piFolderOpen = 1,
  piPlus = 2,
  piToTarget = 3,
  piToSource = 4,
  piDelete = 5,
  piCross = 6,
  piConflict = 7,
  piSkip = 8,
  piBuiltInCount = 9
};
// Where the action column draws an image: centred, at the cell's right edge (towards the
// target) or at its left edge (towards the source).
enum class TActionImagePlace : uint8_t { None, Center, Right, Left };
struct TActionImage {
  int Image = -1;  // -1: none
  TActionImagePlace Place = TActionImagePlace::None;
  bool Greyed = false;
};
// The image of the action column; a conflict that copies shows its direction too (Second).
TActionImage ActionImageOf(const TFileItem& item, TActionImage* second = nullptr);

// The hint over a row ("" leaves the hint as it was).
std::string HintText(const TFileItem& item);

// The three texts of a summary label: files, folders and the size (grouped digits when
// `showInByte`, else the short form).
std::string SummaryText(int64_t files, int64_t dirs, int64_t size, bool showInByte);

// A name as the user can read it: invalid UTF-8 bytes are shown as "\xNN", so no byte of
// a name is dropped or merged with another; a folder's password is left out
// (FolderDisplayText).
std::string DisplayName(const std::string& text);
