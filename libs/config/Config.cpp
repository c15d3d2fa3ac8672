/*
 * Holds the process-wide configuration object, a mutex-guarded singleton. It resolves its folder
 * once, makes the private sub-folders on demand, loads and saves every stored field in one
 * TIniFileEx pass over config.ini, and opens the schedule-log database lazily. Load gathers every
 * problem into one joined reason instead of stopping, then runs the registered listeners; Save
 * writes all fields and flushes once. The folder state and the database each have their own mutex,
 * so workers asking for a folder or the database do not race the main thread. ChooseLanguage picks
 * the interface language by whether its file exists.
 */
#include "libs/config/Config.h"

#include "libs/base/StrUtils.h"
#include "libs/config/IniFileEx.h"
#include "libs/config/SQLText.h"
#include "platform/Folders.h"
#include "platform/OwnFile.h"
#include "platform/Process.h"

namespace {

// Guarded by gInstanceLock; FreeInstance destroys the object, so pointers from GetInstance are
// dead afterwards.
std::mutex gInstanceLock;
std::unique_ptr<TConfig> gInstance;

// A function-local static is built on first use, so listeners added during static initialisation
// of other files find it already constructed.
std::vector<std::function<void()>>& LoadListeners() {
  static std::vector<std::function<void()>> listeners;
  return listeners;
}

// An enumeration stored as an integer: a value outside the type reads as the default.
template <typename E>
E ReadEnum(const TIniFileEx& ini, const char* section, const char* ident, E def, int count) {
  // With count 3, a stored 2 is kept while 3, 5 or -1 read as `def`; a missing key yields `def`
  // itself.
  const int32_t v = ini.ReadInteger(section, ident, def);
  return v >= 0 && v < count ? static_cast<E>(v) : def;
}

}  // namespace

TConfig* TConfig::GetInstance() {
  std::lock_guard<std::mutex> lock(gInstanceLock);
  // Made lazily under the lock, so two threads asking first still get the same object.
  if (!gInstance) gInstance.reset(new TConfig());
  return gInstance.get();
}

void TConfig::AddLoadListener(std::function<void()> listener) {
  LoadListeners().push_back(std::move(listener));
}

// Destroying the object also closes the cached database through its unique_ptr.
void TConfig::FreeInstance() {
  std::lock_guard<std::mutex> lock(gInstanceLock);
  gInstance.reset();
}

void TConfig::SetConfigFolderSources(const TConfigFolderSources& sources) {
  // Takes effect only while ConfigFolder has not yet cached its result.
  std::lock_guard<std::mutex> lock(FFolderLock);
  FSources = sources;
  FHaveSources = true;
}

std::string TConfig::ConfigFolder() {
  std::lock_guard<std::mutex> lock(FFolderLock);
  // A failed resolution is cached too, with its error, and is never retried.
  if (!FFolderResolved) {
    const TConfigFolderResult r =
        ResolveConfigFolder(FHaveSources ? FSources : TConfigFolderSources::FromEnvironment());
    FConfigFolder = r.Folder;
    IsFirstUse = r.IsFirstUse;
    // FResolveError keeps the resolution failure for Load; FLastFolderError starts from it, but
    // later sub-folder failures overwrite it.
    FLastFolderError = FResolveError = r.Error;
    FFolderResolved = true;
  }
  return FConfigFolder;
}

std::string TConfig::SubFolder(const char* name) {
  const std::string base = ConfigFolder();
  // Without this, an unresolved folder would yield a relative path such as "Snapshot/".
  if (base.empty()) return "";
  const std::string folder = base + name + "/";
  std::string error;
  // Folders the engine makes for itself are private (logs, snapshots, the trace).
  if (!platform::ForceFolders(folder, &error, 0700)) {
    std::lock_guard<std::mutex> lock(FFolderLock);
    FLastFolderError = error;
  }
  return folder;
}

std::string TConfig::LastFolderError() {
  std::lock_guard<std::mutex> lock(FFolderLock);
  return FLastFolderError;
}

bool TConfig::Load() {
  FLoadError.clear();
  // Reasons are joined with "; ", so two failures read "A; B" in LoadError.
  auto fail = [this](const std::string& why) {
    if (!FLoadError.empty()) FLoadError += "; ";
    FLoadError += why;
  };
  // A folder problem is only recorded; loading goes on so every field still gets a value.
  if (ConfigFolder().empty() || !FResolveError.empty())
    fail("Configuration folder \"" + ConfigFolder() + "\" cannot be used: " + FResolveError);
  TIniFileEx ini(ConfigFile());
  // An unreadable file is reported the same way, and the reads below still proceed.
  if (ini.ReadFailed()) fail(ini.LastError());

  ini.ReadStrings("RecentTaskGroup", "", RecentTaskGroup);
  // Keys read with the field itself as default leave it unchanged when missing; keys with a
  // literal default, such as TaskHeight's 200 or the 0 of the progress form, reset the field to
  // that literal.
  MainFormTop = ini.ReadInteger("Location", "FormTop", MainFormTop);
  MainFormLeft = ini.ReadInteger("Location", "FormLeft", MainFormLeft);
  MainFormWidth = ini.ReadInteger("Location", "FormWidth", MainFormWidth);
  MainFormHeight = ini.ReadInteger("Location", "FormHeight", MainFormHeight);
  MainFormState = ini.ReadInteger("Location", "FormState", MainFormState);
  TaskHeight = ini.ReadInteger("Location", "TaskHeight", 200);
  BasicInfoWidth = ini.ReadInteger("Location", "TaskConfigurationWidth", 200);
  // A missing key gives -1 here, not the field's previous value.
  SimpleFormTop = ini.ReadInteger("Location", "SFormTop", -1);
  SimpleFormLeft = ini.ReadInteger("Location", "SFormLeft", -1);
  PRunFormTop = ini.ReadInteger("Location", "PRFormTop", -1);
  PRunFormLeft = ini.ReadInteger("Location", "PRFormLeft", -1);
  PRunFormWidth = ini.ReadInteger("Location", "PRFormWidth", -1);
  PRunFormHeight = ini.ReadInteger("Location", "PRFormHeight", -1);
  PRunFormState = ini.ReadInteger("Location", "PRFormState", -1);
  SchedulerFormTop = ini.ReadInteger("SchedulerLocation", "FormTop", SchedulerFormTop);
  SchedulerFormLeft = ini.ReadInteger("SchedulerLocation", "FormLeft", SchedulerFormLeft);
  SchedulerFormWidth = ini.ReadInteger("SchedulerLocation", "FormWidth", SchedulerFormWidth);
  SchedulerFormHeight = ini.ReadInteger("SchedulerLocation", "FormHeight", SchedulerFormHeight);
  SchedulerFormState = ini.ReadInteger("SchedulerLocation", "FormState", SchedulerFormState);
  // A first run, with no LastOpen key, stamps the current time instead of leaving 0.
  if (!ini.ValueExists("SchedulerConfig", "LastOpen"))
    SchedulerFormLastOpened = Now();
  else  // a value that does not convert leaves the field as it is
    SchedulerFormLastOpened =
        ini.ReadDateTime("SchedulerConfig", "LastOpen", SchedulerFormLastOpened);
  ProgressFormTop = ini.ReadInteger("Location", "PGFormTop", 0);
  ProgressFormLeft = ini.ReadInteger("Location", "PGFormLeft", 0);
  ProgressFormWidth = ini.ReadInteger("Location", "PGFormWidth", 0);
  ProgressFormHeight = ini.ReadInteger("Location", "PGFormHeight", 0);
  ProgressFormState = ini.ReadInteger("Location", "PGFormState", 0);
  EventViewerFormTop = ini.ReadInteger("Location", "EventViewerTop", 0);
  EventViewerFormLeft = ini.ReadInteger("Location", "EventViewerLeft", 0);
  EventViewerFormWidth = ini.ReadInteger("Location", "EventViewerWidth", 0);
  EventViewerFormHeight = ini.ReadInteger("Location", "EventViewerHeight", 0);
  EventViewerFormState = ini.ReadInteger("Location", "EventViewerState", 0);
  SyncInfoTop = ini.ReadInteger("Location", "SyncInfoTop", -1);
  SyncInfoLeft = ini.ReadInteger("Location", "SyncInfoLeft", -1);
  SyncInfoWidth = ini.ReadInteger("Location", "SyncInfoWidth", -1);
  SyncInfoHeight = ini.ReadInteger("Location", "SyncInfoHeight", -1);
  ShowSkippedItem = ini.ReadBoolean("General", "ShowSkippedItems", true);
  ShowSummary = ini.ReadBoolean("General", "ShowSummary", true);
  ShowBytes = ini.ReadBoolean("General", "ShowBytes", false);
  StopImmediately = ini.ReadBoolean("General", "StopImmediately", true);
  LastOpenedDirectory = ini.ReadString("General", "LastOpenedDirectory", LastOpenedDirectory);
  LastIndividualDirectory =
      ini.ReadString("General", "LastIndividualDirectory", LastIndividualDirectory);
  LastExportedDirectory = ini.ReadString("General", "LastExportedDirectory", LastExportedDirectory);
  {
    // Read as text and parsed here, so a value that is not a number is reported and FLastID keeps
    // what it had rather than becoming 0.
    const std::string text = ini.ReadString("General", "LastTaskID", "1");
    int32_t id = 0;
    if (TryStrToInt(text, id, false))
      FLastID = id;
    else
      fail("config.ini: [General] LastTaskID \"" + text + "\" is not a number; keeping " +
           std::to_string(FLastID));
  }
  // Each of these enumerations is read with three valid values; anything else becomes the default
  // given.
  ActionDecriptionType = ReadEnum(ini, "General", "ActionDecriptionType", adtBoth, 3);
  AutoRemove = ini.ReadBoolean("General", "AutoRemoveItem", false);
  ProgressTabIndex = ini.ReadInteger("General", "PgWindowIndex", 0);
  FShowSmartTip = ini.ReadBoolean("General", "ShowSmartTip", true);
  OnlyErrorItems = ini.ReadBoolean("General", "OnlyErrorItems", false);
  ShowSizeColumn = ini.ReadBoolean("General", "ShowSizeCol", true);
  ShowTimeColumn = ini.ReadBoolean("General", "ShowTimeCol", true);
  ShowInByte = ini.ReadBoolean("General", "ShowSizeInByte", true);
  ViewType = ReadEnum(ini, "General", "ViewType", vtAll, 3);
  ShowCloseHint = ini.ReadBoolean("SchedulerConfig", "ShowCloseHint", true);
  ShowTipInScheduler = ini.ReadBoolean("SchedulerConfig", "ShowSchedulerTip", true);
  SchedulerMinimized = ini.ReadBoolean("SchedulerConfig", "AutoMinimized", false);
  // Not read from the file: every Load sets it to false, whatever Save last wrote.
  SchedulerNoAutoStart = false;
  // An empty Language key falls back through ChooseLanguage to the user's language, then to
  // English.
  Language = ChooseLanguage(ini.ReadString("General", "Language", ""),
                            platform::UserDefaultLanguageId(),
                            platform::ExecutableFolder() + "Languages/");
  UsingOSCopy = ini.ReadBoolean("General", "CopyFunc", false);
  LastActiveTask = ini.ReadString("General", "LastActiveTask", "");
  FShowBalloonTip = ini.ReadBoolean("General", "ShowBalloonTip", true);
  CloseMinimize = ini.ReadBoolean("General", "CloseMinimize", false);
  ini.ReadStrings("UserVariables", "UserVariables", UserVariables);
  AutoScroll = ini.ReadBoolean("General", "AutoScroll", false);
  RecentLog = ini.ReadInteger("General", "RecentLog", 100);
  RealtimeLogType = ReadEnum(ini, "General", "RealtimeLog", rtLastItems, 3);
  EmailServerAddr = ini.ReadString("General", "emailServerAddr", EmailServerAddr);
  EmailServerPort = ini.ReadInteger("General", "emailServerPort", 25);
  // Only a true useSSL is migrated; a false or missing useSSL leaves emailSecureConn in charge.
  if (ini.ReadBoolean("General", "useSSL", false)) {
    // The old switch becomes the newer setting and disappears from the file at once.
    EmailSecureType = estSSL;
    ini.DeleteKey("General", "useSSL");
    // The removal is written at once, inside Load; a failed write adds its reason but keeps
    // estSSL.
    if (!ini.UpdateFile()) fail("Cannot remove useSSL from config.ini: " + ini.LastError());
  } else {
    EmailSecureType = ReadEnum(ini, "General", "emailSecureConn", estNo, 3);
  }
  EmailServerLogin = ini.ReadBoolean("General", "emailServerLogin", false);
  EmailServerUserName = ini.ReadString("General", "emailServerUserName", EmailServerUserName);
  EmailServerPassword = ini.ReadString("General", "emailServerPassword", EmailServerPassword);
  Recipients = ini.ReadString("General", "Recipients", Recipients);
  // A missing sender falls back to the built-in constants rather than to the fields' previous
  // values.
  FromName = ini.ReadString("General", "fromName", DefaultFromName);
  FromAddr = ini.ReadString("General", "fromAddr", DefaultFromAddr);

  // Listeners run even when reasons were gathered, after every field holds its final value.
  for (const auto& listener : LoadListeners()) listener();
  return FLoadError.empty();
}

bool TConfig::Save() {
  FSaveError.clear();
  // The folder is checked first, so nothing is written to a relative "config.ini".
  if (ConfigFolder().empty()) {
    FSaveError = "No configuration folder: " + LastFolderError();
    return false;
  }
  TIniFileEx ini(ConfigFile());
  ini.SetFileMode(0600);  // holds the mail password
  // Erasing the section first keeps a shortened list from leaving its old extra lines behind.
  ini.EraseSection("RecentTaskGroup");
  ini.WriteStrings("RecentTaskGroup", "", RecentTaskGroup);
  ini.WriteInteger("Location", "FormTop", MainFormTop);
  ini.WriteInteger("Location", "FormLeft", MainFormLeft);
  ini.WriteInteger("Location", "FormWidth", MainFormWidth);
  ini.WriteInteger("Location", "FormHeight", MainFormHeight);
  ini.WriteInteger("Location", "FormState", MainFormState);
  ini.WriteInteger("Location", "TaskHeight", TaskHeight);
  ini.WriteInteger("Location", "TaskConfigurationWidth", BasicInfoWidth);
  ini.WriteInteger("Location", "SFormTop", SimpleFormTop);
  ini.WriteInteger("Location", "SFormLeft", SimpleFormLeft);
  ini.WriteInteger("Location", "PRFormTop", PRunFormTop);
  ini.WriteInteger("Location", "PRFormLeft", PRunFormLeft);
  ini.WriteInteger("Location", "PRFormWidth", PRunFormWidth);
  ini.WriteInteger("Location", "PRFormHeight", PRunFormHeight);
  ini.WriteInteger("Location", "PRFormState", PRunFormState);
  ini.WriteInteger("SchedulerLocation", "FormTop", SchedulerFormTop);
  ini.WriteInteger("SchedulerLocation", "FormLeft", SchedulerFormLeft);
  ini.WriteInteger("SchedulerLocation", "FormWidth", SchedulerFormWidth);
  ini.WriteInteger("SchedulerLocation", "FormHeight", SchedulerFormHeight);
  ini.WriteInteger("SchedulerLocation", "FormState", SchedulerFormState);
  ini.WriteDateTime("SchedulerConfig", "LastOpen", SchedulerFormLastOpened);
  ini.WriteInteger("Location", "PGFormTop", ProgressFormTop);
  ini.WriteInteger("Location", "PGFormLeft", ProgressFormLeft);
  ini.WriteInteger("Location", "PGFormWidth", ProgressFormWidth);
  ini.WriteInteger("Location", "PGFormHeight", ProgressFormHeight);
  ini.WriteInteger("Location", "PGFormState", ProgressFormState);
  ini.WriteInteger("Location", "EventViewerTop", EventViewerFormTop);
  ini.WriteInteger("Location", "EventViewerLeft", EventViewerFormLeft);
  ini.WriteInteger("Location", "EventViewerWidth", EventViewerFormWidth);
  ini.WriteInteger("Location", "EventViewerHeight", EventViewerFormHeight);
  ini.WriteInteger("Location", "EventViewerState", EventViewerFormState);
  ini.WriteInteger("Location", "SyncInfoTop", SyncInfoTop);
  ini.WriteInteger("Location", "SyncInfoLeft", SyncInfoLeft);
  ini.WriteInteger("Location", "SyncInfoWidth", SyncInfoWidth);
  ini.WriteInteger("Location", "SyncInfoHeight", SyncInfoHeight);
  ini.WriteBoolean("General", "ShowSkippedItems", ShowSkippedItem);
  ini.WriteBoolean("General", "ShowSummary", ShowSummary);
  ini.WriteBoolean("General", "ShowBytes", ShowBytes);
  ini.WriteBoolean("General", "StopImmediately", StopImmediately);
  ini.WriteString("General", "LastOpenedDirectory", LastOpenedDirectory);
  ini.WriteString("General", "LastIndividualDirectory", LastIndividualDirectory);
  ini.WriteString("General", "LastExportedDirectory", LastExportedDirectory);
  // Written as text, the form that Load parses back.
  ini.WriteString("General", "LastTaskID", std::to_string(FLastID));
  ini.WriteInteger("General", "ActionDecriptionType", ActionDecriptionType);
  ini.WriteBoolean("General", "AutoRemoveItem", AutoRemove);
  ini.WriteInteger("General", "PgWindowIndex", ProgressTabIndex);
  ini.WriteBoolean("General", "ShowSmartTip", FShowSmartTip);
  ini.WriteBoolean("General", "OnlyErrorItems", OnlyErrorItems);
  ini.WriteBoolean("General", "ShowSizeCol", ShowSizeColumn);
  ini.WriteBoolean("General", "ShowTimeCol", ShowTimeColumn);
  ini.WriteBoolean("General", "ShowSizeInByte", ShowInByte);
  ini.WriteInteger("General", "ViewType", ViewType);
  ini.WriteBoolean("SchedulerConfig", "ShowCloseHint", ShowCloseHint);
  ini.WriteBoolean("SchedulerConfig", "ShowSchedulerTip", ShowTipInScheduler);
  ini.WriteBoolean("SchedulerConfig", "AutoMinimized", SchedulerMinimized);
  ini.WriteBoolean("SchedulerConfig", "SchedulerNoAutoStart", SchedulerNoAutoStart);
  ini.WriteString("General", "Language", Language);
  ini.WriteBoolean("General", "CopyFunc", UsingOSCopy);
  ini.WriteString("General", "LastActiveTask", LastActiveTask);
  ini.WriteBoolean("General", "ShowBalloonTip", FShowBalloonTip);
  ini.WriteBoolean("General", "CloseMinimize", CloseMinimize);
  ini.WriteBoolean("General", "AutoScroll", AutoScroll);
  ini.WriteInteger("General", "RecentLog", RecentLog);
  ini.WriteInteger("General", "RealtimeLog", RealtimeLogType);
  ini.WriteStrings("UserVariables", "UserVariables", UserVariables);
  ini.WriteString("General", "emailServerAddr", EmailServerAddr);
  ini.WriteInteger("General", "emailServerPort", EmailServerPort);
  // Only emailSecureConn is written and useSSL never is, so the migration in Load happens once.
  ini.WriteInteger("General", "emailSecureConn", EmailSecureType);
  ini.WriteBoolean("General", "emailServerLogin", EmailServerLogin);
  ini.WriteString("General", "emailServerUserName", EmailServerUserName);
  ini.WriteString("General", "emailServerPassword", EmailServerPassword);
  ini.WriteString("General", "Recipients", Recipients);
  ini.WriteString("General", "fromName", FromName);
  ini.WriteString("General", "fromAddr", FromAddr);
  // Everything written above reaches the file here in one flush; on failure the reason goes to
  // SaveError.
  if (!ini.UpdateFile()) {
    FSaveError = ini.LastError();
    return false;
  }
  return true;
}

int32_t TConfig::ReadInteger(const std::string& section, const std::string& ident, int32_t def) {
  return TIniFileEx(ConfigFile()).ReadInteger(section, ident, def);
}

bool TConfig::WriteInteger(const std::string& section, const std::string& ident, int32_t value) {
  TIniFileEx ini(ConfigFile());
  // The flush runs only when the write succeeded; either step failing gives false.
  return ini.WriteInteger(section, ident, value) && ini.UpdateFile();
}

bool TConfig::ValueExists(const std::string& section, const std::string& ident) {
  return TIniFileEx(ConfigFile()).ValueExists(section, ident);
}

std::vector<std::string>& TConfig::ReadStrings(const std::string& section,
                                               const std::string& ident,
                                               std::vector<std::string>& values, int maxLines) {
  return TIniFileEx(ConfigFile()).ReadStrings(section, ident, values, maxLines);
}

bool TConfig::WriteStrings(const std::string& section, const std::string& ident,
                           const std::vector<std::string>& values) {
  TIniFileEx ini(ConfigFile());
  return ini.WriteStrings(section, ident, values) && ini.UpdateFile();
}

// One clock reading, so every variable in the list agrees.
std::vector<std::string> TConfig::PredefinedVariables() { return PredefinedVariablesAt(Now()); }

std::vector<std::string> TConfig::PredefinedVariablesAt(TDateTime now) {
  const TDateParts p = DecodeDateTime(now);
  // Padded to four digits, so YEAR2's cut always has two characters to take: year 987 gives "0987"
  // and "87".
  const std::string year4 = Format("%.4d", p.Year);
  // For 2013-03-02 09:05:07 the list holds "%DATE%=20130302", "%YEAR2%=13", "%MONTH%=3" and
  // "%MONTH2%=03"; "%%" in each format is a literal percent sign.
  return {
      Format("%%DATE%%=%.4d%.2d%.2d", p.Year, p.Month, p.Day),
      Format("%%TIME%%=%.2d%.2d%.2d", p.Hour, p.Minute, p.Second),
      Format("%%DATETIME%%=%.4d%.2d%.2d %.2d%.2d%.2d", p.Year, p.Month, p.Day, p.Hour, p.Minute,
             p.Second),
      "%YEAR2%=" + year4.substr(year4.size() - 2),
      "%YEAR4%=" + year4,
      Format("%%MONTH%%=%d", p.Month),
      Format("%%MONTH2%%=%.2d", p.Month),
      Format("%%DAY%%=%d", p.Day),
      Format("%%DAY2%%=%.2d", p.Day),
      Format("%%HOUR%%=%d", p.Hour),
      Format("%%HOUR2%%=%.2d", p.Hour),
      Format("%%MINUTE%%=%d", p.Minute),
      Format("%%MINUTE2%%=%.2d", p.Minute),
      Format("%%SECOND%%=%d", p.Second),
      Format("%%SECOND2%%=%.2d", p.Second),
      "%CONFIG_DIR%=" + ConfigFolder(),
  };
}

TSQLiteDatabase* TConfig::DBScheduleLog(std::string* error) {
  // The lock makes the check and the creation one step, so two threads never open two databases.
  std::lock_guard<std::mutex> lock(FDBLock);
  // Only a fully prepared database is cached; after a failure the local one is discarded, so the
  // next call starts over.
  if (FDBScheduleLog) return FDBScheduleLog.get();
  std::string why;
  auto db = std::make_unique<TSQLiteDatabase>();
  const std::string folder = DefaultLogFolder();
  // SQLite refuses a link anywhere in the path it is given: it gets the path with the
  // user's links above the file resolved, and the file itself (never a link) is made
  // 0600 before SQLite would make it 0644.
  std::string path;
  bool ok = !folder.empty();
  if (ok) {
    // A nonzero code means the file could not be prepared; on success `path` receives the resolved
    // path to open.
    if (const int rc = platform::PrepareOwnFile(folder + "ScheduleLog.db3", path)) {
      why = "Cannot open \"" + folder + "ScheduleLog.db3\": " + platform::OwnFileErrorText(rc);
      ok = false;
    }
  }
  // The chain stops at the first failure, leaving that step's reason in `why`.
  ok = ok && db->Open(path, &why) && db->Exec("PRAGMA cache_size=4000", &why) &&
       db->Exec("PRAGMA synchronous = OFF", &why);
  // An empty folder skipped every step above, so the folder error supplies the reason.
  if (folder.empty()) why = "No configuration folder: " + LastFolderError();
  for (const char* table : {"tbRealtimeLog", "tbScheduleLog"}) {
    // Existing tables are left alone, and a missing one is created from its SQL text; once any
    // step has failed, the loop does nothing more.
    if (!ok || db->TableExists(table)) continue;
    const std::string name = std::string(table) == "tbRealtimeLog" ? "CreateRTLog"
                                                                   : "CreateScheduleLog";
    std::string sqlError;
    const std::string sql = LoadSQLText(name, &sqlError);
    if (!sqlError.empty()) {
      why = "Cannot create " + std::string(table) + ": " + sqlError;
      ok = false;
    } else if (sql == name) {
      why = "Cannot create " + std::string(table) + ": SQL.txt has no text " + name;
      ok = false;
    } else {
      ok = db->Exec(sql, &why);
    }
  }
  if (!ok) {
    // `error` may be null when the caller wants only the null result.
    if (error) *error = why;
    return nullptr;
  }
  FDBScheduleLog = std::move(db);
  return FDBScheduleLog.get();
}

std::string ChooseLanguage(const std::string& configured, int languageId,
                           const std::string& languagesFolder) {
  std::string lang = configured;
  if (lang.empty()) {
    // The low ten bits pick the primary language; an unlisted one leaves `lang` empty, which ends
    // as English.
    switch (languageId & 0x3FF) {
      case 7: lang = "German"; break;
      case 9: lang = "English"; break;
      case 10: lang = "Spanish"; break;
      case 12: lang = "French"; break;
      case 16: lang = "Italian"; break;
      case 19: lang = "Dutch"; break;
      case 21: lang = "Polish"; break;
      case 25: lang = "Russian"; break;
      case 29: lang = "Swedish"; break;
      // For this primary language the bits above ten choose the script; any other sub-language
      // leaves `lang` empty.
      case 4:
        if ((languageId >> 10) == 1) lang = "Chinese Traditional";
        if ((languageId >> 10) == 2) lang = "Chinese Simplified";
        break;
      default: break;
    }
  }
  // A name with "/" would look outside the languages folder.
  if (lang.empty() || lang.find('/') != std::string::npos ||
      !platform::FileExists(IncludeTrailingSlash(languagesFolder) + "QMRes-" + lang + ".ini"))
    return "English";
  // Reached only when the file exists, so any name other than English returned here has its QMRes
  // file; English is returned without that check.
  return lang;
}
