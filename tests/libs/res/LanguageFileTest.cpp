// The shipped English language file against the code: every key that the sources
// look up, and every key the engine builds from names (actions, states, results),
// has a text, and every text holds exactly the format specifiers its callers fill.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "libs/base/StrUtils.h"
#include "libs/res/Res.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Reads the English file under QM_SOURCE_DIR, the one the program ships, and parses it into the
// lower-cased key table that the tests search.
std::shared_ptr<const TRes::TTable> EnglishTable() {
  return TRes::ParseLanguageText(
      ReadTextFile(std::string(QM_SOURCE_DIR) + "/resources/Languages/QMRes-English.ini"));
}

// Reads a C++ string literal starting at s[pos] (the opening quote); false when the
// argument is not a plain literal (a variable, a concatenation).
bool ReadLiteral(const std::string& s, size_t& pos, std::string& out) {
  while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\n')) ++pos;
  // Anything but a quote after the blanks, such as a variable name, rejects the argument.
  if (pos >= s.size() || s[pos] != '"') return false;
  out.clear();
  for (++pos; pos < s.size() && s[pos] != '"'; ++pos) {
    // A backslash keeps the next character as it is, so \" does not end the literal; escapes are
    // not translated, which is enough for keys.
    if (s[pos] == '\\' && pos + 1 < s.size()) ++pos;
    out += s[pos];
  }
  ++pos;
  while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\n')) ++pos;
  // False when the text ends right after the literal. On true, pos sits on the next non-blank
  // character, which callers read without a bounds check.
  return pos < s.size();
}

// Keys named as literals in calls of ResString("K"), ResString("P", "K") (giving
// "P_K"), ResFormat("K", ...) and FindStr("K"), with the file that names them.
std::map<std::string, std::string> KeysLookedUpInSources() {
  // A map, so each key appears once and keeps the first file found naming it.
  std::map<std::string, std::string> keys;
  for (const char* folder : {"libs", "preview", "platform", "service", "servicemanager"}) {
    const fs::path root = fs::path(QM_SOURCE_DIR) / folder;
    if (!fs::exists(root)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      const std::string ext = entry.path().extension().string();
      if (ext != ".cpp" && ext != ".h") continue;
      const std::string text = ReadTextFile(entry.path().string());
      for (const std::string call : {"ResString(", "ResFormat(", "FindStr("}) {
        // Searching again from at + 1 finds every occurrence of the call text, including those in
        // comments, because this is a plain text search.
        for (size_t at = text.find(call); at != std::string::npos; at = text.find(call, at + 1)) {
          size_t pos = at + call.size();
          std::string first, second;
          if (!ReadLiteral(text, pos, first)) continue;
          std::string key = first;
          // Two literals make a prefixed key: ResString("TfrmQMScan", "ScanSrc") gives
          // "TfrmQMScan_ScanSrc". The second literal must be followed directly by ')'.
          if (call == "ResString(" && text[pos] == ',') {
            ++pos;
            if (!ReadLiteral(text, pos, second) || text[pos] != ')') continue;
            key = first + "_" + second;
          } else if (call != "ResFormat(" && text[pos] != ')') {
            continue;
          }
          keys.emplace(key, entry.path().string());
        }
      }
    }
  }
  return keys;
}

// The conversions of a text in order ("%5.2d" -> 'd'); "%%" is no specifier.
std::string Conversions(const std::string& text) {
  std::string conv;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (i + 1 < text.size() && text[i + 1] == '%') {
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < text.size() && std::string("-+ #0123456789.hlLqjzt").find(text[j]) != std::string::npos) ++j;
    // Only the listed letters count, so "%p" or a text ending in "100%" adds nothing, and such
    // texts compare as having no specifiers.
    if (j < text.size() && std::string("diuxXcsfegEG").find(text[j]) != std::string::npos) conv += text[j];
  }
  return conv;
}

}  // namespace

TEST(LanguageFile, EveryKeyTheSourcesLookUpHasAnEnglishText) {
  const auto table = EnglishTable();
  // Stops with one clear failure when the file is missing or parsed as almost nothing, rather than
  // with a failed lookup for every key.
  ASSERT_GT(table->size(), 100u);
  for (const auto& [key, file] : KeysLookedUpInSources()) {
    // Table keys are lower case, so the key from the source is lowered before the lookup; an empty
    // text counts as missing.
    const auto it = table->find(LowerCase(key));
    EXPECT_TRUE(it != table->end() && !it->second.empty())
        << "no English text for \"" << key << "\" (looked up in " << file << ")";
  }
}

TEST(LanguageFile, KeysBuiltFromNamesHaveEnglishTexts) {
  const auto table = EnglishTable();
  // Keys that the code assembles at run time, which the literal scan of the sources cannot see.
  const char* required[] = {
      // standard buttons, running modes, synchronisation methods, schedule texts
      "btnOK", "btnCancel", "btnClose", "btnYes", "btnNo", "btnNext", "btnPriv", "LogRM", "LogRS",
      "LogRC", "SMUpdate", "SMUpdateDelete", "SMExactCopy", "SMBiSync", "SMBiSyncExpand",
      "siNotScheduled", "siDisabled", "siToday", "siTomorrow", "siAfterTomorrow", "siWeekend",
      "siNextWeek",
      // jobs, task groups
      "RunProgram", "Param", "RunHide", "TimeoutSec", "TimeoutKill", "CloseApp", "RunTasks",
      "RunningTask", "ActionFailed", "UnableCloseAllProcess", "NewTask",
      // actions and item states
      "faAddTarget", "faUpdateTarget", "faDeleteTarget", "faAddSource", "faUpdateSource",
      "faDeleteSource", "faRenameSource", "faRenameTarget", "faConflictUpdateSource",
      "faConflictUpdateTarget", "faConflictSkip", "faSkipChangedTarget", "Unchanged",
      "SkipTarget", "SkipSource", "fsSynchronizing", "fsVerifing", "fsVerifyError", "fsBreaked",
      "fsSuccessfully", "errCreateDir",
      // run states and results
      "ScanSource", "ScanTarget", "GenFilelist", "CancelTask", "SendingEmail", "at", "esNoError",
      "esSettingErrorEmptyFolder", "esSettingErrorNoIndividualFiles",
      "esSettingErrorNoIndividualSourceNotExist", "esUserBreaked", "esFilesFailed",
      "esSourceFolderNotExists", "esTargetFolderNotExists", "esUnknownError", "esListingError",
      "esNetfolderUnavailable", "esSourceDriveNotAvailable", "esTargetDriveNotAvailable",
      "esSettingErrorFoldersOverlap", "esSourceFolderEmpty", "esTargetFolderEmpty", "esRunRecordNotSaved",
      "FoldersSame", "FolderInside", "RootEmpty", "RootOtherFileSystem", "RecordNotSaved", "UnknownSyncMethod",
      "NameCollision",
      // log, summary, progress
      "LogBeginTask", "LogTaskStarted", "LogTaskCompleted", "LogRunningMode", "LogTaskName",
      "LogSM", "LogTaskEnd", "LogVer", "LogST", "LogET", "LogBS", "LogAS", "LogSrcSummary",
      "LogTargetSummary", "RemainingHour", "RemainingMinute", "RemainingSecond",
      // windows
      "TfrmQMScan_c", "TfrmQMScan_CheckingConfig", "TfrmQMScan_ScanSrc", "TfrmQMScan_BuildListBegin",
      "TfrmQMScan_BuildListEnd", "TfrmQMScan_SortQueueBegin", "TfrmQMScan_SortQueueEnd",
      "TfrmQMScan_StartSync", "TfrmQMScan_TaskCancelled", "TfrmQMScan_LoginNet", "EmptySource",
      "EmptyTarget", "TfrmPreview_FolderStatistics", "TfrmPreview_FolderStatistics2",
      "TfrmPreview_CopyTo", "TfrmPreview_Delete", "TfrmPreview_TheSame",
      "TfrmPreview_SkipConflict", "NoFileToSync",
  };
  for (const char* key : required) {
    const auto it = table->find(LowerCase(key));
    EXPECT_TRUE(it != table->end() && !it->second.empty()) << key;
  }
}

TEST(LanguageFile, FormatSpecifiersMatchWhatCallersFill) {
  // Keys are lower case to match the table, and each value is the exact sequence that Conversions
  // must return.
  const std::map<std::string, std::string> formats = {
      {"fssynchronizing", "d"}, {"fsverifing", "d"},     {"fsbreaked", "d"},
      {"fssuccessfully", "d"},  {"remaininghour", "dd"}, {"remainingminute", "dd"},
      {"remainingsecond", "d"}, {"logsrcsummary", "dds"}, {"logtargetsummary", "dds"},
      {"runprogram", "s"},      {"param", "s"},          {"timeoutsec", "d"},
      {"runtasks", "s"},        {"runningtask", "s"},    {"actionfailed", "ss"},
      {"unablecloseallprocess", "s"}, {"tfrmpreview_folderstatistics", "sss"},
      {"tfrmpreview_folderstatistics2", "sss"}, {"tfrmqmscan_sourcetotal", "sss"},
      {"tfrmqmscan_targettotal", "sss"},      {"tfrmqmscan_plantotal", "sss"},
      {"folderssame", "ss"},    {"folderinside", "ss"},  {"rootempty", "s"},
      {"roototherfilesystem", "sss"}, {"recordnotsaved", "ss"}, {"unknownsyncmethod", "s"},
      {"namecollision", "ss"},
      {"jobbadparameters", "s"}, {"closeapprefused", "ss"}, {"runtaskself", "ss"}, {"runtaskcycle", "ss"},
      {"maillogcut", "s"},      {"maillogcutfile", "ss"}, {"lognotwritten", "s"},
      {"siservicerunning", "s"}, {"siservicestopped", "s"}, {"siservicenotinstalled", "s"},
  };
  const auto table = EnglishTable();
  // Runs over every entry in the file, so any text not listed must hold no specifiers at all. A
  // listed text must hold exactly its letters in order: "logsrcsummary" takes two numbers and then
  // a text.
  for (const auto& [key, value] : *table) {
    const auto it = formats.find(key);
    EXPECT_EQ(Conversions(value), it == formats.end() ? "" : it->second) << key << "=" << value;
  }
}

TEST(LanguageFile, TextsThatOthersAreJoinedToKeepTheirBlanks) {
  const auto table = EnglishTable();
  // A missing key makes table->at throw std::out_of_range, which also fails the test.
  for (const char* key : {"logver", "logst", "loget", "logtaskname", "logsm", "genfilelist",
                          "tfrmpreview_copyto", "tfrmpreview_delete", "tfrmqmscan_loginnet",
                          "siserviceinstallfailed", "siserviceremovefailed", "siservicestartfailed"})
    EXPECT_EQ(table->at(key).back(), ' ') << key;
  // These texts are appended after other text, so they need a leading blank.
  for (const char* key : {"sitoday", "sitomorrow", "siaftertomorrow", "siweekend", "sinextweek"})
    EXPECT_EQ(table->at(key).front(), ' ') << key;
}
