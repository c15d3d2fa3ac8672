/*
 * Draws one side of the preview as a virtual list. Each visible row is painted on demand from the
 * tree in the shared TPaneState. A QHeaderView placed in the viewport's top margin supplies the
 * columns, and a QStandardItemModel holds only their header texts. The vertical scroll bar counts
 * rows, not pixels, so row r is drawn at (r - TopRow) * FRowHeight. Mouse and key input edit the
 * tree's selection, expansion, current row and anchor in that state, and report back through the
 * On... callbacks.
 */
#include "preview/PreviewPane.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QToolTip>
#include <algorithm>

#include "libs/res/Res.h"
#include "preview/PreviewImages.h"

namespace {

// Pixel height of the header, which sits in the viewport's top margin.
constexpr int kHeaderHeight = 25;

// Header text, starting width in pixels and alignment of one column, in the order CellKindOf
// numbers them.
struct TColumnDef {
  const char* Text;
  int Width;
  bool RightAligned;
};
const TColumnDef kLeftColumns[] = {{"File Name", 130, false}, {"Size", 80, true}, {"Timestamp", 167, true}};
// Right column 0 is the textless action column; the constructor fixes its width.
const TColumnDef kRightColumns[] = {
    {"", 56, false}, {"File Name", 118, false}, {"Size", 80, true}, {"Timestamp", 120, true}, {"%", 150, false}};

// TColor keeps red in the lowest byte, then green, then blue, e.g. 0x0000FF gives pure red.
QColor ToQColor(TColor c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

}  // namespace

// There are 3 columns on the left and 5 on the right. A sort indicator of -1 shows no arrow at
// first. On the right, the action column cannot be resized and the percent column starts hidden.
// The left pane never shows its own vertical scroll bar.
TPreviewPane::TPreviewPane(TPaneSide side, TPaneState& state, const TPreviewImages& images, QWidget* parent)
    : QAbstractScrollArea(parent), FSide(side), FState(state), FImages(images) {
  setObjectName(side == TPaneSide::Left ? "vtLeft" : "vtRight");
  const TColumnDef* defs = side == TPaneSide::Left ? kLeftColumns : kRightColumns;
  const int count = side == TPaneSide::Left ? 3 : 5;
  FHeaderModel = new QStandardItemModel(0, count, this);
  for (int i = 0; i < count; ++i) FHeaderModel->setHeaderData(i, Qt::Horizontal, QString(defs[i].Text));
  FHeader = new QHeaderView(Qt::Horizontal, this);
  FHeader->setModel(FHeaderModel);
  FHeader->setSectionsClickable(true);
  FHeader->setSortIndicatorShown(true);
  FHeader->setSortIndicator(-1, Qt::AscendingOrder);
  FHeader->setHighlightSections(false);
  FHeader->setStretchLastSection(false);
  FHeader->setMinimumSectionSize(20);
  FHeader->setStyleSheet("QHeaderView::section { background: white; color: black; }");
  for (int i = 0; i < count; ++i) {
    FHeader->resizeSection(i, defs[i].Width);
    FHeaderModel->setHeaderData(i, Qt::Horizontal,
                                int((defs[i].RightAligned ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter),
                                Qt::TextAlignmentRole);
  }
  if (side == TPaneSide::Right) {
    FHeader->setSectionResizeMode(0, QHeaderView::Fixed);
    FHeader->setSectionHidden(4, true);
  }
  FHeader->setContextMenuPolicy(Qt::CustomContextMenu);
  // Both header signals report activity before their callback, as the clicks on rows do.
  connect(FHeader, &QHeaderView::customContextMenuRequested, this, [this](const QPoint& pos) {
    if (OnActivity) OnActivity();
    if (OnColumnMenu) OnColumnMenu(this, FHeader->viewport()->mapToGlobal(pos));
  });
  connect(FHeader, &QHeaderView::sectionClicked, this, [this](int column) {
    if (OnActivity) OnActivity();
    if (OnHeaderClicked) OnHeaderClicked(this, column);
  });
  connect(FHeader, &QHeaderView::sectionResized, this, [this] { viewport()->update(); });
  // Rows are the font height plus 4, but at least 18 pixels, two more than the 16-pixel images.
  FRowHeight = std::max(18, fontMetrics().height() + 4);
  setViewportMargins(0, kHeaderHeight, 0, 0);
  setFocusPolicy(Qt::StrongFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(side == TPaneSide::Left ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setMouseTracking(true);
  // Sets the header place and scroll range before the first show; resizes and row changes call it
  // again.
  UpdateGeometries();
}

int TPreviewPane::ColumnTextCount() const { return FHeaderModel->columnCount(); }
QString TPreviewPane::ColumnText(int column) const {
  return FHeaderModel->headerData(column, Qt::Horizontal).toString();
}
void TPreviewPane::SetColumnText(int column, const QString& text) {
  FHeaderModel->setHeaderData(column, Qt::Horizontal, text);
}

int TPreviewPane::TopRow() const { return verticalScrollBar()->value(); }
// At least 1, so paging always moves and the scroll range is defined even in a viewport shorter
// than one row.
int TPreviewPane::VisibleRowCount() const { return std::max(1, viewport()->height() / FRowHeight); }

// For example, y 45 with 20-pixel rows at TopRow 10 gives row 12. A negative y, or a row past the
// last one, gives -1.
int64_t TPreviewPane::RowAt(int y) const {
  if (y < 0) return -1;
  const int64_t row = TopRow() + y / FRowHeight;
  return row < int64_t(FState.Tree.RowCount()) ? row : -1;
}

// A row above TopRow gets a negative top, so callers can still compute its rectangle.
QRect TPreviewPane::RowRect(int64_t row) const {
  return QRect(0, int((row - TopRow()) * FRowHeight), viewport()->width(), FRowHeight);
}

// With center, the row is placed half a page down, never above row 0. Otherwise the view scrolls
// only as far as needed: with 25 visible rows at top 0, row 30 sets the top to 30 - 25 + 1 = 6.
void TPreviewPane::ScrollToRow(int64_t row, bool center) {
  if (row < 0) return;
  const int top = TopRow(), visible = VisibleRowCount();
  if (center)
    verticalScrollBar()->setValue(int(std::max<int64_t>(0, row - visible / 2)));
  else if (row < top)
    verticalScrollBar()->setValue(int(row));
  else if (row >= top + visible)
    verticalScrollBar()->setValue(int(row - visible + 1));
}

// Called after the tree's rows change, so that the scroll range and the painted rows follow.
void TPreviewPane::RowsChanged() {
  UpdateGeometries();
  viewport()->update();
}

// The range is the row count minus one page, e.g. 100 rows with 25 visible gives 0..75, so the
// last page ends exactly at the last row.
void TPreviewPane::UpdateGeometries() {
  const QRect vg = viewport()->geometry();
  FHeader->setGeometry(vg.left(), vg.top() - kHeaderHeight, vg.width(), kHeaderHeight);
  const int64_t rows = int64_t(FState.Tree.RowCount());
  const int visible = VisibleRowCount();
  verticalScrollBar()->setRange(0, int(std::max<int64_t>(0, rows - visible)));
  verticalScrollBar()->setPageStep(visible);
  verticalScrollBar()->setSingleStep(1);
}

void TPreviewPane::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  UpdateGeometries();
}

// Painting reads the scroll bar's value, so scrolling needs only a repaint, not a pixel shift.
void TPreviewPane::scrollContentsBy(int, int) { viewport()->update(); }

// One indent wide, starting Level indents in from the tree column's left edge. A left click there
// toggles a node that has children instead of selecting the row.
QRect TPreviewPane::ExpandButtonRect(int64_t row) const {
  const int col = TreeColumn();
  const TPreviewTree::TNode& node = FState.Tree.NodeAt(FState.Tree.RowNode(size_t(row)));
  const int x = FHeader->sectionViewportPosition(col) + node.Level * FIndent;
  const QRect r = RowRect(row);
  return QRect(x, r.top(), FIndent, r.height());
}

// Paints one row past the visible count, so a partly shown last row is drawn. The banner shows
// only when asked for and the tree has no rows.
void TPreviewPane::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  const int64_t rows = int64_t(FState.Tree.RowCount());
  const int64_t first = TopRow();
  const int64_t last = std::min<int64_t>(rows, first + VisibleRowCount() + 1);
  for (int64_t r = first; r < last; ++r) PaintRow(p, r, RowRect(r));
  if (NoFileBanner && rows == 0) PaintBanner(p);
}

// Centred horizontally, with the baseline a font ascent below a 50-pixel top offset; a text wider
// than the pane starts at x 0.
void TPreviewPane::PaintBanner(QPainter& p) {
  const QString text = QString::fromStdString(ResString("NoFileToSync"));
  QFont f = font();
  f.setPointSize(9);
  p.setFont(f);
  p.setPen(QColor(0, 128, 0));
  const int w = p.fontMetrics().horizontalAdvance(text);
  p.drawText(std::max(0, (viewport()->width() - w) / 2), 50 + p.fontMetrics().ascent(), text);
}

// Selected rows get the palette highlight and white text; other rows use CellStyle's colour and
// font. Columns outside the row are skipped. The action and tree columns have their own painters.
// Other cells draw CellText elided at the right, with size and time right-aligned, and the percent
// cell also gets a 2-pixel green bar at its left edge.
void TPreviewPane::PaintRow(QPainter& p, int64_t row, const QRect& rowRect) {
  const uint32_t node = FState.Tree.RowNode(size_t(row));
  const TFileItem& item = *FState.Tree.NodeAt(node).Item;
  const bool selected = FState.Tree.IsSelected(size_t(row));
  if (selected) p.fillRect(rowRect, palette().brush(QPalette::Active, QPalette::Highlight));
  const TCellStyle style = CellStyle(item);
  const QColor fg = selected ? QColor(Qt::white) : ToQColor(style.Color);
  QFont f = font();
  f.setBold(style.Bold);
  f.setItalic(style.Italic);
  p.setFont(f);
  for (int col = 0; col < FHeader->count(); ++col) {
    if (FHeader->isSectionHidden(col)) continue;
    const QRect cell(FHeader->sectionViewportPosition(col), rowRect.top(), FHeader->sectionSize(col), rowRect.height());
    if (cell.right() < 0 || cell.left() > rowRect.right()) continue;
    const TCellKind kind = CellKindOf(FSide, col);
    if (kind == TCellKind::Action) {
      PaintActionCell(p, item, cell);
      continue;
    }
    if (col == TreeColumn()) {
      PaintTreeCell(p, item, node, cell, fg);
      continue;
    }
    const QString text = QString::fromStdString(CellText(item, FSide, col, View, ShowInByte));
    const bool right = kind == TCellKind::Size || kind == TCellKind::Time;
    p.setPen(fg);
    const QRect inner = cell.adjusted(2, 0, -2, 0);
    p.drawText(inner, (right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
               p.fontMetrics().elidedText(text, Qt::ElideRight, inner.width()));
    if (kind == TCellKind::Percent) p.fillRect(QRect(cell.left(), cell.top(), 2, cell.height()), QColor(0, 160, 0));
  }
}

// Clipping keeps the indented text out of the next column. From left to right come Level indents,
// one indent for the expand box (drawn only with children), the 16-pixel icon and 4 pixels of
// space, then the text. The root row has no icon. A folder shows the open picture only when
// expanded and with children. A file's icon appears only if it exists on this side, and is greyed
// when skipped.
void TPreviewPane::PaintTreeCell(QPainter& p, const TFileItem& item, uint32_t node, const QRect& cell,
                                 const QColor& fg) {
  const TPreviewTree::TNode& n = FState.Tree.NodeAt(node);
  p.save();
  p.setClipRect(cell);
  const int level = n.Level;
  int x = cell.left() + level * FIndent;
  const int midY = cell.top() + cell.height() / 2;
  if (FState.Tree.HasChildren(node)) {
    // The expand button: a small box with a minus (expanded) or a plus.
    const QRect box(x + (FIndent - 9) / 2, midY - 4, 9, 9);
    p.setPen(QColor(140, 140, 140));
    p.setBrush(Qt::white);
    p.drawRect(box);
    p.setPen(QColor(40, 40, 40));
    p.drawLine(box.left() + 2, midY, box.right() - 2, midY);
    if (!FState.Tree.IsExpanded(node)) p.drawLine(box.center().x(), box.top() + 2, box.center().x(), box.bottom() - 2);
  }
  x += FIndent;
  const int iconY = cell.top() + (cell.height() - TPreviewImages::Size) / 2;
  const bool exists = FSide == TPaneSide::Left ? item.ExistsInSource() : item.ExistsInTarget();
  if (!item.IsRootDirectory()) {
    if (item.IsDirectory())
      FImages.Draw(p, x + 1, iconY, FState.Tree.IsExpanded(node) && FState.Tree.HasChildren(node) ? piFolderOpen : piFolderClosed, false);
    else if (exists)
      FImages.Draw(p, x + 1, iconY, item.ImageIndex, item.ActionCategory() == fcSkip);
    x += TPreviewImages::Size + 4;
  }
  const QString text = QString::fromStdString(CellText(item, FSide, TreeColumn(), View, ShowInByte));
  p.setPen(fg);
  const QRect textRect(x, cell.top(), cell.right() - x - 1, cell.height());
  // Long paths lose their middle folders first, as a path ellipsis does.
  p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, p.fontMetrics().elidedText(text, Qt::ElideMiddle, textRect.width()));
  p.restore();
}

// A light fill and dotted edges frame the cell. Then up to two images are drawn by place: centred,
// 18 pixels in from the right edge (16 for the image, 2 of margin), or 2 pixels in from the left.
void TPreviewPane::PaintActionCell(QPainter& p, const TFileItem& item, const QRect& cell) {
  p.save();
  p.fillRect(cell.adjusted(1, 0, -1, 0), QColor(0xF0, 0xF8, 0xFF));
  QPen dotted(QColor(128, 128, 128));
  dotted.setStyle(Qt::DotLine);
  p.setPen(dotted);
  p.drawLine(cell.left(), cell.top(), cell.left(), cell.bottom());
  p.drawLine(cell.right(), cell.top(), cell.right(), cell.bottom());
  TActionImage images[2];
  images[0] = ActionImageOf(item, &images[1]);
  const int y = cell.top() + (cell.height() - TPreviewImages::Size) / 2;
  for (const TActionImage& a : images) {
    switch (a.Place) {
      case TActionImagePlace::Center:
        FImages.Draw(p, cell.left() + (cell.width() - TPreviewImages::Size) / 2, y, a.Image, a.Greyed);
        break;
      case TActionImagePlace::Right: FImages.Draw(p, cell.left() + cell.width() - 18, y, a.Image, a.Greyed); break;
      case TActionImagePlace::Left: FImages.Draw(p, cell.left() + 2, y, a.Image, a.Greyed); break;
      case TActionImagePlace::None: break;
    }
  }
  p.restore();
}

// Does nothing with no rows and clamps otherwise, e.g. Page Down near the end lands on the last
// row. Toggle flips one row and moves the anchor there. Extend selects exactly the range from the
// anchor to the row and drops other selections. A plain move, or extend with no valid anchor,
// selects only the row and sets the anchor.
void TPreviewPane::MoveCurrent(int64_t row, bool extend, bool toggle) {
  TPreviewTree& tree = FState.Tree;
  const int64_t rows = int64_t(tree.RowCount());
  if (rows == 0) return;
  row = std::clamp<int64_t>(row, 0, rows - 1);
  if (toggle) {
    tree.SetSelected(size_t(row), !tree.IsSelected(size_t(row)));
    FState.Anchor = row;
  } else if (extend && FState.Anchor >= 0 && FState.Anchor < rows) {
    tree.ClearSelection();
    for (int64_t r = std::min(row, FState.Anchor); r <= std::max(row, FState.Anchor); ++r) tree.SetSelected(size_t(r), true);
  } else {
    tree.ClearSelection();
    tree.SetSelected(size_t(row), true);
    FState.Anchor = row;
  }
  FState.Current = row;
  ScrollToRow(row, false);
  if (OnSelectionChanged) OnSelectionChanged();
  viewport()->update();
}

// Every press reports activity and takes focus. A left click below the last row clears the
// selection. A left click on the expand button of a node with children toggles it and leaves the
// selection as it is.
void TPreviewPane::mousePressEvent(QMouseEvent* e) {
  if (OnActivity) OnActivity();
  setFocus(Qt::MouseFocusReason);
  const int64_t row = RowAt(int(e->position().y()));
  if (row < 0) {
    if (e->button() == Qt::LeftButton) {
      FState.Tree.ClearSelection();
      if (OnSelectionChanged) OnSelectionChanged();
      viewport()->update();
    }
    return;
  }
  if (e->button() == Qt::LeftButton && ExpandButtonRect(row).contains(e->position().toPoint())) {
    const uint32_t node = FState.Tree.RowNode(size_t(row));
    if (FState.Tree.HasChildren(node)) {
      FState.Tree.SetExpanded(node, !FState.Tree.IsExpanded(node));
      if (OnSelectionChanged) OnSelectionChanged();
      return;
    }
  }
  if (e->button() == Qt::RightButton) {
    // A right click keeps a selection it falls in, as file managers do.
    if (!FState.Tree.IsSelected(size_t(row))) MoveCurrent(row, false);
    return;
  }
  const Qt::KeyboardModifiers m = e->modifiers();
  // With both Shift and Ctrl held, MoveCurrent takes the toggle branch first.
  MoveCurrent(row, m & Qt::ShiftModifier, m & Qt::ControlModifier);
}

void TPreviewPane::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::RightButton && OnItemMenu) OnItemMenu(this, e->globalPosition().toPoint());
}

// OnOpen runs first, and then a row with children also toggles. A double click on the expand
// button is ignored, because the press before it already toggled the node.
void TPreviewPane::mouseDoubleClickEvent(QMouseEvent* e) {
  const int64_t row = RowAt(int(e->position().y()));
  if (row < 0 || e->button() != Qt::LeftButton) return;
  if (ExpandButtonRect(row).contains(e->position().toPoint())) return;
  if (OnOpen) OnOpen(this);
  const uint32_t node = FState.Tree.RowNode(size_t(row));
  if (FState.Tree.HasChildren(node)) {
    FState.Tree.SetExpanded(node, !FState.Tree.IsExpanded(node));
    if (OnSelectionChanged) OnSelectionChanged();
  }
}

void TPreviewPane::contextMenuEvent(QContextMenuEvent* e) {
  if (e->reason() != QContextMenuEvent::Keyboard || !OnItemMenu) return;  // the mouse opens it on release
  // The keyboard menu opens 20 pixels in, just below the current row, or near the viewport's
  // top-left corner when there is no current row.
  const QRect r = FState.Current >= 0 ? RowRect(FState.Current) : QRect(0, 0, 10, 10);
  OnItemMenu(this, viewport()->mapToGlobal(QPoint(r.left() + 20, r.bottom())));
}

// With no current row (-1), Up and Down both land on row 0 through MoveCurrent's clamp. Left and
// Minus collapse an expanded folder, and otherwise jump to the parent row; Right and Plus only
// expand. Ctrl+Space toggles the current row. Plain A and any unhandled key go to the base class.
void TPreviewPane::keyPressEvent(QKeyEvent* e) {
  TPreviewTree& tree = FState.Tree;
  const bool shift = e->modifiers() & Qt::ShiftModifier;
  const int64_t cur = FState.Current;
  switch (e->key()) {
    case Qt::Key_Up: MoveCurrent(cur - 1, shift); return;
    case Qt::Key_Down: MoveCurrent(cur + 1, shift); return;
    case Qt::Key_PageUp: MoveCurrent(cur - VisibleRowCount(), shift); return;
    case Qt::Key_PageDown: MoveCurrent(cur + VisibleRowCount(), shift); return;
    case Qt::Key_Home: MoveCurrent(0, shift); return;
    case Qt::Key_End: MoveCurrent(int64_t(tree.RowCount()) - 1, shift); return;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Minus:
    case Qt::Key_Plus:
      if (cur >= 0 && cur < int64_t(tree.RowCount())) {
        const uint32_t node = tree.RowNode(size_t(cur));
        const bool expand = e->key() == Qt::Key_Right || e->key() == Qt::Key_Plus;
        if (tree.HasChildren(node) && tree.IsExpanded(node) != expand) {
          tree.SetExpanded(node, expand);
          if (OnSelectionChanged) OnSelectionChanged();
        } else if (!expand && tree.NodeAt(node).Parent != TPreviewTree::None) {
          MoveCurrent(tree.RowOfNode(tree.NodeAt(node).Parent), false);
        }
      }
      return;
    case Qt::Key_Space:
      if (cur >= 0) MoveCurrent(cur, false, e->modifiers() & Qt::ControlModifier);
      return;
    case Qt::Key_A:
      if (e->modifiers() & Qt::ControlModifier) {
        tree.SelectAll();
        if (OnSelectionChanged) OnSelectionChanged();
        viewport()->update();
        return;
      }
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (OnOpen) OnOpen(this);
      return;
    case Qt::Key_Delete:
      if (OnExclude) OnExclude(this);
      return;
    case Qt::Key_F5:
      if (OnRefresh) OnRefresh(this);
      return;
    default: break;
  }
  QAbstractScrollArea::keyPressEvent(e);
}

// A non-empty hint becomes the viewport's tool tip and is shown. An empty hint over a row shows
// the stored tip again, and outside the rows the tip is hidden. The event is always consumed here,
// so the base class never handles tool tips.
bool TPreviewPane::viewportEvent(QEvent* e) {
  if (e->type() == QEvent::ToolTip) {
    auto* he = static_cast<QHelpEvent*>(e);
    const int64_t row = RowAt(he->pos().y());
    const std::string hint = row >= 0 ? HintText(*FState.Tree.RowItem(size_t(row))) : std::string();
    if (!hint.empty()) {
      const QString text = QString::fromStdString(hint);
      viewport()->setToolTip(text);
      QToolTip::showText(he->globalPos(), text, viewport());
    } else if (row < 0) {
      QToolTip::hideText();
    } else if (!viewport()->toolTip().isEmpty()) {
      QToolTip::showText(he->globalPos(), viewport()->toolTip(), viewport());  // the hint stays as it was
    }
    return true;
  }
  return QAbstractScrollArea::viewportEvent(e);
}
