#include "controller/FolderDisplay.h"

#include "libs/utils/FolderDisplay.h"

// The engine's one display form, so the controller shows a folder as the log, the trace
// and the windows do.
std::string DisplayFolder(const std::string& folder) { return FolderDisplayText(folder); }
