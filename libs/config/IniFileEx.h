// TIniFileEx: a profile (INI) file bound to one file name, with the value encodings that
// every settings file of the system uses.
//
// The file is read once when the object is made; reads come from that copy and see this
// object's own changes at once. Changes are written when UpdateFile is called or the
// object is destroyed: the file is read again, this object's changes are applied to what
// is on disk now (so a key another program wrote meanwhile is kept), and the result
// replaces the file atomically (temporary file + rename). A reader never sees a half-
// written file. A missing file reads as empty and is created by the first flush (its
// folder must exist). A file that exists but cannot be read is never overwritten.
//
// Encodings:
// - Values are read trimmed, without enclosing double quotes, at most 2047 characters.
// - Integers are written in decimal; "0x"/"$" prefixes read as hexadecimal; anything else
//   that is not an integer reads as the default.
// - Booleans (ReadBool/ReadBoolean) are written as 1 or 0 and read as integers: 0 is
//   false, any other integer true, a non-integer the default.
// - Floats: up to 15 significant digits with "." as the separator. Date-times:
//   "yyyy-mm-dd hh:nn:ss", the time left out at exactly midnight. Text that does not
//   convert reads as the default.
// - Lists under key K: keys K0, K1, ... without gaps; reading stops at the first missing
//   key or at a value "NOVALUE". Writing erases the old K0, K1, ... first.
// Line breaks inside a written value become blanks (a value can never add a key);
// section and key names that would break the file (empty, "=" or "]" in them, line
// breaks, a leading ";" "#" "[") are refused: the write returns false and changes nothing.
//
// Not thread-safe: one owner (thread) per object. Failures are results: writers return
// false, UpdateFile returns false and leaves the reason in LastError.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/base/DateTime.h"
#include "libs/config/IniDocument.h"

class TIniFileEx {
 public:
  explicit TIniFileEx(std::string fileName);
  // Flushes pending changes; a failure is lost here, so callers that care call UpdateFile.
  ~TIniFileEx();
  TIniFileEx(const TIniFileEx&) = delete;
  TIniFileEx& operator=(const TIniFileEx&) = delete;

  const std::string& FileName() const { return FFileName; }
  // Permission bits given to the file on every flush (0600 for files holding secrets).
  // By default an existing file keeps its bits and a new one gets 0666 minus the umask.
  void SetFileMode(int mode) { FFileMode = mode; }
  // The file is one the engine writes for itself (platform/OwnFile.h): a link at its name
  // is replaced, never written through, a replacement keeps the old file's mode and owner
  // and a new file is 0600. SetFileMode is then not used.
  void SetOwnFile() { FOwnFile = true; }
  // True when the file existed but could not be read (reads give defaults, no flush).
  bool ReadFailed() const { return FReadFailed; }
  const std::string& LastError() const { return FLastError; }
  bool Modified() const { return !FPending.empty(); }

  // Writes pending changes. True when there were none or they are on disk.
  bool UpdateFile();
  // The same, rewriting the file where it is instead of replacing it: needs no new space
  // on a full disk, but is not atomic (see platform::RewriteFileInPlace).
  bool UpdateFileInPlace();
  // Forgets pending changes (the destructor then writes nothing).
  void DiscardChanges() { FPending.clear(); }

  std::string ReadString(std::string_view section, std::string_view ident,
                         std::string_view def) const;
  bool WriteString(std::string_view section, std::string_view ident, std::string_view value);
  int32_t ReadInteger(std::string_view section, std::string_view ident, int32_t def) const;
  bool WriteInteger(std::string_view section, std::string_view ident, int32_t value);
  int64_t ReadInt64(std::string_view section, std::string_view ident, int64_t def) const;
  bool WriteInt64(std::string_view section, std::string_view ident, int64_t value);
  bool ReadBool(std::string_view section, std::string_view ident, bool def) const;
  bool WriteBool(std::string_view section, std::string_view ident, bool value);
  bool ReadBoolean(std::string_view section, std::string_view ident, bool def) const {
    return ReadBool(section, ident, def);
  }
  bool WriteBoolean(std::string_view section, std::string_view ident, bool value) {
    return WriteBool(section, ident, value);
  }
  double ReadFloat(std::string_view section, std::string_view ident, double def) const;
  bool WriteFloat(std::string_view section, std::string_view ident, double value);
  TDateTime ReadDateTime(std::string_view section, std::string_view ident, TDateTime def) const;
  bool WriteDateTime(std::string_view section, std::string_view ident, TDateTime value);

  // Clears `values`, then reads the list (at most `maxLines` elements; 0 = no limit).
  std::vector<std::string>& ReadStrings(std::string_view section, std::string_view ident,
                                        std::vector<std::string>& values,
                                        int maxLines = 0) const;
  bool WriteStrings(std::string_view section, std::string_view ident,
                    const std::vector<std::string>& values);
  void EraseStrings(std::string_view section, std::string_view ident);

  void DeleteKey(std::string_view section, std::string_view ident);
  void EraseSection(std::string_view section);
  void ReadSections(std::vector<std::string>& sections) const;
  // Keys of a section.
  void ReadSection(std::string_view section, std::vector<std::string>& keys) const;
  // "key=value" lines of a section, values decoded as ReadString does.
  void ReadSectionValues(std::string_view section, std::vector<std::string>& lines) const;
  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view ident) const;

  static constexpr size_t MaxValueLength = 2047;

 private:
  using TChange = std::function<void(TIniDocument&)>;
  void Apply(TChange change);

  std::string FFileName;
  bool FOwnFile = false;
  int FFileMode;
  bool FReadFailed = false;
  std::string FLastError;
  std::string FDiskImage;  // the bytes FDoc was parsed from
  TIniDocument FDoc;
  std::vector<TChange> FPending;
  bool Flush(bool inPlace);
};
