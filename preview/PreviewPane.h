// TPreviewPane: one of the two panes of the preview window (the source side on the left,
// the target side on the right): a header with the pane's columns and the rows of the
// shared TPreviewTree, painted on demand (only the rows on screen are ever looked at).
// Both panes draw the same rows, so selection and expansion are shared; the window ties
// their scroll positions together.
//
// Input: click and Ctrl/Shift-click select, the expand button or Left/Right collapse and
// expand, arrows, Page Up/Down, Home/End move, Ctrl+A selects all, Enter opens, Delete
// excludes, the menu key and a right-button release open the item menu, a right click on
// the header opens the column menu, a header click sorts. The window receives these through
// the callbacks below.
//
// Threads: main thread only.
#pragma once

#include <QAbstractScrollArea>
#include <functional>

#include "preview/PreviewCells.h"
#include "preview/PreviewTree.h"
#include "preview/UIControl.h"

class QHeaderView;
class QStandardItemModel;
class TPreviewImages;

// What both panes share besides the rows: the focused row and the anchor of a Shift range.
struct TPaneState {
  TPreviewTree Tree;
  int64_t Current = -1;
  int64_t Anchor = -1;
};

class TPreviewPane : public QAbstractScrollArea, public TColumnTexts {
 public:
  TPreviewPane(TPaneSide side, TPaneState& state, const TPreviewImages& images, QWidget* parent);

  TPaneSide Side() const { return FSide; }
  QHeaderView* Header() const { return FHeader; }
  int RowHeight() const { return FRowHeight; }
  int TopRow() const;
  int VisibleRowCount() const;
  // The row under a point of the viewport, or -1.
  int64_t RowAt(int y) const;
  QRect RowRect(int64_t row) const;
  // Scrolls so that `row` is on screen (centred when asked).
  void ScrollToRow(int64_t row, bool center);
  // The rows changed (fill, expand, exclusion): scroll range and repaint.
  void RowsChanged();

  // Settings of the window that the cells depend on.
  TViewType View = vtAll;
  bool ShowInByte = false;
  bool NoFileBanner = false;  // draw the "nothing to synchronise" text when empty

  // Callbacks to the window.
  std::function<void(TPreviewPane*, QPoint)> OnItemMenu;     // global position
  std::function<void(TPreviewPane*, QPoint)> OnColumnMenu;   // global position
  std::function<void(TPreviewPane*, int)> OnHeaderClicked;   // logical column
  std::function<void(TPreviewPane*)> OnOpen;                 // double click on a row, Enter
  std::function<void(TPreviewPane*)> OnExclude;              // Delete
  std::function<void()> OnActivity;                          // any mouse press
  std::function<void()> OnSelectionChanged;                  // both panes repaint
  std::function<void(TPreviewPane*)> OnRefresh;              // F5

  // TColumnTexts
  int ColumnTextCount() const override;
  QString ColumnText(int column) const override;
  void SetColumnText(int column, const QString& text) override;

  // Moves the focused row (as the arrow keys do); `extend` as with Shift.
  void MoveCurrent(int64_t row, bool extend, bool toggle = false);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  bool viewportEvent(QEvent* e) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  int TreeColumn() const { return FSide == TPaneSide::Left ? 0 : 1; }
  // The x range of the expand button of a row in the tree column, in viewport coordinates.
  QRect ExpandButtonRect(int64_t row) const;
  void PaintRow(QPainter& p, int64_t row, const QRect& rowRect);
  void PaintTreeCell(QPainter& p, const TFileItem& item, uint32_t node, const QRect& cell, const QColor& fg);
  void PaintActionCell(QPainter& p, const TFileItem& item, const QRect& cell);
  void PaintBanner(QPainter& p);
  void UpdateGeometries();

  TPaneSide FSide;
  TPaneState& FState;
  const TPreviewImages& FImages;
  QHeaderView* FHeader;
  QStandardItemModel* FHeaderModel;
  int FRowHeight = 18;
  int FIndent = 16;
};
