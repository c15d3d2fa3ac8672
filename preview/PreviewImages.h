// TPreviewImages: the preview window's image list. The nine built-in 16x16 pictures
// (closed and open folder, plus, arrows towards the target and the source, waste bin,
// cross, conflict triangle, equals sign) are this project's own SVG drawings compiled into
// the program; behind them, file-type icons from Qt's icon provider are appended during a
// fill, once per extension, and dropped again before the next fill.
//
// Threads: main thread only (pixmaps).
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>
#include <unordered_map>
#include <vector>

#include "libs/compare/FileItem.h"

class QPainter;
class QRect;

class TPreviewImages {
 public:
  static constexpr int Size = 16;

  TPreviewImages();

  int Count() const { return int(FIcons.size()); }
  int BuiltInCount() const { return FBuiltIn; }
  const QIcon& Icon(int index) const { return FIcons[size_t(index)]; }
  // Draws image `index` at (x, y), greyed when asked; an index outside the list draws nothing.
  void Draw(QPainter& p, int x, int y, int index, bool greyed) const;
  QIcon CloseIcon() const { return FClose; }

  // Drops the file icons and the cache of the last fill.
  void TrimToBuiltIn();
  // The icon index of a file item: "*" + its extension (letter case ignored), or for a
  // ".exe" file its own full path, so each program has its own. Looked up once per key.
  int FileIconIndex(const TFileItem& item);
  size_t CachedKeys() const { return FCache.size(); }

 private:
  int FBuiltIn = 0;
  std::vector<QIcon> FIcons;
  std::unordered_map<std::string, int> FCache;
  QIcon FClose;
};
