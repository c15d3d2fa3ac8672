/*
 * Expands the variables in a path or parameter text and finds volumes by label. ExpandVariables
 * applies, in order, the predefined list, the user's list, environment %NAME% references, a
 * leading volume label and finally share-path resolution. Because of this order, a value inserted
 * by an earlier step can hold a reference that a later step replaces. ResolveVolumeLabel uses
 * GetVolumeList's mount table to turn "Label:/x" into that volume's mount point followed by "/x".
 */
#include "libs/utils/Variables.h"

#include <set>

#include "libs/base/StrUtils.h"
#include "libs/utils/NetworkFolder.h"
#include "libs/utils/PathUtils.h"
#include "platform/Mounts.h"
#include "platform/SystemInfo.h"

namespace {

// Each entry is "NAME=value", and the whole text before "=" (as written, e.g. "%X%") is the search
// text replaced throughout. Entries without "=" or with an empty name are skipped, and entries
// apply in list order.
void ApplyList(std::string& text, const std::vector<std::string>& entries) {
  for (const std::string& line : entries) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    const std::string_view name(line.data(), eq);
    if (text.size() < name.size()) continue;
    // Most names are written %NAME%: a text without "%" cannot hold them.
    if (name[0] == '%' && text.find('%') == std::string::npos) continue;
    text = StringReplaceAll(text, name, std::string_view(line).substr(eq + 1), true);
  }
}

}  // namespace

// Each environment entry "NAME=value" becomes a "%NAME%" reference; for example "HOME=/home/u"
// turns "%HOME%/x" into "/home/u/x".
std::string ExpandEnvVariables(std::string_view text, const std::vector<std::string>& environment) {
  std::string result(text);
  for (const std::string& entry : environment) {
    if (result.find('%') == std::string::npos) break;  // nothing left to replace
    const size_t eq = entry.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    std::string reference(1, '%');
    reference.append(entry, 0, eq).push_back('%');
    result = StringReplaceAll(result, reference, std::string_view(entry).substr(eq + 1), true);
  }
  return result;
}

std::string ExpandEnvVariables(std::string_view text) {
  // Reading the environment is skipped when there is nothing to expand.
  if (text.find('%') == std::string_view::npos) return std::string(text);
  return ExpandEnvVariables(text, platform::EnvironmentEntries());
}

// Returns parallel vectors in which index i holds a mount point and its label ("" when none). A
// block device is listed once, at its first mount in table order. A label belongs to it by device
// path or by a nonzero major/minor pair. The result is the number of volumes.
int GetVolumeList(std::vector<std::string>& mountPoints, std::vector<std::string>& labels) {
  mountPoints.clear();
  labels.clear();
  const auto table = platform::CurrentMountTable();
  std::set<std::string> seenDevices;
  for (const platform::TMountEntry& m : table->Mounts()) {
    // Volumes are block devices; bind mounts of part of a volume are not the volume.
    if (m.Source.rfind("/dev/", 0) != 0 || m.Root != "/") continue;
    if (!seenDevices.insert(m.Source).second) continue;
    std::string label;
    for (const platform::TVolumeLabelEntry& l : table->Labels()) {
      const bool sameNumber = l.Major != 0 && l.Major == m.Major && l.Minor == m.Minor;
      if (l.Device == m.Source || sameNumber) {
        label = l.Label;
        break;
      }
    }
    mountPoints.push_back(m.MountPoint);
    labels.push_back(std::move(label));
  }
  return static_cast<int>(mountPoints.size());
}

std::string ResolveVolumeLabel(std::string_view path) {
  if (IsRemotePath(path)) return std::string(path);
  const size_t colon = path.find(':');
  // The label must have at least two characters and contain no "/", and the text after the colon
  // must be empty or start with "/". Any other text comes back unchanged.
  if (colon == std::string_view::npos || colon <= 1) return std::string(path);
  const std::string_view label = path.substr(0, colon);
  if (label.find('/') != std::string_view::npos) return std::string(path);
  const std::string_view rest = path.substr(colon + 1);
  if (!rest.empty() && rest[0] != '/') return std::string(path);

  std::vector<std::string> mountPoints, labels;
  GetVolumeList(mountPoints, labels);
  // Example: "Backup:/docs", with a volume labelled Backup mounted at /media/u/Backup, gives
  // "/media/u/Backup/docs". Volumes without a label never match.
  for (size_t i = 0; i < labels.size(); ++i) {
    if (labels[i].empty() || !SameText(labels[i], label)) continue;
    std::string result = mountPoints[i];
    if (result == "/" && !rest.empty()) result.clear();  // no "//" after the root
    return result + std::string(rest);
  }
  return std::string(path);
}

std::string ExpandVariables(std::string_view text, const std::vector<std::string>& predefined,
                            const std::vector<std::string>& userVariables) {
  std::string result(text);
  ApplyList(result, predefined);
  ApplyList(result, userVariables);
  result = ExpandEnvVariables(result);
  result = ResolveVolumeLabel(result);
  return ResolveSharePath(result);
}
