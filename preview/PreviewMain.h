// The preview branch of the task process: the windowed application with the preview window
// as its main window, running until that window closes.
#pragma once

#include <string>
#include <vector>

// Runs the preview for the process's arguments (argv[0] included). Returns when the window
// has closed; the caller frees the engine's singletons.
void RunPreviewWindow(const std::vector<std::string>& args);
