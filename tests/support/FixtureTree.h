// Small file trees for tests, built from a literal description: one entry per line (or
// separated by ";"), paths relative to the root:
//   "dir/"                 a folder
//   "dir/a.txt"            an empty file;  "dir/a.txt=hello"  a file with content
//   "a.txt@1700000000"     a file with that modification time (Unix seconds)
//   "link->target"         a symbolic link (the target text as written)
//   "pipe|"                a FIFO
// Missing parent folders are created. Throws std::runtime_error when a step fails.
#pragma once

#include <string>

void BuildTree(const std::string& root, const std::string& description);

// Removes a tree of any depth (also deeper than PATH_MAX) below `path`, and `path` itself.
void RemoveDeepTree(const std::string& path);
