/*
 * Builds the preview's image list. The SVG pictures come first, each rendered at scale 1 and 2 so
 * the icon has a copy for either pixel density. After them come file-type icons from Qt's icon
 * provider, appended on demand and cached by key. The last SVG picture ("file") is the generic
 * fallback index.
 */
#include "preview/PreviewImages.h"

#include <QAbstractFileIconProvider>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QPainter>
#include <QSvgRenderer>

#include "libs/base/StrUtils.h"
#include "libs/utils/PathUtils.h"

namespace {

// An int16 index in the item limits the list; beyond it every further type shares the
// generic file picture.
constexpr int kMaxIcons = 30000;

QIcon FromSvg(const char* name) {
  QSvgRenderer svg(QString(":/images/") + name + ".svg");
  QIcon icon;
  for (int scale : {1, 2}) {
    QPixmap pm(TPreviewImages::Size * scale, TPreviewImages::Size * scale);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    svg.render(&p);
    p.end();
    pm.setDevicePixelRatio(scale);
    icon.addPixmap(pm);
  }
  return icon;
}

QFileIconProvider& Provider() {
  static QFileIconProvider provider;
  return provider;
}

}  // namespace

TPreviewImages::TPreviewImages() {
  for (const char* name : {"folder-closed", "folder-open", "plus", "to-target", "to-source", "delete", "cross",
                           "conflict", "skip", "file"})
    FIcons.push_back(FromSvg(name));
  FBuiltIn = int(FIcons.size());
  FClose = FromSvg("close");
}

// The icon is asked for the painter's device pixel ratio, and for its Disabled mode when greyed.
void TPreviewImages::Draw(QPainter& p, int x, int y, int index, bool greyed) const {
  if (index < 0 || index >= Count()) return;
  const QPixmap pm = FIcons[size_t(index)].pixmap(QSize(Size, Size), p.device()->devicePixelRatioF(),
                                                   greyed ? QIcon::Disabled : QIcon::Normal);
  p.drawPixmap(x, y, pm);
}

// The cache must be cleared together with the icons, because its indexes point past the built-in
// pictures.
void TPreviewImages::TrimToBuiltIn() {
  FIcons.resize(size_t(FBuiltIn));
  FCache.clear();
}

// For example, "Report.PDF" gives the key "*.pdf", and a later "x.pdf" hits the cache. A null
// icon, or a full list, maps the key to the generic picture, and that result is cached as well.
int TPreviewImages::FileIconIndex(const TFileItem& item) {
  const std::string ext = ExtractFileExt(item.SourceName());
  std::string key = "*" + LowerCase(ext);
  if (key == "*.exe") key = item.ExistsInSource() ? item.SourceFileName() : item.TargetFileName();
  const auto it = FCache.find(key);
  if (it != FCache.end()) return it->second;
  int index = FBuiltIn - 1;  // the generic file picture
  if (Count() < kMaxIcons) {
    // The provider looks at the name only (the file need not exist): its type decides.
    const QIcon icon = Provider().icon(QFileInfo(QString::fromStdString(key == "*" ? "file" : "file" + ext)));
    if (!icon.isNull()) {
      FIcons.push_back(icon);
      index = Count() - 1;
    }
  }
  FCache.emplace(std::move(key), index);
  return index;
}
