/*
 * Exercises TIniFileEx on real files in a temporary folder. The constructor reads the file once;
 * reads and writes then work on that in-memory copy, and nothing reaches disk until UpdateFile or
 * the destructor flushes it. The tests cover parsing rules, typed decoding, numbered-key lists,
 * deletion across duplicate spellings, and keeping encoding and line ends. They also cover refusal
 * of unsafe names, whole-file replacement, merging with edits others made meanwhile, and how
 * failures are reported. ModeOf and EntriesIn inspect the disk after a flush.
 */
#include "libs/config/IniFileEx.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "libs/base/DateTime.h"
#include "libs/base/StrUtils.h"
#include "tests/support/TempDir.h"

namespace {

// Returns only the nine permission bits, for example 0600, or -1 when stat fails.
int ModeOf(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

// Counts every entry in the folder, files and subfolders alike.
size_t EntriesIn(const std::string& folder) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}

}  // namespace

TEST(IniFileEx, ReadsValuesAsProfileFilesDo) {
  TempDir dir;
  const std::string path = dir / "a.ini";
  WriteTextFile(path,
                "\xEF\xBB\xBF"
                "top=ignored\r\n"
                "; comment=no\r\n"
                "[General]\r\n"
                "  Name  =  Sample task  \r\n"
                "Quoted=\"  inner blanks  \"\r\n"
                "# hash=no\r\n"
                "NoEquals\r\n"
                "Empty=\r\n"
                "Dup=first\r\n"
                "dup=second\r\n"
                "Eq=a=b\r\n"
                "[general]\r\n"
                "Hidden=x\r\n"
                "[Other]\r\n"
                "Dup=other\r\n");
  // Constructing the object reads and parses the whole file; the BOM is skipped, and names match
  // case-insensitively with only the first spelling of a duplicate section or key seen.
  TIniFileEx ini(path);
  struct Case { const char* section; const char* key; const char* expected; };
  const Case cases[] = {
      {"General", "Name", "Sample task"},
      {"GENERAL", "name", "Sample task"},
      {"General", "Quoted", "  inner blanks  "},
      {"General", "Empty", ""},
      {"General", "Dup", "first"},
      {"General", "Eq", "a=b"},
      {"Other", "DUP", "other"},
      {"General", "Hidden", "<def>"},      // only the first [General] is read
      {"General", "comment", "<def>"},
      {"General", "# hash", "<def>"},
      {"General", "NoEquals", "<def>"},
      {"", "top", "<def>"},                 // keys before any section are not read
      {"Missing", "Name", "<def>"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ini.ReadString(c.section, c.key, "<def>"), c.expected) << c.section << "/" << c.key;

  std::vector<std::string> v;
  ini.ReadSections(v);
  EXPECT_EQ(v, (std::vector<std::string>{"General", "Other"}));
  // Keys come from the first [General] only, in file order; the later dup duplicates Dup and is
  // not listed again.
  ini.ReadSection("general", v);
  EXPECT_EQ(v, (std::vector<std::string>{"Name", "Quoted", "Empty", "Dup", "Eq"}));
  // Values come back as key=value pairs, spelled as in the file.
  ini.ReadSectionValues("Other", v);
  EXPECT_EQ(v, (std::vector<std::string>{"Dup=other"}));
  EXPECT_TRUE(ini.SectionExists("OTHER"));
  EXPECT_FALSE(ini.SectionExists("None"));
  EXPECT_TRUE(ini.ValueExists("General", "empty"));
  // A line without '=' is no key, while a key with an empty value exists.
  EXPECT_FALSE(ini.ValueExists("General", "NoEquals"));
}

// The cap counts characters, not bytes: 2100 two-byte UTF-8 characters become 2047 characters,
// which is 4094 bytes.
TEST(IniFileEx, CapsValuesAt2047Characters) {
  TempDir dir;
  const std::string path = dir / "a.ini";
  std::string longAscii(3000, 'a');
  std::string longUtf8;
  for (int i = 0; i < 2100; ++i) longUtf8 += "\xC3\xA9";  // é
  WriteTextFile(path, "[S]\nA=" + longAscii + "\nU=" + longUtf8 + "\n");
  TIniFileEx ini(path);
  EXPECT_EQ(ini.ReadString("S", "A", ""), std::string(2047, 'a'));
  EXPECT_EQ(ini.ReadString("S", "U", "").size(), 2047u * 2);
}

TEST(IniFileEx, DecodesNumbersBooleansFloatsAndDates) {
  TempDir dir;
  const std::string path = dir / "a.ini";
  WriteTextFile(path,
                "[N]\nDec=42\nNeg=-7\nHex=0x1F\nDollar=$ff\nAllOnes=0xFFFFFFFF\nBig=99999999999\n"
                "Text=abc\nBlank=\nFive=5\nYes=yes\nZero=0\n"
                "F=3.25\nFBad=3,25\nD=2013-03-02 09:05:07\nDMid=2013-03-02\nDBad=02/03/2013\n");
  TIniFileEx ini(path);
  struct IntCase { const char* key; int64_t expected; };
  // Hex takes a 0x or $ prefix; 0xFFFFFFFF wraps to -1 in 32 bits, while 99999999999 does not fit
  // and gives the default, as do text, blank and missing values.
  for (const IntCase& c : {IntCase{"Dec", 42}, {"Neg", -7}, {"Hex", 31}, {"Dollar", 255},
                           {"AllOnes", -1}, {"Big", -99}, {"Text", -99}, {"Blank", -99},
                           {"Missing", -99}})
    EXPECT_EQ(ini.ReadInteger("N", c.key, -99), c.expected) << c.key;
  EXPECT_EQ(ini.ReadInt64("N", "Big", -1), 99999999999LL);

  struct BoolCase { const char* key; bool def; bool expected; };
  // Any nonzero integer is true and 0 false; yes is no number and gives back the default.
  // ReadBoolean and ReadBool agree in every case.
  for (const BoolCase& c : {BoolCase{"Five", false, true}, {"Zero", true, false},
                            {"Yes", false, false}, {"Yes", true, true}, {"Missing", true, true}}) {
    EXPECT_EQ(ini.ReadBoolean("N", c.key, c.def), c.expected) << c.key;
    EXPECT_EQ(ini.ReadBool("N", c.key, c.def), c.expected) << c.key;
  }
  EXPECT_DOUBLE_EQ(ini.ReadFloat("N", "F", 0), 3.25);
  // Only '.' is a decimal separator, so 3,25 falls back to the default.
  EXPECT_DOUBLE_EQ(ini.ReadFloat("N", "FBad", -1), -1);
  EXPECT_DOUBLE_EQ(ini.ReadDateTime("N", "D", 0), EncodeDateTime(2013, 3, 2, 9, 5, 7));
  // A date without a time decodes to midnight; any other layout, such as 02/03/2013, gives the
  // default.
  EXPECT_DOUBLE_EQ(ini.ReadDateTime("N", "DMid", 0), EncodeDate(2013, 3, 2));
  EXPECT_DOUBLE_EQ(ini.ReadDateTime("N", "DBad", 7), 7);
}

TEST(IniFileEx, WritesTypedValuesThatReadBack) {
  TempDir dir;
  const std::string path = dir / "a.ini";
  const TDateTime when = EncodeDateTime(2024, 12, 31, 23, 59, 58);
  {
    // The object is destroyed at the end of this block, which flushes all seven writes into a file
    // that did not exist before.
    TIniFileEx ini(path);
    EXPECT_TRUE(ini.WriteInteger("S", "I", -12));
    EXPECT_TRUE(ini.WriteInt64("S", "L", 1LL << 40));
    EXPECT_TRUE(ini.WriteBoolean("S", "B", true));
    EXPECT_TRUE(ini.WriteBool("S", "C", false));
    EXPECT_TRUE(ini.WriteFloat("S", "F", 0.1));
    EXPECT_TRUE(ini.WriteDateTime("S", "D", when));
    EXPECT_TRUE(ini.WriteDateTime("S", "M", EncodeDate(2024, 1, 2)));
  }
  // Booleans are written as 1 and 0, the float in its shortest form, and a time of exactly
  // midnight as the date alone; a new file gets LF line ends.
  EXPECT_EQ(ReadTextFile(path),
            "[S]\nI=-12\nL=1099511627776\nB=1\nC=0\nF=0.1\nD=2024-12-31 23:59:58\n"
            "M=2024-01-02\n");
  TIniFileEx ini(path);
  EXPECT_EQ(ini.ReadInteger("S", "I", 0), -12);
  EXPECT_EQ(ini.ReadInt64("S", "L", 0), 1LL << 40);
  EXPECT_TRUE(ini.ReadBoolean("S", "B", false));
  EXPECT_FALSE(ini.ReadBool("S", "C", true));
  EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "F", 0), 0.1);
  EXPECT_DOUBLE_EQ(ini.ReadDateTime("S", "D", 0), when);
}

TEST(IniFileEx, ListsUseNumberedKeys) {
  TempDir dir;
  const std::string path = dir / "a.ini";
  WriteTextFile(path, "[L]\nK0=a\nK1=b\nK2=c\nK3=d\nK4=e\nK6=orphan\nN0=x\nN1=NOVALUE\nN2=z\n"
                      "0=bare0\n1=bare1\n");
  TIniFileEx ini(path);
  // The old content of v never shows in any result.
  std::vector<std::string> v{"stale"};
  struct Case { const char* ident; int max; std::vector<std::string> expected; };
  // A list is ident0, ident1, and so on, up to the first missing number or a NOVALUE value. A max
  // of 0 means no limit, and an empty ident uses bare numbers. K6 lies past the gap at K5.
  const Case cases[] = {
      {"K", 0, {"a", "b", "c", "d", "e"}},
      {"K", 2, {"a", "b"}},
      {"N", 0, {"x"}},
      {"", 0, {"bare0", "bare1"}},
      {"None", 0, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ini.ReadStrings("L", c.ident, v, c.max), c.expected) << c.ident;

  // Writing a list first erases the old run K0 to K4, so no stale tail survives a shorter list.
  EXPECT_TRUE(ini.WriteStrings("L", "K", {"1", "2", "3"}));
  EXPECT_EQ(ini.ReadStrings("L", "K", v), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_FALSE(ini.ValueExists("L", "K3"));
  EXPECT_FALSE(ini.ValueExists("L", "K4"));
  EXPECT_TRUE(ini.ValueExists("L", "K6"));  // beyond the first gap: not part of the list
  ini.EraseStrings("L", "");
  EXPECT_FALSE(ini.ValueExists("L", "0"));
  ASSERT_TRUE(ini.UpdateFile());
  // Erased elements go; new ones follow the last key of the section.
  EXPECT_EQ(ReadTextFile(path), "[L]\nK6=orphan\nN0=x\nN1=NOVALUE\nN2=z\nK0=1\nK1=2\nK2=3\n");
}

TEST(IniFileEx, DeleteAndEraseReachHiddenDuplicates) {
  TempDir dir;
  const std::string path = dir / "a.ini";
  WriteTextFile(path, "[A]\nK=1\nK=2\n[B]\nX=1\n[a]\nK=3\nJ=4\n");
  TIniFileEx ini(path);
  // DeleteKey removes both K lines of [A], matching the key case-insensitively.
  ini.DeleteKey("A", "k");
  EXPECT_FALSE(ini.ValueExists("A", "K"));
  // EraseSection removes [A] and [a] with all their keys, since both spellings name one section.
  ini.EraseSection("a");
  EXPECT_FALSE(ini.SectionExists("A"));
  ini.WriteString("A", "New", "v");
  ASSERT_TRUE(ini.UpdateFile());
  // A section new to the file is appended at the end, set off by a blank line.
  EXPECT_EQ(ReadTextFile(path), "[B]\nX=1\n\n[A]\nNew=v\n");
}

TEST(IniFileEx, KeepsLayoutEncodingAndLineEnds) {
  TempDir dir;
  struct Case { const char* name; std::string before; std::string after; };
  // The BOM is followed by a UTF-16LE body, and the written é must come out in that encoding too.
  const std::string utf16Before = std::string("\xFF\xFE") + Utf8ToUtf16LEBytes("[S]\r\nA=1\r\n");
  const std::string utf16After =
      std::string("\xFF\xFE") + Utf8ToUtf16LEBytes("[S]\r\nA=2\r\nB=\xC3\xA9\r\n");
  const Case cases[] = {
      {"crlf", "; head\r\n[S]\r\nA=1\r\n\r\n[T]\r\nZ=0\r\n",
       "; head\r\n[S]\r\nA=2\r\nB=\xC3\xA9\r\n\r\n[T]\r\nZ=0\r\n"},
      {"bom", "\xEF\xBB\xBF[S]\nA=1\n", "\xEF\xBB\xBF[S]\nA=2\nB=\xC3\xA9\n"},
      {"utf16", utf16Before, utf16After},
      {"no final newline", "[S]\nA=1", "[S]\nA=2\nB=\xC3\xA9\n"},
  };
  for (const Case& c : cases) {
    const std::string path = dir / (std::string(c.name) + ".ini");
    WriteTextFile(path, c.before);
    {
      TIniFileEx ini(path);
      EXPECT_EQ(ini.ReadString("S", "A", ""), "1") << c.name;
      // Section and key match case-insensitively, so this replaces A=1 in place and keeps the
      // file's own spelling.
      ini.WriteString("s", "a", "2");
      // The new key goes right after the last key of [S], ahead of the blank line and [T] in the
      // crlf case; a file that had no final newline ends with LF after the added line.
      ini.WriteString("S", "B", "\xC3\xA9");
    }
    EXPECT_EQ(ReadTextFile(path), c.after) << c.name;
  }
}

TEST(IniFileEx, RefusesNamesAndValuesThatWouldBreakTheFile) {
  TempDir dir;
  const std::string path = dir / "a.ini";
  TIniFileEx ini(path);
  struct Case { const char* section; const char* key; };
  // Rejected: an empty key, a key holding '=' or a line break or starting with ';', '#' or '[', an
  // empty section name, and a section name holding ']' or a line break.
  for (const Case& c : {Case{"S", ""}, {"S", "a=b"}, {"S", "a\nb"}, {"S", ";k"}, {"S", "#k"},
                        {"S", "[k"}, {"", "k"}, {"a]b", "k"}, {"a\nb", "k"}})
    EXPECT_FALSE(ini.WriteString(c.section, c.key, "v")) << c.section << "/" << c.key;
  // Refused writes leave the object unmodified.
  EXPECT_FALSE(ini.Modified());
  // Line breaks in a value are not refused, but each CR and LF becomes a space so the value stays
  // on one line: the CRLF after line1 gives two spaces.
  EXPECT_TRUE(ini.WriteString("S", "K", "line1\r\nInjected=1\n[Other]"));
  ASSERT_TRUE(ini.UpdateFile());
  TIniFileEx again(path);
  EXPECT_FALSE(again.ValueExists("S", "Injected"));
  EXPECT_FALSE(again.SectionExists("Other"));
  EXPECT_EQ(again.ReadString("S", "K", ""), "line1  Injected=1 [Other]");
}

TEST(IniFileEx, WritesOnlyOnFlushAndAtomically) {
  TempDir dir;
  const std::string path = dir / "a.ini";
  {
    TIniFileEx ini(path);
    // A missing file is no error for reading.
    EXPECT_EQ(ini.ReadString("S", "K", "def"), "def");  // missing file reads defaults
    ini.WriteString("S", "K", "v");
    EXPECT_EQ(ini.ReadString("S", "K", ""), "v");
    EXPECT_FALSE(PathExists(path));  // nothing on disk before the flush
  }
  EXPECT_EQ(ReadTextFile(path), "[S]\nK=v\n");
  // The flush leaves only a.ini in the folder, so no temporary file remains.
  EXPECT_EQ(EntriesIn(dir.Path()), 1u);  // no temporary file left

  // A reader never sees a torn file while a writer replaces it again and again.
  std::string big;
  // About 70 KB of keys, so each rewrite takes long enough that the reader would catch a
  // half-written file.
  for (int i = 0; i < 1500; ++i) big += "k" + std::to_string(i) + "=" + std::string(40, 'x') + "\n";
  const std::string versionA = "[S]\n" + big + "Mark=A\n";
  const std::string versionB = "[S]\n" + big + "Mark=B\n";
  WriteTextFile(path, versionA);
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!done) {
      const std::string seen = ReadTextFile(path);
      // An empty read counts as torn too, so the path must exist throughout every replacement.
      if (seen != versionA && seen != versionB) ++torn;
    }
  });
  for (int i = 0; i < 20; ++i) {
    TIniFileEx ini(path);
    // Each pass flips Mark and flushes in the destructor at the end of the loop body, so the file
    // alternates between the two versions.
    ini.WriteString("S", "Mark", ini.ReadString("S", "Mark", "") == "A" ? "B" : "A");
  }
  done = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0);
}

TEST(IniFileEx, FlushKeepsKeysOthersWroteMeanwhile) {
  TempDir dir;
  const std::string path = dir / "a.ini";
  WriteTextFile(path, "[S]\nA=1\nL0=a\nL1=b\nL2=c\n");
  TIniFileEx ini(path);
  ini.WriteString("S", "Mine", "m");
  ini.WriteStrings("S", "L", {"x"});
  // Another writer changes A and adds [New] between this object's writes and its flush.
  WriteTextFile(path, "[S]\nA=changed\nL0=a\nL1=b\nL2=c\n[New]\nTheirs=t\n");
  // UpdateFile rereads the file and applies only this object's own changes: A keeps the other
  // writer's value, Mine follows A, and the list write again erases the L1 and L2 the other writer
  // left.
  ASSERT_TRUE(ini.UpdateFile());
  EXPECT_EQ(ReadTextFile(path), "[S]\nA=changed\nMine=m\nL0=x\n[New]\nTheirs=t\n");
  // After the flush the in-memory copy also holds the other writer's keys.
  EXPECT_EQ(ini.ReadString("New", "Theirs", ""), "t");
}

TEST(IniFileEx, FailuresAreResultsAndNeverClobberAFile) {
  TempDir dir;
  // The parent folder does not exist: the flush fails and says why.
  TIniFileEx noFolder(dir / "missing/a.ini");
  noFolder.WriteString("S", "K", "v");
  // Writing into a folder that does not exist fails at flush time, and LastError names the path.
  EXPECT_FALSE(noFolder.UpdateFile());
  EXPECT_NE(noFolder.LastError().find("missing"), std::string::npos);

  // Something that exists but cannot be read as a file is never replaced.
  std::filesystem::create_directory(dir / "dir.ini");
  {
    TIniFileEx unreadable(dir / "dir.ini");
    // A directory cannot be read as a file, which ReadFailed reports; reads then fall back to
    // defaults.
    EXPECT_TRUE(unreadable.ReadFailed());
    EXPECT_EQ(unreadable.ReadString("S", "K", "def"), "def");
    unreadable.WriteString("S", "K", "v");
    // After a failed read the flush refuses to write, so the directory stays in place.
    EXPECT_FALSE(unreadable.UpdateFile());
    EXPECT_FALSE(unreadable.LastError().empty());
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir / "dir.ini"));
}

TEST(IniFileEx, FileModeAndSymbolicLinks) {
  TempDir dir;
  const std::string secret = dir / "secret.ini";
  WriteTextFile(secret, "[S]\nK=1\n");
  chmod(secret.c_str(), 0644);
  {
    TIniFileEx ini(secret);
    // The requested mode is applied at flush, replacing the file's 0644.
    ini.SetFileMode(0600);
    ini.WriteString("S", "Password", "p");
  }
  EXPECT_EQ(ModeOf(secret), 0600);

  const std::string kept = dir / "kept.ini";
  WriteTextFile(kept, "[S]\n");
  chmod(kept.c_str(), 0640);
  { TIniFileEx(kept).WriteString("S", "K", "v"); }
  EXPECT_EQ(ModeOf(kept), 0640);

  // Writing through a link replaces the link's target and keeps the link.
  const std::string link = dir / "link.ini";
  std::filesystem::create_symlink("kept.ini", link);
  { TIniFileEx(link).WriteString("S", "Via", "link"); }
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadTextFile(kept), "[S]\nK=v\nVia=link\n");
}

TEST(IniFileEx, RewritingALongListKeepsEveryOtherKey) {
  TempDir dir;
  const std::string path = dir / "a.ini";
  std::vector<std::string> first, second;
  for (int i = 0; i < 200; ++i) first.push_back("old" + std::to_string(i));
  for (int i = 0; i < 150; ++i) second.push_back("new" + std::to_string(i));
  {
    TIniFileEx ini(path);
    ini.WriteString("S", "Before", "b");
    ini.WriteStrings("S", "K", first);
    ini.WriteString("S", "After", "a");
    ini.WriteStrings("S", "K", second);  // erases 200 lines, then adds 150 behind them
    ini.WriteString("S", "Last", "l");
    std::vector<std::string> v;
    EXPECT_EQ(ini.ReadStrings("S", "K", v), second);
    EXPECT_EQ(ini.ReadString("S", "Before", ""), "b");
    EXPECT_EQ(ini.ReadString("S", "After", ""), "a");
  }
  TIniFileEx again(path);
  std::vector<std::string> keys, v;
  again.ReadSection("S", keys);
  // One Before, one After, 150 list keys and Last make 153; the new list sits after After, the
  // last key of the section when it was written.
  ASSERT_EQ(keys.size(), 153u);
  EXPECT_EQ(keys[0], "Before");
  EXPECT_EQ(keys[1], "After");
  EXPECT_EQ(keys[2], "K0");
  EXPECT_EQ(keys[152], "Last");
  EXPECT_EQ(again.ReadStrings("S", "K", v), second);
}
