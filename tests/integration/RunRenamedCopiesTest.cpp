// The real brindle with name conversions: every method with every conversion writes each
// converted name once, pairs the renamed copy with its original at every later run (a run
// with nothing changed changes nothing), updates the copy in place when the original
// changes and deletes or restores it as the method says when the original goes; two
// names that convert to the same name fail the second instead of overwriting the first.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ErrorStateOrdinals.h"
#include "tests/support/RunFixture.h"

namespace {

namespace fs = std::filesystem;

const std::string T0 = "@1700000000", T2 = "@1700020000";

struct TConversion {
  const char* name;
  int conv;  // TNameConversion ordinal
  const char* rule;
};

const TConversion kConversions[] = {
    {"capitalize", 1, ""},         {"lower case", 2, ""},          {"upper case", 3, ""},
    {"change extension", 5, "txt=doc"}, {"pattern %FN%", 4, "%FN%_T"}, {"pattern %DATE%", 4, "%FN%_%DATE%"},
    {"pattern %N3%", 4, "%FN%_%N3%"},
};

struct TMethod {
  const char* name;
  int method;
};

const TMethod kMethods[] = {{"update", 0}, {"update and delete", 1}, {"exact copy", 2}, {"two-way", 3},
                            {"two-way without deletions", 4}};

// `name` as the conversion writes it (`date`: what %DATE% gave).
std::string Converted(const TConversion& c, const std::string& name, const std::string& date) {
  const size_t dot = name.rfind('.');
  const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string ext = dot == std::string::npos ? "" : name.substr(dot);
  std::string out = name;
  switch (c.conv) {
    case 1:
      for (size_t i = 0; i < out.size(); ++i)
        if (i == 0 || out[i - 1] == ' ') out[i] = static_cast<char>(std::toupper(out[i]));
      return out;
    case 2:
      for (char& ch : out) ch = static_cast<char>(std::tolower(ch));
      return out;
    case 3:
      for (char& ch : out) ch = static_cast<char>(std::toupper(ch));
      return out;
    case 5:
      return dot != std::string::npos && (ext == ".txt" || ext == ".Txt") ? stem + ".doc" : name;
    default: {
      const std::string rule = c.rule;
      if (rule == "%FN%_T") return stem + "_T" + ext;
      if (rule == "%FN%_%DATE%") return stem + "_" + date + ext;
      return stem + "_001" + ext;
    }
  }
}

// Every file and folder below `root` with its inode and modification time: a copy or a
// replacement changes one of them.
std::map<std::string, std::pair<ino_t, long long>> Stamps(const std::string& root) {
  std::map<std::string, std::pair<ino_t, long long>> out;
  if (!fs::exists(root)) return out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    if (lstat(e.path().c_str(), &st) != 0) continue;
    out[e.path().string()] = {st.st_ino, static_cast<long long>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
  }
  return out;
}

// The item lines of the log written since `before` (the whole log text then).
std::vector<std::string> ItemLinesSince(const TRunFixture& f, const std::string& before) {
  const std::string log = f.LogText();
  std::vector<std::string> lines;
  size_t pos = log.compare(0, before.size(), before) == 0 ? before.size() : 0;
  while (pos < log.size()) {
    size_t end = log.find('\n', pos);
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find(f.Source() + "/") != std::string::npos || line.find(f.Target() + "/") != std::string::npos)
      lines.push_back(line);
    pos = end + 1;
  }
  return lines;
}

std::string Join(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// The date a %DATE% conversion wrote: the 8 digits after "My doc_" in the folder.
std::string WrittenDate(const std::string& folder) {
  if (!fs::exists(folder)) return "";
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("My doc_", 0) == 0 && name.size() >= 15) return name.substr(7, 8);
  }
  return "";
}

std::string Sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

// One method with one conversion, on the side `sourceSide` says (the originals are on
// the other side). Four runs on one small tree.
void RunCase(const TMethod& m, const TConversion& c, bool sourceSide) {
  const std::string what = std::string(m.name) + ", " + c.name + (sourceSide ? ", source side" : "");
  TRunFixture f(BRINDLE_PATH);
  TRunTaskSettings settings;
  settings.SyncMethod = m.method;
  settings.UseRecycleBin = true;
  const std::string side = sourceSide ? "Source" : "Target";
  settings.ExtraLines = {side + "NameConv=" + std::to_string(c.conv), side + "NameRule=" + c.rule};
  f.WriteTask(settings);
  // Originals on one side, a file of its own on the other.
  const std::string originals = sourceSide ? f.Target() : f.Source();
  const std::string copies = sourceSide ? f.Source() : f.Target();
  f.Build(originals, "My doc.Txt" + T0 + "=A;Sub/b.txt" + T0 + "=B");
  f.Build(copies, "own.txt" + T0 + "=O");
  const bool twoWay = m.method >= 3;
  const bool deletes = m.method == 1 || m.method == 2;

  auto run = [&](const std::string& step) {
    const TRunResult r = f.Run();
    EXPECT_EQ(r.ExitCode, 0) << what << ", " << step << "\n" << r.Err;
    EXPECT_EQ(f.LastErrorState(), esNoError) << what << ", " << step << "\n" << r.Out << r.Err << f.LogText();
  };

  // First run: each converted name written once.
  run("first run");
  const std::string date = WrittenDate(copies);
  auto conv = [&](const std::string& name) { return Converted(c, name, date); };
  const std::string sub = conv("Sub");
  std::vector<std::string> copyTree = {conv("My doc.Txt") + "=A", sub + "/", sub + "/" + conv("b.txt") + "=B"};
  std::vector<std::string> originalTree = {"My doc.Txt=A", "Sub/", "Sub/b.txt=B"};
  if (!deletes) copyTree.push_back("own.txt=O");
  if (twoWay) originalTree.push_back("own.txt=O");
  EXPECT_EQ(TRunFixture::Describe(copies), Sorted(copyTree)) << what;
  EXPECT_EQ(TRunFixture::Describe(originals), Sorted(originalTree)) << what;
  // The log names the file written.
  const std::string log1 = f.LogText();
  EXPECT_NE(log1.find(copies + "/" + conv("My doc.Txt")), std::string::npos) << what << "\n" << log1;

  // Nothing changed: nothing planned, copied or moved to the Trash.
  const auto sourceBefore = Stamps(f.Source()), targetBefore = Stamps(f.Target());
  const std::string trashBefore = TRunFixture::Describe(f.TrashDir());
  run("second run");
  EXPECT_EQ(Stamps(f.Source()), sourceBefore) << what;
  EXPECT_EQ(Stamps(f.Target()), targetBefore) << what;
  EXPECT_EQ(TRunFixture::Describe(f.TrashDir()), trashBefore) << what;
  EXPECT_EQ(Join(ItemLinesSince(f, log1)), "") << what;

  // A changed original: its copy is updated in place.
  f.Build(originals, "My doc.Txt" + T2 + "=A2");
  run("changed original");
  copyTree[0] = conv("My doc.Txt") + "=A2";
  originalTree[0] = "My doc.Txt=A2";
  EXPECT_EQ(TRunFixture::Describe(copies), Sorted(copyTree)) << what;
  EXPECT_EQ(TRunFixture::Describe(originals), Sorted(originalTree)) << what;

  // A deleted original: as the method says.
  std::remove((originals + "/Sub/b.txt").c_str());
  run("deleted original");
  const bool copyGoes = deletes || m.method == 3;
  const bool restored = m.method == 4;
  if (copyGoes) copyTree.erase(copyTree.begin() + 2);
  if (!restored) originalTree.erase(std::find(originalTree.begin(), originalTree.end(), "Sub/b.txt=B"));
  EXPECT_EQ(TRunFixture::Describe(copies), Sorted(copyTree)) << what;
  // Restored under the original's own name.
  EXPECT_EQ(TRunFixture::Describe(originals), Sorted(originalTree)) << what;
  if (copyGoes) {
    EXPECT_NE(TRunFixture::Describe(f.TrashDir() + "/files").find(conv("b.txt")), std::string::npos) << what;
  }

  // And once more with nothing changed: stable.
  const auto sourceAfter = Stamps(f.Source()), targetAfter = Stamps(f.Target());
  const std::string log4 = f.LogText();
  run("run after the deletion");
  EXPECT_EQ(Stamps(f.Source()), sourceAfter) << what;
  EXPECT_EQ(Stamps(f.Target()), targetAfter) << what;
  EXPECT_EQ(Join(ItemLinesSince(f, log4)), "") << what;
}

// Runs `cases` (indices) on a few threads: each case is its own world and process.
void RunInParallel(size_t count, const std::function<void(size_t)>& runCase) {
  std::atomic<size_t> next{0};
  std::vector<std::thread> threads;
  const unsigned n = std::max(2u, std::min(6u, std::thread::hardware_concurrency()));
  for (unsigned i = 0; i < n; ++i)
    threads.emplace_back([&] {
      for (size_t k; (k = next++) < count;) runCase(k);
    });
  for (auto& t : threads) t.join();
}

}  // namespace

TEST(RunRenamedCopies, EveryMethodWithEveryTargetConversion) {
  const size_t conversions = std::size(kConversions);
  RunInParallel(std::size(kMethods) * conversions, [&](size_t k) {
    RunCase(kMethods[k / conversions], kConversions[k % conversions], false);
  });
}

TEST(RunRenamedCopies, TwoWayWithEverySourceConversion) {
  const size_t conversions = std::size(kConversions);
  RunInParallel(2 * conversions, [&](size_t k) {
    RunCase(kMethods[3 + k / conversions], kConversions[k % conversions], true);
  });
}

TEST(RunRenamedCopies, NamesThatConvertToOneNameFailTheSecond) {
  struct Case {
    const char* name;
    int method;
    const char* side;  // the side with the conversion (lower case)
    const char* source;  // before the first run
    const char* target;
    const char* sourceAfter;  // after each run
    const char* targetAfter;
    const char* refused;  // the path (relative to its root) the error line names
  } cases[] = {
      {"two files", 2, "Target", "a.TXT=first;a.txt=second", "", "a.TXT=first;a.txt=second", "a.txt=first",
       "a.txt"},
      {"two folders", 1, "Target", "Docs/x.txt=1;docs/y.txt=2", "", "Docs/;Docs/x.txt=1;docs/;docs/y.txt=2",
       "docs/;docs/x.txt=1", "docs"},
      {"two files copied to the source", 3, "Source", "", "X.txt=1;x.TXT=2", "x.txt=1", "X.txt=1;x.TXT=2",
       "x.TXT"},
  };
  for (const Case& c : cases) {
    TRunFixture f(BRINDLE_PATH);
    TRunTaskSettings settings;
    settings.SyncMethod = c.method;
    settings.ExtraLines = {std::string(c.side) + "NameConv=2"};
    f.WriteTask(settings);
    f.Build(f.Source(), c.source);
    f.Build(f.Target(), c.target);
    for (const char* step : {"first run", "second run"}) {
      const std::string log = f.LogText();
      const TRunResult r = f.Run();
      EXPECT_EQ(r.ExitCode, 0) << c.name << ", " << step;
      EXPECT_EQ(f.LastErrorState(), esFilesFailed) << c.name << ", " << step << "\n" << f.LogText();
      EXPECT_EQ(TRunFixture::Describe(f.Source()), Lines(c.sourceAfter)) << c.name << ", " << step;
      EXPECT_EQ(TRunFixture::Describe(f.Target()), Lines(c.targetAfter)) << c.name << ", " << step;
      // The failed item's line says why.
      const std::string refused = (std::string(c.side) == "Target" ? f.Source() : f.Target()) + "/" + c.refused;
      // Once: a refusal is not tried again.
      int named = 0;
      for (const std::string& line : ItemLinesSince(f, log))
        named += line.find("Not copied: its name converts to") != std::string::npos &&
                 (line + " ").find(refused + " ") != std::string::npos;
      EXPECT_EQ(named, 1) << c.name << ", " << step << "\n" << f.LogText();
    }
  }
}

TEST(RunRenamedCopies, TheRenameHistoryRecordsEachPatternNameOnceWritten) {
  TRunFixture f(BRINDLE_PATH);
  TRunTaskSettings settings;
  settings.SyncMethod = 0;
  settings.ExtraLines = {"TargetNameConv=4", "TargetNameRule=%FN%_%N3%", "RenameInterval=0"};
  f.WriteTask(settings);
  f.Build(f.Source(), "report.txt" + T0 + "=R;other.txt" + T0 + "=O");
  const std::string history = f.ConfigDir() + "/Rename/" + TRunFixture::kTaskID + ".rename";
  // Written by another program before: report.txt's copy is report_007.txt.
  f.Build(f.ConfigDir() + "/Rename", std::string(TRunFixture::kTaskID) + ".rename=");
  {
    FILE* file = std::fopen(history.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fprintf(file, "%s/report.txt\n%s/report_007.txt\n7\n45000.5\n", f.Source().c_str(), f.Target().c_str());
    std::fclose(file);
  }
  f.Build(f.Target(), "report_007.txt" + T0 + "=R");
  ASSERT_EQ(f.Run().ExitCode, 0);
  EXPECT_EQ(f.LastErrorState(), esNoError) << f.LogText();
  EXPECT_EQ(TRunFixture::Describe(f.Target()), Lines("other_001.txt=O;report_007.txt=R"));
  // Rewritten (its mode and owner are TheRenameHistoryIsWrittenAsTheTasksOwnFile's).
  // Both entries, in key order; the copy that paired keeps its entry as it was.
  std::string text;
  {
    FILE* file = std::fopen(history.c_str(), "r");
    ASSERT_NE(file, nullptr);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file)) > 0) text.append(buf, n);
    std::fclose(file);
  }
  std::vector<std::string> lines;
  for (size_t pos = 0, end; pos < text.size(); pos = end + 1) {
    end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(pos, end - pos));
  }
  ASSERT_EQ(lines.size(), 8u) << text;
  EXPECT_EQ(lines[0], f.Source() + "/other.txt");
  EXPECT_EQ(lines[1], f.Target() + "/other_001.txt");
  EXPECT_EQ(lines[2], "1");
  EXPECT_EQ(lines[4], f.Source() + "/report.txt");
  EXPECT_EQ(lines[5], f.Target() + "/report_007.txt");
  EXPECT_EQ(lines[6], "7");
  EXPECT_EQ(lines[7], "45000.5");

  // The copy deleted on the target: written again, after the interval (0) with the next
  // counter, and recorded.
  std::remove((f.Target() + "/report_007.txt").c_str());
  ASSERT_EQ(f.Run().ExitCode, 0);
  EXPECT_EQ(TRunFixture::Describe(f.Target()), Lines("other_001.txt=O;report_008.txt=R"));
}

// The history is the task's own file beside others' files: a run that rewrites it keeps
// the mode and owner it was given, and a link planted at its name is replaced, never
// written through.
TEST(RunRenamedCopies, TheRenameHistoryIsWrittenAsTheTasksOwnFile) {
  for (const bool planted : {false, true}) {
    const char* what = planted ? "a link planted at the name" : "a history made 0640 and given to another user";
    TRunFixture f(BRINDLE_PATH);
    TRunTaskSettings settings;
    settings.ExtraLines = {"TargetNameConv=4", "TargetNameRule=%FN%_%N3%"};
    f.WriteTask(settings);
    f.Build(f.Source(), "report.txt" + T0 + "=R");
    const std::string history = f.ConfigDir() + "/Rename/" + TRunFixture::kTaskID + ".rename";
    const std::string victim = f.Dir() + "/victim";
    {
      FILE* file = std::fopen(victim.c_str(), "w");
      ASSERT_NE(file, nullptr);
      std::fputs("kept\n", file);
      std::fclose(file);
    }
    f.Build(f.ConfigDir() + "/Rename", std::string(TRunFixture::kTaskID) + ".rename=");
    if (planted) {
      std::remove(history.c_str());
      ASSERT_EQ(symlink(victim.c_str(), history.c_str()), 0);
    } else {
      ASSERT_EQ(chmod(history.c_str(), 0640), 0);
      ASSERT_EQ(chown(history.c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(f.Run().ExitCode, 0) << what;
    EXPECT_EQ(f.LastErrorState(), esNoError) << what << "\n" << f.LogText();
    EXPECT_EQ(TRunFixture::Describe(f.Target()), Lines("report_001.txt=R")) << what;
    struct stat st {};
    ASSERT_EQ(lstat(history.c_str(), &st), 0) << what;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << what;
    EXPECT_EQ(st.st_mode & 0777, planted ? 0600u : 0640u) << what;
    EXPECT_EQ(st.st_uid, planted ? 0u : 65534u) << what;
    EXPECT_GT(st.st_size, 0) << what;
    ASSERT_EQ(lstat(victim.c_str(), &st), 0) << what;
    EXPECT_EQ(st.st_size, 5) << what;  // "kept\n", untouched
  }
}

// The plan quillmere shows, the log and the folder name a pattern's copy the same way, once.
TEST(RunRenamedCopies, ThePlanTheLogAndTheFileNameTheCopyOnce) {
  TRunFixture f(BRINDLE_PATH);
  TRunTaskSettings settings;
  settings.ExtraLines = {"TargetNameConv=4", "TargetNameRule=%FN%_T"};
  f.WriteTask(settings);
  f.Build(f.Source(), "report.txt" + T0 + "=R");
  auto count = [](const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
    return n;
  };
  const std::string copy = f.Target() + "/report_T.txt";
  const TRunResult plan = f.RunProgram({std::string(QM_BIN_DIR) + "/quillmere", "plan", TRunFixture::kTaskID});
  EXPECT_EQ(count(plan.Out, copy), 1) << plan.Out << plan.Err;
  EXPECT_EQ(count(plan.Out, "_T_T"), 0) << plan.Out;
  const TRunResult r = f.Run();
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(TRunFixture::Describe(f.Target()), Lines("report_T.txt=R"));
  EXPECT_EQ(count(f.LogText(), copy), 1) << f.LogText();
  EXPECT_EQ(count(f.LogText(), "_T_T"), 0) << f.LogText();
}

// quillmere plan shows the second of two names that convert to one as the refusal the run
// gives it, not as a second copy to the same name.
TEST(RunRenamedCopies, ThePlanShowsARefusedNameAsItsError) {
  TRunFixture f(BRINDLE_PATH);
  TRunTaskSettings settings;
  settings.ExtraLines = {"TargetNameConv=2"};
  f.WriteTask(settings);
  f.Build(f.Source(), "a.TXT=first;a.txt=second");
  const std::string quillmere = std::string(QM_BIN_DIR) + "/quillmere";
  const TRunResult plan = f.RunProgram({quillmere, "plan", TRunFixture::kTaskID});
  std::vector<std::string> copies, refused;
  for (size_t pos = 0, end; pos < plan.Out.size(); pos = end + 1) {
    end = plan.Out.find('\n', pos);
    if (end == std::string::npos) end = plan.Out.size();
    const std::string line = plan.Out.substr(pos, end - pos);
    if (line.find(f.Target() + "/a.txt") == std::string::npos) continue;
    (line.find("Not copied: its name converts to") != std::string::npos ? refused : copies).push_back(line);
  }
  EXPECT_EQ(copies.size(), 1u) << plan.Out;
  ASSERT_EQ(refused.size(), 1u) << plan.Out;
  EXPECT_NE(refused[0].find(f.Source() + "/a.txt:"), std::string::npos) << plan.Out;
  const TRunResult json = f.RunProgram({quillmere, "plan", TRunFixture::kTaskID, "--json"});
  EXPECT_NE(json.Out.find("\"error\": \"Not copied: its name converts to"), std::string::npos) << json.Out;
}
