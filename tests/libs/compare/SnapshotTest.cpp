/*
 * Tests snapshot files: lines that pair an escaped source and target path with two times and
 * optional sizes, stored as UTF-16LE after an FF FE mark with CR LF endings. Utf16File builds such
 * files, Crc computes the zlib CRC-32 that TSnapshot keeps as LastCRC, and LoadFile runs the
 * reading order SetFileName, SetReport, SetLastCRC, Load. Writing goes through BeginAdd, Add and
 * EndAdd, and the tests check that the file in place changes only when EndAdd completes. Loading
 * checks the stored CRC: a mismatch deletes the file and reports one warning. The tests also cover
 * escaping, parsing and lines that cross read chunks.
 */
#include "libs/compare/Snapshot.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "libs/base/StrUtils.h"
#include "libs/compare/FileItem.h"
#include "tests/support/TempDir.h"

namespace {

// A snapshot file as the format defines it, from UTF-8 line texts.
std::string Utf16File(const std::vector<std::string>& lines) {
  std::string body;
  for (const auto& l : lines) body += l + "\r\n";
  // The result is the two mark bytes followed by the UTF-16LE body, with a CR LF after every line,
  // including the last.
  return "\xFF\xFE" + Utf8ToUtf16LEBytes(body);
}

double Crc(const std::string& bytes) {
  // crc32(0, nullptr, 0) yields zlib's starting value. The result is widened to double, the type
  // in which TSnapshot stores LastCRC.
  return static_cast<double>(
      crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

struct TLoaded {
  size_t Count;
  std::vector<std::string> Reports;
};

// Passing a snapshot in lets the caller run lookups after the load. Without one, a local snapshot
// is filled and only its count and reports survive.
TLoaded LoadFile(const std::string& path, double lastCrc, TSnapshot* into = nullptr) {
  TSnapshot own;
  TSnapshot& s = into ? *into : own;
  TLoaded out{};
  s.SetFileName(path);
  s.SetReport([&](const std::string& line) { out.Reports.push_back(line); });
  s.SetLastCRC(lastCrc);
  s.Load();
  out.Count = s.Count();
  return out;
}

// Both times are whole seconds, the finest resolution a formatted line carries, so they read back
// equal.
const TDateTime kT1 = EncodeDateTime(2024, 3, 5, 14, 7, 9);
const TDateTime kT2 = EncodeDateTime(2023, 12, 31, 23, 59, 59);

}  // namespace

// Escaping turns '|', '<', '>', '%', control bytes and every byte of an invalid UTF-8 sequence
// (overlong, encoded surrogate, truncated) into %XX with uppercase hex. Valid multi-byte UTF-8,
// including four-byte characters, passes unchanged.
TEST(Snapshot, EscapingKeepsEveryNameReadableAndDistinct) {
  struct Case { std::string name; std::string escaped; } cases[] = {
      {"/plain/a.txt", "/plain/a.txt"},
      {"/a|b", "/a%7Cb"},
      {"/x<y>z", "/x%3Cy%3Ez"},
      {"/100%", "/100%25"},
      {"/%41", "/%2541"},  // a literal escape-looking text survives
      {"/line\nbreak\r", "/line%0Abreak%0D"},
      {"/tab\tdel\x7f", "/tab%09del%7F"},
      {"/caf\xC3\xA9", "/caf\xC3\xA9"},        // valid UTF-8 stays as it is
      {"/\xF0\x9F\x98\x80", "/\xF0\x9F\x98\x80"},  // beyond the 16-bit plane
      {"/bad\xFF\xFE", "/bad%FF%FE"},
      {"/overlong\xC0\xAF", "/overlong%C0%AF"},
      {"/surrogate\xED\xA0\x80", "/surrogate%ED%A0%80"},
      {"/cut\xE2\x82", "/cut%E2%82"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string escaped = EscapeSnapshotPath(c.name);
    EXPECT_EQ(escaped, c.escaped);
    // Escaped text must always be valid UTF-8 so that it can be converted to UTF-16 for the file.
    EXPECT_TRUE(IsValidUtf8(escaped));
    EXPECT_EQ(UnescapeSnapshotPath(escaped), c.name);
  }
}

TEST(Snapshot, LineTextAndParsing) {
  // A line is source "<>" target, then "|" and each time. A whole-day value prints the date alone:
  // 0.0 prints as 1899-12-30 and -1.0 prints as 1899-12-29.
  EXPECT_EQ(FormatSnapshotLine("/s/a|b", "/t/a|b", kT1, -1.0),
            "/s/a%7Cb<>/t/a%7Cb|2024-03-05 14:07:09|1899-12-29");
  EXPECT_EQ(FormatSnapshotLine("/s", "/t", 0.0, EncodeDate(2024, 1, 2)), "/s<>/t|1899-12-30|2024-01-02");

  // Times that fail to parse still give a valid line with both times 0.0. The line needs exactly
  // three '|'-separated fields, exactly one "<>" and a non-empty source.
  struct Case { const char* line; bool ok; const char* source; const char* target; TDateTime s, t; } cases[] = {
      {"/s/a<>/t/a|2024-03-05 14:07:09|1899-12-29", true, "/s/a", "/t/a", kT1, -1.0},
      {"/s/a%7C<>/t/%3E|1899-12-30|1899-12-30", true, "/s/a|", "/t/>", 0.0, 0.0},
      {"/s/a<>/t/a|05.03.2024 14:07|garbage", true, "/s/a", "/t/a", 0.0, 0.0},  // times do not read back
      {"/s/a<>/t/a|1899-12-30", false, "", "", 0, 0},                            // two fields
      {"/s/a<>/t/a|1899-12-30|1899-12-30|1899-12-30", false, "", "", 0, 0},      // four fields
      {"/s/a/t/a|1899-12-30|1899-12-30", false, "", "", 0, 0},                   // no "<>"
      {"/s<>/a<>/t|1899-12-30|1899-12-30", false, "", "", 0, 0},                 // two "<>"
      {"/s<x>/t|1899-12-30|1899-12-30", false, "", "", 0, 0},                    // "<" and ">" apart
      {"<>/t|1899-12-30|1899-12-30", false, "", "", 0, 0},                       // empty source
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    TSnapshotItem item;
    ASSERT_EQ(ParseSnapshotLine(c.line, item), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(item.SourceFile, c.source);
    EXPECT_EQ(item.TargetFile, c.target);
    EXPECT_EQ(item.SourceModified, c.s);
    EXPECT_EQ(item.TargetModified, c.t);
    // Key joins the unescaped source and target with "<>".
    EXPECT_EQ(item.Key(), std::string(c.source) + "<>" + c.target);
  }
}

TEST(Snapshot, RoundTripWithHostileNames) {
  TempDir tmp;
  const std::string path = tmp / "0001.snapshot";
  struct Pair { std::string source, target; TDateTime s, t; } pairs[] = {
      {"/src/A.txt", "/dst/A.txt", kT1, kT1},
      {"/src/a.txt", "/dst/a.txt", kT2, kT2},  // differs from the one above only in case
      {"/src/dir", "/dst/dir", 0.0, 0.0},
      {"/src/new|file<1>", "/dst/new|file<1>", kT1, -1.0},
      {"/src/line\r\nbreak", "/dst/line\r\nbreak", EncodeDate(2020, 2, 29), kT2},
      {"/src/\xFF\xFEraw", "/dst/\xFF\xFEraw", kT2, kT1},
      {"/src/100%", "/dst/100%", kT1, kT1},
      {"/src/\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80", "/dst/\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80", kT1, kT2},
  };
  std::vector<std::string> reports;
  TSnapshot writer;
  writer.SetFileName(path);
  writer.SetReport([&](const std::string& l) { reports.push_back(l); });
  // IsExists reports the file on disk, which is missing until EndAdd has completed.
  EXPECT_FALSE(writer.IsExists());
  ASSERT_TRUE(writer.BeginAdd());
  for (const auto& p : pairs) writer.Add(p.source, p.target, p.s, p.t);
  EXPECT_FALSE(writer.IsExists());  // the new version appears only when complete
  ASSERT_TRUE(writer.EndAdd());
  EXPECT_TRUE(reports.empty());
  EXPECT_TRUE(writer.IsExists());
  EXPECT_FALSE(PathExists(path + ".tmp"));

  // Byte for byte: the mark, then one CR LF-ended UTF-16LE line per pair.
  const std::string bytes = ReadTextFile(path);
  // LastCRC covers the whole file as written, mark included.
  EXPECT_EQ(writer.LastCRC(), Crc(bytes));
  ASSERT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  std::string expected;
  for (const auto& p : pairs) expected += FormatSnapshotLine(p.source, p.target, p.s, p.t) + "\r\n";
  EXPECT_EQ(bytes.substr(2), Utf8ToUtf16LEBytes(expected));

  TSnapshot reader;
  const TLoaded loaded = LoadFile(path, writer.LastCRC(), &reader);
  EXPECT_TRUE(loaded.Reports.empty());
  EXPECT_EQ(loaded.Count, std::size(pairs));
  for (const auto& p : pairs) {
    // The value 99 matches no stored time, so equal results prove that FindTimes wrote both
    // outputs.
    TDateTime s = 99, t = 99;
    ASSERT_TRUE(reader.FindTimes(p.source, p.target, s, t)) << p.source;
    EXPECT_EQ(s, p.s);
    EXPECT_EQ(t, p.t);
    const auto item = reader.FindItem(p.source, p.target);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->SourceFile, p.source);
    EXPECT_EQ(item->TargetFile, p.target);
  }
  TDateTime s, t;
  // Lookups match bytes exactly: a case change misses, and so does pairing one entry's source with
  // another entry's target.
  EXPECT_FALSE(reader.FindTimes("/src/A.TXT", "/dst/A.TXT", s, t));
  EXPECT_FALSE(reader.FindTimes("/src/A.txt", "/dst/a.txt", s, t));
}

TEST(Snapshot, TheLastLineOfAPairCounts) {
  TempDir tmp;
  TSnapshot w;
  w.SetFileName(tmp / "s");
  ASSERT_TRUE(w.BeginAdd());
  w.Add("/s/a", "/t/a", kT1, kT1);  // a failed update keeps the old record ...
  w.Add("/s/b", "/t/b", kT1, kT1);
  w.Add("/s/a", "/t/a", kT2, kT2);  // ... the retry that succeeded writes the new one
  ASSERT_TRUE(w.EndAdd());
  TSnapshot r;
  // Count counts distinct pairs, not lines: three lines hold two pairs.
  EXPECT_EQ(LoadFile(tmp / "s", w.LastCRC(), &r).Count, 2u);
  TDateTime s, t;
  ASSERT_TRUE(r.FindTimes("/s/a", "/t/a", s, t));
  EXPECT_EQ(s, kT2);
}

TEST(Snapshot, ManyPairsStayFindable) {
  TempDir tmp;
  TSnapshot w;
  w.SetFileName(tmp / "s");
  ASSERT_TRUE(w.BeginAdd());
  const int n = 20000;
  // Times i and -i make every pair's record distinct; the pairs are spread over 97 folders and
  // every seventh one is checked.
  for (int i = 0; i < n; ++i) w.Add("/s/d" + std::to_string(i % 97) + "/f" + std::to_string(i),
                                    "/t/d" + std::to_string(i % 97) + "/f" + std::to_string(i), i, -i);
  ASSERT_TRUE(w.EndAdd());
  TSnapshot r;
  ASSERT_EQ(LoadFile(tmp / "s", w.LastCRC(), &r).Count, static_cast<size_t>(n));
  for (int i = 0; i < n; i += 7) {
    TDateTime s, t;
    const std::string rel = "/d" + std::to_string(i % 97) + "/f" + std::to_string(i);
    ASSERT_TRUE(r.FindTimes("/s" + rel, "/t" + rel, s, t)) << rel;
    EXPECT_EQ(s, i);
    EXPECT_EQ(t, -i);
  }
}

// The file is read in chunks of 1 MiB: a line whose every unit in turn sits at the chunk
// boundary (inside an escape, between the halves of a surrogate pair, between CR and LF)
// still reads back whole, and so does the plain line after it.
TEST(Snapshot, LinesAcrossReadChunksReadBackWhole) {
  // The emoji becomes a surrogate pair in UTF-16, and '|', '%', '<', '>' and \x01 become
  // three-unit escapes, so the boundary can fall inside both kinds of unit run.
  const std::string source = "/s/\xF0\x9F\x98\x80 caf\xC3\xA9|100%<\x01>", target = "/t/\xE6\x97\xA5\xF0\x9F\x98\x80";
  const std::string hostile = FormatSnapshotLine(source, target, kT1, kT2) + "\r\n";
  // The line is counted in UTF-16 units, so every surrogate half is one position for the boundary
  // to fall on.
  const size_t hostileUnits = Utf8ToUtf16LEBytes(hostile).size() / 2;
  const std::string after = FormatSnapshotLine("/s/after", "/t/after", kT2, kT1) + "\r\n";
  // A chunk of 1 MiB is 512 Ki two-byte units.
  constexpr size_t kChunkUnits = 512 * 1024;
  // Filler lines of 68 units (the mark is one) up to some 300 units before the boundary ...
  std::string fill;
  size_t fillers = 0;
  // A filler is 8 + 2 + 34 + 22 + 2 = 68 units ("/" and seven digits, "<>", "/" and 33 'x', the
  // two dates, CR LF). Fillers are added while the mark plus all fillers stay over 300 units short
  // of the boundary.
  for (; 1 + (fillers + 1) * 68 < kChunkUnits - 300; ++fillers) {
    char source[16];
    std::snprintf(source, sizeof source, "/%07zu", fillers);
    fill += FormatSnapshotLine(source, "/" + std::string(33, 'x'), 0.0, 0.0) + "\r\n";
  }
  ASSERT_EQ(fill.size(), fillers * 68);
  const std::string fillBytes = "\xFF\xFE" + Utf8ToUtf16LEBytes(fill);
  for (size_t k = 0; k <= hostileUnits; ++k) {
    SCOPED_TRACE(k);
    // ... and one more that ends where the hostile line must begin.
    const size_t last = kChunkUnits - k - 1 - fill.size();
    // In units, "/last", "<>", "/", the 'y's, the dates and CR LF add up to 5 + 2 + 1 + (last -
    // 32) + 22 + 2 = last; all of them are ASCII, so one byte is one unit.
    const std::string lastLine = FormatSnapshotLine("/last", std::string(1, '/').append(last - 32, 'y'), 0.0, 0.0) + "\r\n";
    ASSERT_EQ(lastLine.size(), last);
    TempDir tmp;
    const std::string bytes = fillBytes + Utf8ToUtf16LEBytes(lastLine + hostile + after);
    WriteTextFile(tmp / "s", bytes);
    TSnapshot r;
    const TLoaded loaded = LoadFile(tmp / "s", Crc(bytes), &r);
    EXPECT_TRUE(loaded.Reports.empty());
    // Every filler, the last line, the hostile line and "after" must load: fillers + 3 pairs.
    EXPECT_EQ(loaded.Count, fillers + 3);
    TDateTime s = 0, t = 0;
    ASSERT_TRUE(r.FindTimes(source, target, s, t));
    EXPECT_EQ(s, kT1);
    EXPECT_EQ(t, kT2);
    ASSERT_TRUE(r.FindTimes("/s/after", "/t/after", s, t));
    EXPECT_EQ(s, kT2);
  }
}

TEST(Snapshot, BadFilesLoadAsUnknownWithOneWarning) {
  const std::string good1 = FormatSnapshotLine("/s/a", "/t/a", kT1, kT1);
  const std::string good2 = FormatSnapshotLine("/s/b", "/t/b", kT2, kT2);
  const std::string full = Utf16File({good1, good2});
  enum TCrc { crcNone, crcRight, crcOfFull, crcWrong };
  struct Case {
    const char* what;
    std::string bytes;
    TCrc crc;
    size_t count;
    bool warned;   // the broken-file line was reported (and the file deleted)
  } cases[] = {
      {"good file, no stored CRC", full, crcNone, 2, false},
      {"good file, right CRC", full, crcRight, 2, false},
      {"good file, wrong CRC", full, crcWrong, 0, true},
      {"only the mark", "\xFF\xFE", crcRight, 0, false},
      {"zero bytes, no stored CRC", "", crcNone, 0, false},
      {"zero bytes, a CRC was stored", "", crcOfFull, 0, true},
      {"cut mid-line, no stored CRC", full.substr(0, full.size() - 9), crcNone, 1, false},
      {"cut mid-line, CRC of the whole", full.substr(0, full.size() - 9), crcOfFull, 0, true},
      {"odd byte count", full + "\x41", crcNone, 2, false},
      {"2 and 4 fields", Utf16File({"/s/x<>/t/x|2024-01-01", good1, "/s/y<>/t/y|1|2|3", good2}), crcRight, 2, false},
      {"unparsable times", Utf16File({"/s/x<>/t/x|yesterday|12/31/2023 10:00 PM"}), crcRight, 1, false},
      {"blank lines", Utf16File({"", good1, "", good2}), crcRight, 2, false},
      {"not UTF-16", good1 + "\r\n" + good2 + "\r\n", crcNone, 0, true},
      {"UTF-16 without its mark", Utf8ToUtf16LEBytes(good1 + "\r\n"), crcNone, 0, true},
      {"lone surrogates", "\xFF\xFE" + Utf8ToUtf16LEBytes("/s/") + std::string("\x00\xD8", 2) +
                              Utf8ToUtf16LEBytes("<>/t|1899-12-30|1899-12-30\r\n"), crcNone, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    const std::string path = tmp / "0001.snapshot";
    WriteTextFile(path, c.bytes);
    // A stored CRC of 0.0 stands for none. crcOfFull is the CRC of the complete two-line file, as
    // if that file were later cut short; crcWrong is off by one.
    const double crc = c.crc == crcNone ? 0.0 : c.crc == crcRight ? Crc(c.bytes)
                     : c.crc == crcOfFull ? Crc(full) : Crc(c.bytes) + 1;
    const TLoaded loaded = LoadFile(path, crc);
    EXPECT_EQ(loaded.Count, c.count);
    // A warned case reports exactly BrokenWarning once and deletes the file. Every other case
    // keeps the file and reports nothing, even when some lines were dropped.
    if (c.warned) {
      ASSERT_EQ(loaded.Reports.size(), 1u);
      EXPECT_EQ(loaded.Reports[0], TSnapshot::BrokenWarning);
      EXPECT_FALSE(PathExists(path));
    } else {
      EXPECT_TRUE(loaded.Reports.empty()) << loaded.Reports[0];
      EXPECT_TRUE(PathExists(path));
    }
  }
}

TEST(Snapshot, MissingOrUnreadableFilesLoadNothing) {
  TempDir tmp;
  // A missing file loads nothing and stays silent even with a CRC stored, unlike a zero-byte file
  // with a stored CRC, which warns.
  EXPECT_EQ(LoadFile(tmp / "none.snapshot", 1234).Count, 0u);
  EXPECT_TRUE(LoadFile(tmp / "none.snapshot", 1234).Reports.empty());
  // A folder in the way is not a snapshot (and is left alone).
  WriteTextFile(tmp / "dir.snapshot/x", "");
  // The folder at the name loads as zero pairs, and neither it nor its contents are deleted.
  const TLoaded loaded = LoadFile(tmp / "dir.snapshot", 0);
  EXPECT_EQ(loaded.Count, 0u);
  EXPECT_TRUE(PathExists(tmp / "dir.snapshot/x"));
}

TEST(Snapshot, ALoadReplacesTheEntriesBefore) {
  TempDir tmp;
  WriteTextFile(tmp / "a", Utf16File({FormatSnapshotLine("/s/a", "/t/a", kT1, kT1)}));
  TSnapshot s;
  ASSERT_EQ(LoadFile(tmp / "a", 0, &s).Count, 1u);
  // The second load finds no file, yet it still empties the entries of the first.
  ASSERT_EQ(LoadFile(tmp / "gone", 0, &s).Count, 0u);
  EXPECT_FALSE(s.FindItem("/s/a", "/t/a"));
}

TEST(Snapshot, AnInterruptedWriteLeavesTheOldStateIntact) {
  TempDir tmp;
  const std::string path = tmp / "0001.snapshot";
  TSnapshot first;
  first.SetFileName(path);
  ASSERT_TRUE(first.BeginAdd());
  first.Add("/s/a", "/t/a", kT1, kT1);
  ASSERT_TRUE(first.EndAdd());
  const std::string before = ReadTextFile(path);
  const double crc = first.LastCRC();
  {
    // This writer is destroyed without EndAdd; afterwards the old file and its CRC must be
    // unchanged, and no .tmp file may remain.
    TSnapshot crashed;  // the process ends before EndAdd
    crashed.SetFileName(path);
    crashed.SetLastCRC(crc);
    ASSERT_TRUE(crashed.BeginAdd());
    for (int i = 0; i < 50000; ++i) crashed.Add("/s/x" + std::to_string(i), "/t/x" + std::to_string(i), kT2, kT2);
    // LastCRC changes only when EndAdd succeeds, never on Add.
    EXPECT_EQ(crashed.LastCRC(), crc);
  }
  EXPECT_EQ(ReadTextFile(path), before);
  EXPECT_FALSE(PathExists(path + ".tmp"));
  EXPECT_EQ(LoadFile(path, crc).Count, 1u);
}

// A new version equal to the file in place leaves that file alone (same inode: nothing was
// renamed over it); one that differs anywhere (the first or a later write chunk, shorter or
// longer) replaces it with exactly the new lines.
TEST(Snapshot, AnUnchangedVersionLeavesTheFileAloneAndAChangedOneReplacesIt) {
  // Builds count lines whose index `changed` gets kT2 as its source time, with -1 changing none;
  // every line carries sizes 100/100, as the first version's lines do.
  auto lines = [](int count, int changed) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i)
      out.push_back(FormatSnapshotLine("/s/dir/file" + std::to_string(i), "/t/dir/file" + std::to_string(i),
                                       i == changed ? kT2 : kT1, kT1, 100, 100));
    return out;
  };
  // A failed stat gives inode 0, which differs from any real "before" value.
  auto inode = [](const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
  };
  constexpr int kMany = 12000;  // about 2 MB: several write chunks
  struct Case {
    const char* what;
    std::vector<std::string> next;
    bool kept;
  } cases[] = {
      {"the same lines", lines(kMany, -1), true},
      {"a time changed in the first chunk", lines(kMany, 3), false},
      {"a time changed in a later chunk", lines(kMany, kMany - 5), false},
      {"a line fewer", lines(kMany - 1, -1), false},
      {"a line more", lines(kMany + 1, -1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    const std::string path = tmp / "0001.snapshot";
    TSnapshot first;
    first.SetFileName(path);
    ASSERT_TRUE(first.BeginAdd());
    for (int i = 0; i < kMany; ++i)
      first.Add("/s/dir/file" + std::to_string(i), "/t/dir/file" + std::to_string(i), kT1, kT1, 100, 100);
    ASSERT_TRUE(first.EndAdd());
    const auto before = inode(path);

    TSnapshot next;
    next.SetFileName(path);
    // The next writer is given the CRC of the file in place, as it would have after loading that
    // file.
    next.SetLastCRC(first.LastCRC());
    ASSERT_TRUE(next.BeginAdd());
    for (const std::string& line : c.next) {
      TSnapshotItem item;
      // Each line is parsed back into its fields and added, so the written file must equal
      // Utf16File of the same lines.
      ASSERT_TRUE(ParseSnapshotLine(line, item));
      next.Add(item.SourceFile, item.TargetFile, item.SourceModified, item.TargetModified, item.SourceSize,
               item.TargetSize);
    }
    ASSERT_TRUE(next.EndAdd());
    const std::string bytes = ReadTextFile(path);
    EXPECT_EQ(bytes, Utf16File(c.next));
    EXPECT_EQ(next.LastCRC(), Crc(bytes));
    // The same inode means the file in place was left alone; a new inode means it was replaced.
    EXPECT_EQ(inode(path) == before, c.kept);
    EXPECT_FALSE(PathExists(path + ".tmp"));
  }
}

// Equal content behind a link planted at the name does not keep the link.
TEST(Snapshot, ALinkAtTheNameIsReplacedEvenWhenItsTargetHoldsTheSameLines) {
  TempDir tmp;
  const std::string path = tmp / "0001.snapshot", elsewhere = tmp / "elsewhere";
  const std::string bytes = Utf16File({FormatSnapshotLine("/s/a", "/t/a", kT1, kT1)});
  WriteTextFile(elsewhere, bytes);
  // The name is a symbolic link to a file that already holds exactly the lines about to be
  // written.
  ASSERT_EQ(symlink(elsewhere.c_str(), path.c_str()), 0);
  TSnapshot s;
  s.SetFileName(path);
  ASSERT_TRUE(s.BeginAdd());
  s.Add("/s/a", "/t/a", kT1, kT1);
  ASSERT_TRUE(s.EndAdd());
  struct stat st {};
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  // lstat does not follow links, so a regular file here means the link itself was replaced, while
  // the file it pointed to keeps its bytes.
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(ReadTextFile(path), bytes);
  EXPECT_EQ(ReadTextFile(elsewhere), bytes);
}

TEST(Snapshot, AWriteThatCannotStartIsReportedAndChangesNothing) {
  TempDir tmp;
  TSnapshot s;
  std::vector<std::string> reports;
  s.SetFileName(tmp / "missing-folder/0001.snapshot");
  s.SetReport([&](const std::string& l) { reports.push_back(l); });
  s.SetLastCRC(42);
  // The folder is missing, so BeginAdd fails and reports the path with the system error text.
  EXPECT_FALSE(s.BeginAdd());
  s.Add("/s/a", "/t/a", kT1, kT1);  // ignored while nothing is open
  EXPECT_FALSE(s.EndAdd());
  // A failed write keeps the CRC set before it.
  EXPECT_EQ(s.LastCRC(), 42);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "Failed to write snapshot " + tmp / "missing-folder/0001.snapshot" +
                            ", No such file or directory");
}

TEST(Snapshot, CompletedItemsWriteTheLineTheirOutcomeCalls) {
  TempDir tmp;
  // Items created under this root have paths "/s/<name>" and "/t/<name>".
  std::unique_ptr<TFileItem> root(TFileItem::CreateRoot(nullptr, "/s", "/t"));
  enum TLine { lNone, lCurrent, lCurrentWithSizes, lPrevious };
  struct Case { TFileItemAction action; TFileItemState state; bool inStep; TLine line; } cases[] = {
      {faAddTarget, fsSuccessfully, false, lCurrentWithSizes},
      {faSkip, fsReady, true, lCurrentWithSizes},
      // A skip of two different files (a one-way method leaving a newer target alone) is
      // no pair in step: its times alone, which a two-way run does not trust.
      {faSkip, fsReady, false, lCurrent},
      {faDeleteTarget, fsSuccessfully, false, lCurrent},
      {faDeleteTarget, fsError, false, lCurrent},
      {faDeleteSource, fsBreaked, false, lCurrent},
      {faUpdateTarget, fsError, false, lPrevious},  // the change is seen again next time
      {faUpdateSource, fsError, false, lPrevious},
      // Were not written (the next run saw an unknown pair, and the later side overwrote
      // the other's change without a conflict).
      {faAddTarget, fsError, false, lPrevious},
      {faConflictUpdateTarget, fsError, false, lPrevious},
      {faConflictSkip, fsReady, false, lPrevious},
  };
  // The previous run's lines: kT2/kT1 and sizes 3/3 for every pair.
  TSnapshot w;
  w.SetFileName(tmp / "s");
  ASSERT_TRUE(w.BeginAdd());
  // The previous lines hold kT2/kT1 and sizes 3/3, while the items below hold kT1/kT2 and sizes
  // 7/7, so the times read back show which line each outcome wrote.
  for (size_t i = 0; i < std::size(cases); ++i)
    w.Add("/s/f" + std::to_string(i), "/t/f" + std::to_string(i), kT2, kT1, 3, 3);
  ASSERT_TRUE(w.EndAdd());
  // Loading the file just written makes the previous lines available when Add(item) looks up an
  // item's old line.
  w.Load();
  ASSERT_TRUE(w.BeginAdd());
  std::vector<std::unique_ptr<TFileItem>> items;
  for (size_t i = 0; i < std::size(cases); ++i) {
    items.emplace_back(TFileItem::Create(root.get(), std::string(1, 'f').append(std::to_string(i))));
    TFileItem& item = *items.back();
    item.Action = cases[i].action;
    item.State = cases[i].state;
    item.InStep = cases[i].inStep;
    item.SourceModified = kT1;
    item.TargetModified = kT2;
    item.SourceSize = 7;
    item.TargetSize = 7;
    w.Add(item);
  }
  // A pair without a previous line keeps having none.
  TFileItem fresh(root.get());
  // An item whose outcome keeps its previous line writes nothing when no previous line exists.
  fresh.SetNames("fresh", "fresh");
  fresh.Action = faUpdateTarget;
  fresh.State = fsError;
  w.Add(fresh);
  ASSERT_TRUE(w.EndAdd());
  TSnapshot r;
  LoadFile(tmp / "s", w.LastCRC(), &r);
  EXPECT_FALSE(r.FindItem("/s/fresh", "/t/fresh"));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << i << " " << FileItemActionName(cases[i].action));
    const auto line = r.FindItem("/s/f" + std::to_string(i), "/t/f" + std::to_string(i));
    ASSERT_EQ(line.has_value(), cases[i].line != lNone);
    if (!line) continue;
    const bool previous = cases[i].line == lPrevious;
    EXPECT_EQ(line->SourceModified, previous ? kT2 : kT1);
    EXPECT_EQ(line->TargetModified, previous ? kT1 : kT2);
    // Lines with sizes read back as in step: the current line when the item was in step, and the
    // previous line, which carried sizes 3/3. Current lines of items that were not in step hold
    // times alone.
    EXPECT_EQ(line->InStep(), cases[i].line != lCurrent);
    if (line->InStep()) {
      EXPECT_EQ(line->SourceSize, previous ? 3 : 7);
    }
  }
}

TEST(Snapshot, SizesOfAPairInStepAndLinesWithoutThem) {
  // A line of a pair in step carries both sizes; lines of older files (times alone) and
  // lines whose sizes do not read are lines of times alone.
  TSnapshotItem item;
  // Two size fields after the times make a line of a pair in step, and -1 is accepted as a size.
  ASSERT_TRUE(ParseSnapshotLine("/s/a<>/t/a|2024-03-05 14:07:09|2024-03-05 14:07:09|12|0", item));
  EXPECT_TRUE(item.InStep());
  EXPECT_EQ(item.SourceSize, 12);
  EXPECT_EQ(item.TargetSize, 0);
  ASSERT_TRUE(ParseSnapshotLine("/s/a<>/t/a|2024-03-05 14:07:09|1899-12-29|5|-1", item));
  EXPECT_EQ(item.TargetSize, -1);
  // A size that is not a number, is empty, is below -1 or overflows int64 still gives a valid
  // line, but one of times alone.
  for (const char* line : {"/s/a<>/t/a|2024-03-05|2024-03-05", "/s/a<>/t/a|2024-03-05|2024-03-05|x|3",
                           "/s/a<>/t/a|2024-03-05|2024-03-05|3|", "/s/a<>/t/a|2024-03-05|2024-03-05|-2|3",
                           "/s/a<>/t/a|2024-03-05|2024-03-05|9999999999999999999|3"}) {
    ASSERT_TRUE(ParseSnapshotLine(line, item)) << line;
    EXPECT_FALSE(item.InStep()) << line;
    EXPECT_EQ(item.SourceModified, EncodeDate(2024, 3, 5)) << line;
  }
  // Four or six fields do not parse at all.
  EXPECT_FALSE(ParseSnapshotLine("/s/a<>/t/a|2024-03-05|2024-03-05|3", item));
  EXPECT_FALSE(ParseSnapshotLine("/s/a<>/t/a|2024-03-05|2024-03-05|3|4|5", item));
  // Sizes are written only when given; without them the line ends after the second time.
  EXPECT_EQ(FormatSnapshotLine("/s/a", "/t/a", kT1, -1.0, 9, -1), "/s/a<>/t/a|2024-03-05 14:07:09|1899-12-29|9|-1");
  EXPECT_EQ(FormatSnapshotLine("/s/a", "/t/a", kT1, kT1), "/s/a<>/t/a|2024-03-05 14:07:09|2024-03-05 14:07:09");

  // Through a file: both kinds of line side by side.
  TempDir tmp;
  const std::string bytes = Utf16File({"/s/a<>/t/a|2024-03-05|2024-03-05|1|1", "/s/b<>/t/b|2024-03-05|2024-03-05"});
  WriteTextFile(tmp / "f", bytes);
  TSnapshot r;
  LoadFile(tmp / "f", Crc(bytes), &r);
  ASSERT_EQ(r.Count(), 2u);
  EXPECT_TRUE(r.FindItem("/s/a", "/t/a")->InStep());
  EXPECT_FALSE(r.FindItem("/s/b", "/t/b")->InStep());
}
