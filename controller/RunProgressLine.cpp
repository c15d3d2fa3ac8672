/*
 * Turns a TRunView into text. StateWords names a state, and both the redrawn terminal line and the
 * plain state line begin with it, capitalised. TerminalLine then adds the percent, counts, speed
 * and time left, and cuts the result to the terminal's width.
 */
#include "controller/RunProgressLine.h"

#include <cstdio>

#include "libs/utils/FormatUtils.h"

std::string StateWords(TTaskState state) {
  switch (state) {
    case tsStarted: return "starting";
    case tsCheckConfigurationBegin: return "checking the settings";
    case tsLoginNetworkBegin: return "connecting network folders";
    case tsExecuteJob: return "running a job";
    case tsScanSourceBegin: return "listing the source folders";
    case tsScanTargetBegin: return "listing the target folders";
    case tsScanIndividualBegin: return "listing the individual files";
    case tsBuildFileListBegin: return "planning";
    case tsBeginSync: return "preparing to copy";
    case tsSortFileQueueBegin: return "sorting";
    // The copy threads start when sorting ends; copying reports no state of its own.
    case tsSortFileQueueEnd: return "copying";
    case tsEndSync: return "finishing";
    case tsStopping: return "stopping";
    case tsStoppingJob: return "stopping a job";
    case tsBeginNotify: return "sending the result e-mail";
    case tsBeforeCompleted: return "completing";
    case tsCompleted: return "completed";
    default: return std::string();
  }
}

std::string DurationText(int64_t milliSeconds) {
  // Rounds up to whole seconds, and negative input counts as zero: 1001 ms gives 2 s ("0:02"), and
  // 3723000 ms gives h=1, m=2, s=3, printed as "1:02:03".
  const int64_t total = milliSeconds < 0 ? 0 : (milliSeconds + 999) / 1000;
  const int64_t h = total / 3600, m = total / 60 % 60, s = total % 60;
  char buf[48];
  if (h > 0)
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", static_cast<long long>(h), static_cast<long long>(m),
                  static_cast<long long>(s));
  else
    std::snprintf(buf, sizeof buf, "%lld:%02lld", static_cast<long long>(m), static_cast<long long>(s));
  return buf;
}

std::string CountsText(const TRunView& view) {
  // A total of zero items gives "" as well, so a run with nothing to synchronise reports no
  // counts.
  if (!view.HaveCounts || view.ItemsTotal == 0) return std::string();
  return std::to_string(view.ItemsDone) + " of " + std::to_string(view.ItemsTotal) + " files, " +
         FormatByteSize(view.BytesDone) + " of " + FormatByteSize(view.BytesTotal) + " copied";
}

std::string TerminalLine(const TRunView& view, size_t width) {
  std::string words = StateWords(view.State);
  if (words.empty()) words = "starting";  // nothing reported yet
  // Capitalises by ASCII arithmetic, which is right because every word list from StateWords, and
  // the fallback, starts with a lowercase letter.
  words[0] = static_cast<char>(words[0] - 'a' + 'A');
  char percent[16];
  // %3d pads to three columns, so 7 prints as "  7%" and the fields after it do not shift as the
  // percent grows.
  std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(view.Percent));
  std::string line = words + "  " + percent;
  if (view.HaveCounts && view.ItemsTotal > 0) {
    line += "  " + std::to_string(view.ItemsDone) + "/" + std::to_string(view.ItemsTotal) + " files";
    line += "  " + FormatByteSize(view.BytesDone) + "/" + FormatByteSize(view.BytesTotal);
  }
  if (view.BytesPerSecond > 0) line += "  " + FormatByteSize(static_cast<int64_t>(view.BytesPerSecond)) + "/s";
  // The estimate stays in the view after the copying: once every byte is copied, or the
  // run is past its copying, nothing is left to wait for.
  const bool copyingOver = (view.HaveCounts && view.BytesTotal > 0 && view.BytesDone >= view.BytesTotal) ||
                           view.State == tsEndSync || view.State == tsStopping ||
                           view.State == tsBeforeCompleted || view.State == tsCompleted;
  if (view.MilliSecondLeft > 0 && !copyingOver) line += "  " + DurationText(view.MilliSecondLeft) + " left";
  // Cutting by bytes is cutting by columns here, because the line holds only printable ASCII.
  if (width > 0 && line.size() > width) line.resize(width);
  return line;
}

std::string StateLine(const TRunView& view) {
  const std::string words = StateWords(view.State);
  // States without words give "", so callers can skip them and print nothing.
  if (words.empty()) return std::string();
  std::string line = words;
  line[0] = static_cast<char>(line[0] - 'a' + 'A');
  return line;
}
