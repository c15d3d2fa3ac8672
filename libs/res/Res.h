// TRes: the texts the user sees, looked up by key in the language file
// Languages/QMRes-<language>.ini beside the executable.
//
// The file is read as one list of "key=value" lines: sections are ignored, a key is
// the text before the first "=", keys compare ignoring ASCII case, and the last line
// with a key wins. "{PRODUCT_NAME}" becomes the product name and "<br>" a line break
// (line feed, carriage return) in every value.
//
// Threads: lookups come from any thread and take no lock; a reload (main thread)
// builds the new list completely and then swaps it in, so a lookup sees either the
// old list or the new one, never a partial one.
//
// Lifetime: the singleton is made on first GetInstance (which loads the language of
// TConfig.Language, "English" when that is empty) and freed by FreeInstance at exit.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

class TRes {
 public:
  static TRes* GetInstance();
  static void FreeInstance();

  // The value of the key with its placeholders replaced; "" when the key is absent.
  std::string FindStr(std::string_view id) const;

  // Loads the language file of ANewLang, or of TConfig.Language when ANewLang is empty.
  // A missing file falls back to the English file. When neither can be read the list
  // in use stays as it was, the result is false and LoadError() says which file was
  // missing.
  bool RefreshResource(const std::string& ANewLang = "");
  // Loads one given file (no fallback); false with LoadError() when it cannot be read.
  bool LoadFromFile(const std::string& path);
  std::string LoadError() const;

  // Where the language files are looked for: AppFilePath("Languages/") unless set
  // (tests, portable set-ups).
  void SetLanguagesFolder(const std::string& folder);
  std::string LanguageFilePath(const std::string& language) const;

  // Parses the text of a language file into a lookup table (exposed for tests).
  using TTable = std::unordered_map<std::string, std::string>;
  static std::shared_ptr<const TTable> ParseLanguageText(std::string_view text);

 private:
  TRes();

  // Replaced as a whole; readers keep the table they loaded alive.
  std::atomic<std::shared_ptr<const TTable>> FStrings;
  mutable std::mutex FLock;  // guards the two texts below
  std::string FLanguagesFolder;
  std::string FLoadError;
};

// FindStr on the singleton: the function the whole engine uses for texts.
std::string ResString(std::string_view id);
// FindStr(prefix + "_" + id): texts of one window ("TfrmQMScan_ScanSrc").
std::string ResString(std::string_view prefix, std::string_view id);
