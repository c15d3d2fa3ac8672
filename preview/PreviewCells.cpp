/*
 * Turns one file item, a pane side and a view into what a preview cell shows: its text, style,
 * action images and hint. CellKindOf maps a pane column to a pane-neutral kind, and CellText
 * dispatches on that kind to the name, size and time helpers, so both panes share one formatting
 * path. Every name and error text shown passes through DisplayName, which lets FolderDisplayText
 * hide a folder's login and escapes bytes that are not valid UTF-8.
 */
#include "preview/PreviewCells.h"

#include "libs/base/DateTime.h"
#include "libs/base/StrUtils.h"
#include "libs/res/Res.h"
#include "libs/res/ResFormat.h"
#include "libs/utils/FolderDisplay.h"
#include "libs/utils/FormatUtils.h"
#include "libs/utils/PathUtils.h"

namespace {

// A single space marks a deliberately blank cell, unlike the empty string returned for folders'
// size and time cells and for the action cell.
constexpr const char* kBlank = " ";
// The resource section that the hint and summary strings are looked up in.
constexpr const char* kForm = "TfrmPreview";

bool ExistsOn(const TFileItem& item, TPaneSide side) {
  return side == TPaneSide::Left ? item.ExistsInSource() : item.ExistsInTarget();
}

// In the to-be-synced view, an item shows its full name only on the side where it exists. Other
// views show the root's whole path and the last path part of any other item; a successfully synced
// item shows it on both sides. Otherwise the planned action picks the side. For example,
// faAddTarget gives the name on the left and a blank on the right.
std::string NameText(const TFileItem& item, TPaneSide side, TViewType view) {
  const bool left = side == TPaneSide::Left;
  if (view == vtToBeSynced) {
    if (!ExistsOn(item, side)) return kBlank;
    return DisplayName(left ? item.SourceFileName() : item.TargetFileName());
  }
  if (item.IsRootDirectory()) return DisplayName(left ? item.SourceFileName() : item.TargetFileName());
  const std::string name = DisplayName(std::string(ExtractFileName(left ? item.SourceFileName() : item.TargetFileName())));
  if (item.State == fsSuccessfully) return name;
  switch (item.Action) {
    case faNone: return ExistsOn(item, side) ? name : std::string();
    case faDeleteTarget:
    case faAddSource: return left ? std::string(kBlank) : name;
    case faAddTarget:
    case faDeleteSource: return left ? name : std::string(kBlank);
    case faRenameSource:
    case faRenameTarget:
    case faMoveSource:
    // A rename or move shows the item's message on the left and nothing on the right, instead of
    // the name.
    case faMoveTarget: return left ? item.ItemMessage() : std::string();
    default: return name;
  }
}

// Folders show no size. A size of -1 gives a blank cell. showInByte picks grouped digits
// (FormatThousands) over the short form (FormatByteSize).
std::string SizeText(const TFileItem& item, TPaneSide side, bool showInByte) {
  if (item.IsDirectory()) return std::string();
  const int64_t size = side == TPaneSide::Left ? item.SourceSize : item.TargetSize;
  if (size == -1) return kBlank;
  return showInByte ? FormatThousands(size) : FormatByteSize(size);
}

// Folders show no time. A time of -1.0 gives two spaces. Any other time is formatted with the
// pattern below plus one trailing space.
std::string TimeText(const TFileItem& item, TPaneSide side) {
  if (item.IsDirectory()) return std::string();
  const TDateTime t = side == TPaneSide::Left ? item.SourceModified : item.TargetModified;
  if (t == -1.0) return "  ";
  return FormatDateTime("yyyy-mm-dd hh:nn:ss", t) + " ";
}

}  // namespace

// The right pane puts the action column first, so its other columns sit one place later: right
// column 1 is the name, as left column 0 is. Any column outside the table maps to None.
TCellKind CellKindOf(TPaneSide side, int column) {
  if (side == TPaneSide::Left) {
    switch (column) {
      case 0: return TCellKind::Name;
      case 1: return TCellKind::Size;
      case 2: return TCellKind::Time;
      default: return TCellKind::None;
    }
  }
  switch (column) {
    case 0: return TCellKind::Action;
    case 1: return TCellKind::Name;
    case 2: return TCellKind::Size;
    case 3: return TCellKind::Time;
    case 4: return TCellKind::Percent;
    default: return TCellKind::None;
  }
}

// Action and None cells get no text here; the pane draws the action column as images from
// ActionImageOf.
std::string CellText(const TFileItem& item, TPaneSide side, int column, TViewType view, bool showInByte) {
  switch (CellKindOf(side, column)) {
    case TCellKind::Name: return NameText(item, side, view);
    case TCellKind::Size: return SizeText(item, side, showInByte);
    case TCellKind::Time: return TimeText(item, side);
    case TCellKind::Percent:
      // Root rows and skipped items show a blank. Others show the percentage after two spaces,
      // e.g. 42 gives "  42%" (the format's "%%" is a literal percent sign).
      if (item.IsRootDirectory() || item.ActionCategory() == fcSkip) return kBlank;
      return Format("  %d%%", item.Percent());
    case TCellKind::Action:
    case TCellKind::None: break;
  }
  return std::string();
}

// Root rows are black and bold. Other rows are grey once synced successfully and take the action's
// colour otherwise. Only faSkipChangedTarget is italic.
TCellStyle CellStyle(const TFileItem& item) {
  TCellStyle s;
  if (item.IsRootDirectory()) {
    s.Color = clBlack;
    s.Bold = true;
    return s;
  }
  s.Color = item.State == fsSuccessfully ? clGray : item.ActionColor();
  s.Italic = item.Action == faSkipChangedTarget;
  return s;
}

// *second is reset first, so the caller always finds it defined, even when no second image
// applies. An error state wins over any action, and a finished item's image is greyed. Only the
// two conflict-update actions add a second image, an arrow at the side being written:
// faConflictUpdateTarget gives the conflict image centred plus piToTarget at the right. A skipped
// file shows piSkip, always greyed; a skipped folder shows nothing.
TActionImage ActionImageOf(const TFileItem& item, TActionImage* second) {
  TActionImage a;
  if (second) *second = {};
  // A failed item shows that it failed, whatever it was to do.
  if (item.State == fsError || item.State == fsVerifyError) return {piCross, TActionImagePlace::Center, false};
  const bool done = item.State == fsSuccessfully;
  switch (item.Action) {
    case faConflictUpdateSource:
    case faConflictUpdateTarget:
    case faConflictSkip:
      a = {piConflict, TActionImagePlace::Center, done};
      if (second && item.Action == faConflictUpdateTarget) *second = {piToTarget, TActionImagePlace::Right, done};
      if (second && item.Action == faConflictUpdateSource) *second = {piToSource, TActionImagePlace::Left, done};
      break;
    case faAddTarget:
    case faUpdateTarget: a = {piToTarget, TActionImagePlace::Right, done}; break;
    case faDeleteTarget: a = {piDelete, TActionImagePlace::Right, done}; break;
    case faAddSource:
    case faUpdateSource: a = {piToSource, TActionImagePlace::Left, done}; break;
    case faDeleteSource: a = {piDelete, TActionImagePlace::Left, done}; break;
    case faSkip:
      if (!item.IsDirectory()) a = {piSkip, TActionImagePlace::Center, true};
      break;
    default: break;
  }
  return a;
}

// An error shows the item's error text. Copy and delete hints append the path on the side the
// action writes to, e.g. faAddTarget gives the CopyTo string followed by the target file name. Any
// other action returns "", which the pane takes as keeping the previous hint.
std::string HintText(const TFileItem& item) {
  if (item.State == fsError || item.State == fsVerifyError) return DisplayName(item.ErrorMsg());
  switch (item.Action) {
    case faAddTarget:
    case faUpdateTarget: return ResString(kForm, "CopyTo") + DisplayName(item.TargetFileName());
    case faDeleteTarget: return ResString(kForm, "Delete") + DisplayName(item.TargetFileName());
    case faAddSource:
    case faUpdateSource: return ResString(kForm, "CopyTo") + DisplayName(item.SourceFileName());
    case faDeleteSource: return ResString(kForm, "Delete") + DisplayName(item.SourceFileName());
    case faSkip: return ResString(kForm, "TheSame");
    case faConflictSkip: return ResString(kForm, "SkipConflict");
    default: return std::string();
  }
}

// The counts are plain decimal text. showInByte chooses both the resource string and the size
// format, so the two forms may word the summary differently.
std::string SummaryText(int64_t files, int64_t dirs, int64_t size, bool showInByte) {
  const std::string f = std::to_string(files), d = std::to_string(dirs);
  if (showInByte) return FormatText(ResString(kForm, "FolderStatistics"), {f, d, FormatThousands(size)});
  return FormatText(ResString(kForm, "FolderStatistics2"), {f, d, FormatByteSize(size)});
}

// Text that is valid UTF-8 after FolderDisplayText is returned unchanged; only invalid text is
// rebuilt byte by byte.
std::string DisplayName(const std::string& text) {
  // Paths and error texts alike may name a folder with a login.
  const std::string bytes = FolderDisplayText(text);
  if (IsValidUtf8(bytes)) return bytes;
  std::string out;
  out.reserve(bytes.size() + 8);
  size_t i = 0;
  while (i < bytes.size()) {
    // The longest valid sequence at i (1 to 4 bytes) is kept; a byte that starts none is escaped.
    size_t len = 0;
    // The loop stops at the first length, from 1 to 4, that is valid on its own. A multi-byte
    // character's shorter prefixes are never valid, so a whole character is copied as one piece.
    for (size_t l = 1; l <= 4 && i + l <= bytes.size(); ++l)
      if (IsValidUtf8(std::string_view(bytes).substr(i, l))) {
        len = l;
        break;
      }
    if (len) {
      out.append(bytes, i, len);
      i += len;
    } else {
      // An unusable byte becomes two upper-case hex digits, e.g. the bytes 'a', 0xFF, 'b' come out
      // as a\xFFb.
      out += Format("\\x%02X", unsigned(static_cast<unsigned char>(bytes[i])));
      ++i;
    }
  }
  return out;
}
