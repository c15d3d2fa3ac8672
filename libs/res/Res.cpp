/*
 * Holds the singleton's key-to-text table, built from one language file. GetInstance creates and
 * loads it once under a global mutex. RefreshResource picks the file, falling back to English.
 * LoadFromFile parses the file into a fresh table and stores it atomically, so FindStr readers
 * need no lock. FLock guards only the folder and error texts.
 */
#include "libs/res/Res.h"

#include <fstream>
#include <sstream>

#include "libs/base/StrUtils.h"
#include "libs/config/Config.h"
#include "libs/utils/FileUtils.h"

namespace {

constexpr const char* kProductName = "Quillmere";

std::mutex gInstanceLock;
TRes* gInstance = nullptr;

// Fails only when the file cannot be opened or a hard read error occurs. An empty file succeeds
// with empty text.
bool ReadWholeFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  text = ss.str();
  return !in.bad();
}

std::string ReplacePlaceholders(std::string value) {
  value = StringReplaceAll(value, "{PRODUCT_NAME}", kProductName);
  return StringReplaceAll(value, "<br>", "\n\r");
}

}  // namespace

TRes::TRes() : FStrings(std::make_shared<const TTable>()) {}

TRes* TRes::GetInstance() {
  std::lock_guard lock(gInstanceLock);
  if (!gInstance) {
    gInstance = new TRes();
    TConfig* config = TConfig::GetInstance();
    // Writes the default back, so later readers of Language see the same name.
    if (config->Language.empty()) config->Language = "English";
    gInstance->RefreshResource(config->Language);
  }
  return gInstance;
}

void TRes::FreeInstance() {
  std::lock_guard lock(gInstanceLock);
  delete gInstance;
  gInstance = nullptr;
}

std::shared_ptr<const TRes::TTable> TRes::ParseLanguageText(std::string_view text) {
  auto table = std::make_shared<TTable>();
  // Drops a UTF-8 byte order mark so the first key does not start with it.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // When the last line has no newline, pos becomes size()+1, which ends the loop.
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t eq = line.find('=');
    // Blank lines, "[Section]" headers and lines starting with "=" are skipped. The line "a=b=c"
    // gives key "a" and value "b=c".
    if (eq == std::string_view::npos || eq == 0) continue;
    // Later lines overwrite earlier ones: the last occurrence of a key counts.
    (*table)[LowerCase(line.substr(0, eq))] = ReplacePlaceholders(std::string(line.substr(eq + 1)));
  }
  return table;
}

std::string TRes::FindStr(std::string_view id) const {
  // This copy keeps the table alive even if a reload swaps in a new one during the lookup.
  const std::shared_ptr<const TTable> table = FStrings.load();
  const auto it = table->find(LowerCase(id));
  return it == table->end() ? std::string() : it->second;
}

bool TRes::LoadFromFile(const std::string& path) {
  std::string text;
  if (!ReadWholeFile(path, text)) {
    std::lock_guard lock(FLock);
    FLoadError = "Cannot open the language file " + path;
    return false;
  }
  // The table is built completely before the store. On a read failure the old table stays in use.
  FStrings.store(ParseLanguageText(text));
  std::lock_guard lock(FLock);
  FLoadError.clear();
  return true;
}

bool TRes::RefreshResource(const std::string& ANewLang) {
  std::string language = ANewLang;
  if (language.empty()) language = TConfig::GetInstance()->Language;
  if (language.empty()) language = "English";
  const std::string path = LanguageFilePath(language);
  // A language is a name, never a path: "../x" must not reach other files.
  const bool plainName = language.find('/') == std::string::npos && language != "." && language != "..";
  // A name containing "/" or equal to "." or ".." never loads its own file. It goes straight to
  // the English fallback.
  if (plainName && LoadFromFile(path)) return true;
  // English has nothing to fall back to, so LoadFromFile's error message stands.
  if (SameText(language, "English")) return false;
  const std::string english = LanguageFilePath("English");
  if (LoadFromFile(english)) return true;
  std::lock_guard lock(FLock);
  FLoadError = "Cannot open the language file " + path + " nor the English one " + english;
  return false;
}

std::string TRes::LoadError() const {
  std::lock_guard lock(FLock);
  return FLoadError;
}

void TRes::SetLanguagesFolder(const std::string& folder) {
  std::lock_guard lock(FLock);
  FLanguagesFolder = folder;
  // The trailing "/" lets LanguageFilePath append the file name directly.
  if (!FLanguagesFolder.empty() && FLanguagesFolder.back() != '/') FLanguagesFolder += '/';
}

std::string TRes::LanguageFilePath(const std::string& language) const {
  std::string folder;
  {
    std::lock_guard lock(FLock);
    folder = FLanguagesFolder;
  }
  // With folder "/opt/q/" and language "German" the result is "/opt/q/QMRes-German.ini".
  if (folder.empty()) folder = AppFilePath("Languages/");
  return folder + "QMRes-" + language + ".ini";
}

std::string ResString(std::string_view id) { return TRes::GetInstance()->FindStr(id); }

// ResString("TfrmX", "Caption") finds the key "tfrmx_caption", since FindStr lower-cases it.
std::string ResString(std::string_view prefix, std::string_view id) {
  std::string key(prefix);
  key += '_';
  key += id;
  return TRes::GetInstance()->FindStr(key);
}
