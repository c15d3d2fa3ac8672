// qm_list: the comparison engine on real trees, as a run's check thread does it: both sides
// of one folder pair listed into paired items (TFolderListing, the default exclusion
// patterns), then optionally planned (BuildItemActions, crFileTime). Prints one line:
//   items=N list_wall=S list_cpu=S list_check_cpu=S plan_wall=S plan_cpu=S rss_kib=KIB rss_per_item=BYTES
// CPU times are the whole process's (read-ahead workers included), list_check_cpu the
// calling (check) thread's alone: what the listing cannot hand to workers; rss is the
// process's peak resident set.
//   qm_list [-j THREADS] [--plan METHOD] [--snapshot FILE] [--write-snapshot] SOURCE TARGET
// METHOD is the TSyncMethodValue number (2 exact copy, 3 two-way). --snapshot names the
// snapshot that planning loads (no CRC check); --write-snapshot writes it afterwards from the
// items in step, as the end of a no-change run does, so a second call plans a rerun.
// Exit 0 when listed, 2 on usage or a listing error.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "libs/compare/ActionPlanner.h"
#include "libs/compare/FileQueue.h"
#include "libs/compare/Filter.h"
#include "libs/compare/FolderListing.h"
#include "libs/compare/Snapshot.h"
#include "libs/compare/TaskInfo.h"

namespace {

struct TClock {
  double Wall, Cpu, CheckThreadCpu;
  static TClock Now() {
    rusage u{}, t{};
    getrusage(RUSAGE_SELF, &u);
    getrusage(RUSAGE_THREAD, &t);
    const auto tv = [](const timeval& v) { return static_cast<double>(v.tv_sec) + static_cast<double>(v.tv_usec) / 1e6; };
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    return {wall, tv(u.ru_utime) + tv(u.ru_stime), tv(t.ru_utime) + tv(t.ru_stime)};
  }
};

long PeakRssKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc), dirs;
  int method = -1;
  unsigned threads = TFolderPrefetcher::DefaultThreads();
  std::string snapshotFile;
  bool writeSnapshot = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-j" && i + 1 < args.size()) threads = static_cast<unsigned>(std::stoul(args[++i]));
    else if (args[i] == "--plan" && i + 1 < args.size()) method = std::stoi(args[++i]);
    else if (args[i] == "--snapshot" && i + 1 < args.size()) snapshotFile = args[++i];
    else if (args[i] == "--write-snapshot") writeSnapshot = true;
    else dirs.push_back(args[i]);
  }
  if (dirs.size() != 2 || method > SMV_NONE || (writeSnapshot && snapshotFile.empty())) {
    std::fprintf(stderr,
                 "usage: qm_list [-j THREADS] [--plan METHOD] [--snapshot FILE] [--write-snapshot] SOURCE TARGET\n");
    return 2;
  }

  TFileQueue queue;
  TExclude exclusion(nullptr);  // the default patterns
  TInclude inclusion;
  TTaskInfo info;
  TListingContext listing;
  listing.Queue = &queue;
  listing.Exclusion = &exclusion;
  listing.Inclusion = &inclusion;
  listing.Method = method >= 0 ? static_cast<TSyncMethodValue>(method) : SMV_EXACT_COPY;
  listing.SourceInfo = &info.SourceInfo;
  listing.TargetInfo = &info.TargetInfo;
  listing.Threads = threads;

  const TClock t0 = TClock::Now();
  try {
    TFolderListing lister(listing);
    lister.CreateRootItems({{dirs[0], dirs[1]}});
    lister.ScanSource();
    lister.ScanTarget();
  } catch (const EListError& e) {
    std::fprintf(stderr, "qm_list: %s\n", e.what());
    return 2;
  }
  const TClock t1 = TClock::Now();

  TSnapshot snapshot;
  snapshot.SetFileName(snapshotFile);
  if (method >= 0) {
    TPlanContext plan;
    plan.Settings = {static_cast<TSyncMethodValue>(method), crFileTime, coSkip};
    plan.Queue = &queue;
    plan.Snapshot = &snapshot;
    plan.Exclusion = &exclusion;
    plan.Info = &info;
    BuildItemActions(plan);
  }
  const TClock t2 = TClock::Now();
  const size_t items = queue.Count();
  const long rss = PeakRssKiB();

  if (writeSnapshot) {
    snapshot.BeginAdd();
    for (const TFileItem* item : queue.Items()) snapshot.Add(*item);  // the pairs in step
    if (!snapshot.EndAdd()) return 2;
  }
  std::printf("items=%zu list_wall=%.3f list_cpu=%.3f list_check_cpu=%.3f plan_wall=%.3f plan_cpu=%.3f rss_kib=%ld "
              "rss_per_item=%.0f to_sync=%lld\n",
              items, t1.Wall - t0.Wall, t1.Cpu - t0.Cpu, t1.CheckThreadCpu - t0.CheckThreadCpu, t2.Wall - t1.Wall,
              t2.Cpu - t1.Cpu, rss,
              items ? static_cast<double>(rss) * 1024.0 / static_cast<double>(items) : 0.0,
              static_cast<long long>(info.FilesNeedToBeSynced.load()));
  return 0;
}
