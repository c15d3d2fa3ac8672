// qm_preview_fill: the preview panes on a big plan, offscreen. A plan of N items (folders of
// 100 files, three levels, actions of every kind) is made in memory as the planning leaves
// it; then, as the window's fill does, the rows are built (with the icon lookup) and both
// panes paint their first screen. Then one screen of rows is scrolled and repainted, again
// and again. Prints one line:
//   items=N fill_to_first_paint_ms=MS fill_bytes_per_item=B repaint_ms_median=MS repaint_ms_max=MS
//   qm_preview_fill [--items N] [--repaints K]
// fill_bytes_per_item is the growth of the resident set across the fill (after the plan was
// made), divided by N. Exit 0.
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QScrollBar>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "libs/compare/FileQueue.h"
#include "preview/PreviewImages.h"
#include "preview/PreviewPane.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

long RssBytes() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * 4096;
}

const TFileItemAction kActions[] = {faSkip, faSkip, faSkip, faAddTarget, faUpdateTarget, faDeleteTarget,
                                    faAddSource, faConflictSkip, faSkip, faUpdateSource};
const char* const kExtensions[] = {".txt", ".jpg", ".cpp", ".pdf", ".dat", ".png", ".h", ".odt"};

// N items below one root: folders d<i>/e<j>/ holding 100 files each.
void MakePlan(TFileQueue& queue, size_t n) {
  TFileItem* root = TFileItem::CreateRoot(nullptr, "/plan/source/", "/plan/target/");
  root->SetIsDirectory(true);
  root->SourceModified = root->TargetModified = 45000;
  queue.Add(root);
  size_t made = 1, folder = 0;
  while (made < n) {
    TFileItem* d = TFileItem::Create(root, "d" + std::to_string(folder++));
    d->SetIsDirectory(true);
    d->SourceModified = d->TargetModified = 45000;
    queue.Add(d);
    ++made;
    for (int e = 0; e < 10 && made < n; ++e) {
      TFileItem* sub = TFileItem::Create(d, "e" + std::to_string(e));
      sub->SetIsDirectory(true);
      sub->SourceModified = sub->TargetModified = 45000;
      queue.Add(sub);
      ++made;
      for (int f = 0; f < 100 && made < n; ++f, ++made) {
        TFileItem* file = TFileItem::Create(sub, "file" + std::to_string(f) + kExtensions[f % 8]);
        file->Action = kActions[(made + f) % 10];
        file->SourceSize = 1000 + f;
        file->TargetSize = file->Action == faAddTarget ? -1 : 900 + f;
        file->SourceModified = 45000.5;
        file->TargetModified = file->Action == faAddTarget ? -1.0 : 45000.25;
        queue.Add(file);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Qt wants a private runtime folder; one of our own, removed at the end.
  std::string runtime = (std::filesystem::temp_directory_path() / "qm-preview-fill.XXXXXX").string();
  const bool ownRuntime = !getenv("XDG_RUNTIME_DIR") && mkdtemp(runtime.data());
  if (ownRuntime) setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  size_t items = 1000000;
  int repaints = 200;
  for (int i = 1; i + 1 < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--items") items = std::stoul(argv[++i]);
    else if (a == "--repaints") repaints = std::stoi(argv[++i]);
  }
  QApplication app(argc, argv);
  {
    TFileQueue queue;
    MakePlan(queue, items);
    TPreviewImages images;
    TPaneState state;
    QWidget window;
    window.resize(1280, 800);
    TPreviewPane left(TPaneSide::Left, state, images, &window), right(TPaneSide::Right, state, images, &window);
    left.setGeometry(0, 0, 620, 780);
    right.setGeometry(620, 0, 660, 780);
    window.show();
    QApplication::processEvents();
    malloc_trim(0);
    const long rssBefore = RssBytes();

    // The plan is ready: fill and paint the first screen.
    const auto t0 = Clock::now();
    TPreviewTree::RefreshValidChildCount(queue.Items());
    state.Tree.Build(queue.Items(), vtAll, [&](TFileItem& item) {
      if (item.IsFile()) item.ImageIndex = int16_t(images.FileIconIndex(item));
    });
    left.RowsChanged();
    right.RowsChanged();
    left.viewport()->repaint();
    right.viewport()->repaint();
    const auto t1 = Clock::now();
    const long rssAfter = RssBytes();

    // Scrolling: one screen further each time, both panes repainted at once.
    std::vector<double> times;
    const int page = right.VisibleRowCount();
    for (int i = 0; i < repaints; ++i) {
      const auto a = Clock::now();
      right.verticalScrollBar()->setValue((i * page * 37) % std::max(1, right.verticalScrollBar()->maximum()));
      left.verticalScrollBar()->setValue(right.verticalScrollBar()->value());
      left.viewport()->repaint();
      right.viewport()->repaint();
      times.push_back(Ms(a, Clock::now()));
    }
    std::sort(times.begin(), times.end());
    std::printf("items=%zu rows=%zu fill_to_first_paint_ms=%.1f fill_bytes_per_item=%.1f repaint_ms_median=%.2f "
                "repaint_ms_max=%.2f icons=%d\n",
                items, state.Tree.RowCount(), Ms(t0, t1), double(rssAfter - rssBefore) / double(items),
                times[times.size() / 2], times.back(), images.Count());
    state.Tree.Clear();
  }
  if (ownRuntime) rmdir(runtime.c_str());
  return 0;
}
