// A temporary folder for one test, removed with everything in it at the end.
#pragma once

#include <string>

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder's path, without a trailing "/".
  const std::string& Path() const { return FPath; }
  // Path() + "/" + rel.
  std::string operator/(const std::string& rel) const { return FPath + "/" + rel; }

 private:
  std::string FPath;
};

// Writes `content` to `path`, creating missing parent folders.
void WriteTextFile(const std::string& path, const std::string& content);
// Whole file as bytes; empty when it cannot be read.
std::string ReadTextFile(const std::string& path);
bool PathExists(const std::string& path);
