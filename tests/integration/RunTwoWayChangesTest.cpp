// Two-way runs through the real brindle, after a first run that put both sides in step:
// which side's change survives when only one side changed, when both did, when a change
// meets a deletion and when a file turns into a folder (or back). Each row is a small
// fixture, run under both two-way methods and the conflict options it names; each step
// changes the trees, runs once and checks both trees and the run's outcome. A last step
// without changes shows whether the sides have settled.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/ErrorStateOrdinals.h"
#include "tests/support/RunFixture.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

constexpr int kTwoWay = 3, kTwoWayExpand = 4;
constexpr int coSkip = 0, coCopyToSource = 1, coCopyToTarget = 2, coOverwriteOlder = 3, coAuto = 4;
const std::vector<int> kEveryOption = {coSkip, coCopyToSource, coCopyToTarget, coOverwriteOlder, coAuto};

// Changes between runs, ";"-separated: "S+entry" / "T+entry" builds the entry (FixtureTree)
// in the source / target; "S-path" / "T-path" removes the path with everything below it.
void Change(TRunFixture& f, const std::string& changes) {
  size_t start = 0;
  while (start < changes.size()) {
    size_t end = changes.find(';', start);
    if (end == std::string::npos) end = changes.size();
    const std::string op = changes.substr(start, end - start);
    start = end + 1;
    ASSERT_GE(op.size(), 3u) << op;
    const std::string root = op[0] == 'S' ? f.Source() : f.Target();
    if (op[1] == '+') {
      f.Build(root, op.substr(2));
    } else {
      std::error_code ec;
      fs::remove_all(root + "/" + op.substr(2), ec);
      ASSERT_FALSE(ec) << op;
    }
  }
}

// Every fixture also holds the file "keep" on both sides, so that no root is ever emptied
// by a row (a run refuses a root that held files and is empty now); Tree leaves it out.
constexpr const char* kPlaceholder = "keep@1700000000=k";

std::string Tree(const std::string& root) {
  std::string text = TRunFixture::Describe(root);
  for (const std::string line : {"keep=k\n", "\nkeep=k", "keep=k"}) {
    const size_t p = text.find(line);
    if (p != std::string::npos) return text.erase(p, line.size());
  }
  return text;
}

struct TStep {
  const char* change;  // see Change
  const char* source;  // both trees after the run (Describe, ";" for line ends)
  const char* target;
  int outcome;         // the run's ErrorState
};

struct TRow {
  const char* name;
  std::vector<int> methods;
  std::vector<int> options;
  bool useTrash;
  const char* source;  // the trees the first run puts in step
  const char* target;
  std::vector<TStep> steps;
  const char* trashed = nullptr;  // what the Trash holds at the end (Describe of files/)
  const char* reported = nullptr;  // a text the log of the first step shows (why it decided so)
  int rule = 0;                    // the comparison rule: 0 time, 1 size, 2 checksum
};

// Unix seconds: T0 < T1 < T1s (one second later) < T2 < TF (years ahead of any clock here).
const char* const T0 = "@1700000000";
const char* const T1 = "@1700010000";
const char* const T1s = "@1700010001";
const char* const T2 = "@1700020000";
const char* const TF = "@2200000000";

std::string At(const char* entry, const char* time, const char* content) {
  return std::string(entry) + time + "=" + content;
}

void RunRow(const TRow& row, int method, int option) {
  const std::string what = std::string(row.name) + " (method " + std::to_string(method) + ", option " +
                           std::to_string(option) + ")";
  TRunFixture f(BRINDLE_PATH);
  TRunTaskSettings settings;
  settings.SyncMethod = method;
  settings.ConflictOption = option;
  settings.UseRecycleBin = row.useTrash;
  settings.ComparisonRule = row.rule;
  f.WriteTask(settings);
  f.Build(f.Source(), kPlaceholder);
  f.Build(f.Target(), kPlaceholder);
  f.Build(f.Source(), row.source);
  f.Build(f.Target(), row.target);
  TRunResult r = f.Run();
  ASSERT_EQ(f.LastErrorState(), esNoError) << what << ", first run\n" << r.Out << r.Err << f.LogText();
  ASSERT_EQ(TRunFixture::Describe(f.Source()), TRunFixture::Describe(f.Target())) << what << ", first run";
  int n = 0;
  for (const TStep& step : row.steps) {
    ++n;
    SCOPED_TRACE(what + ", step " + std::to_string(n));
    Change(f, step.change);
    r = f.Run();
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(f.LastErrorState(), step.outcome) << r.Out << r.Err << f.LogText();
    EXPECT_EQ(Tree(f.Source()), Lines(step.source));
    EXPECT_EQ(Tree(f.Target()), Lines(step.target));
    EXPECT_TRUE(TRunFixture::TempCopiesBelow(f.Source()).empty());
    EXPECT_TRUE(TRunFixture::TempCopiesBelow(f.Target()).empty());
    if (n == 1 && row.reported) {
      EXPECT_NE(f.LogText().find(row.reported), std::string::npos) << f.LogText();
    }
  }
  if (row.trashed) {
    EXPECT_EQ(TRunFixture::Describe(f.TrashDir() + "/files"), Lines(row.trashed)) << what;
  }
}

void RunTable(const std::vector<TRow>& rows) {
  for (const TRow& row : rows)
    for (int method : row.methods)
      for (int option : row.options) RunRow(row, method, option);
}

}  // namespace

// Fault 1: the unchanged side carries the later time.
TEST(RunTwoWayChanges, OnlyOneSideChangedThatSideWinsWhateverTheTimes) {
  const std::string base = At("f.txt", T1, "base");
  const std::string future = At("f.txt", TF, "base");
  RunTable({
      {"restored from a backup with its older time in the source", {kTwoWay, kTwoWayExpand}, kEveryOption, false,
       base.c_str(), "", {{At("S+f.txt", T0, "backup").c_str(), "f.txt=backup", "f.txt=backup", esNoError},
                          {"", "f.txt=backup", "f.txt=backup", esNoError}}},
      {"changed in the target while the source carries a future time", {kTwoWay, kTwoWayExpand}, kEveryOption,
       false, future.c_str(), "", {{At("T+f.txt", T1, "edit").c_str(), "f.txt=edit", "f.txt=edit", esNoError},
                                   {"", "f.txt=edit", "f.txt=edit", esNoError}}},
  });
}

// Fault 2: two edits less than the time tolerance apart are a conflict, not a pair in step;
// and fault 6: the same new content on both sides settles quietly.
TEST(RunTwoWayChanges, EditsOnBothSidesAreAConflictUnlessTheContentIsTheSame) {
  const std::string base = At("f.txt", T0, "base");
  const std::string edits = At("S+f.txt", T1, "src-edit") + ";" + At("T+f.txt", T1s, "dst-edit");
  const std::string again = At("S+f.txt", T2, "src-again");
  const std::string same = At("S+f.txt", T1, "same-new") + ";" + At("T+f.txt", T2, "same-new");
  RunTable({
      {"edits 1 s apart, skipped: neither edit is lost, now or at the next edit", {kTwoWay, kTwoWayExpand},
       {coSkip}, false, base.c_str(), "",
       {{edits.c_str(), "f.txt=src-edit", "f.txt=dst-edit", esNoError},
        {"", "f.txt=src-edit", "f.txt=dst-edit", esNoError},
        {again.c_str(), "f.txt=src-again", "f.txt=dst-edit", esNoError}}},
      {"edits 1 s apart, automatic: the later wins, the other is kept", {kTwoWay, kTwoWayExpand}, {coAuto}, false,
       base.c_str(), "",
       {{edits.c_str(), "f.txt (Conflict-Source)=src-edit;f.txt=dst-edit", "f.txt=dst-edit", esNoError},
        {"", "f.txt (Conflict-Source)=src-edit;f.txt=dst-edit", "f.txt (Conflict-Source)=src-edit;f.txt=dst-edit",
         esNoError}}},
      {"edits 1 s apart, the later overwrites the older", {kTwoWay, kTwoWayExpand}, {coOverwriteOlder}, false,
       base.c_str(), "", {{edits.c_str(), "f.txt=dst-edit", "f.txt=dst-edit", esNoError}}},
      {"edits 1 s apart, copy to the target", {kTwoWay}, {coCopyToTarget}, false, base.c_str(), "",
       {{edits.c_str(), "f.txt=src-edit", "f.txt=src-edit", esNoError}}},
      {"edits 1 s apart, copy to the source", {kTwoWay}, {coCopyToSource}, false, base.c_str(), "",
       {{edits.c_str(), "f.txt=dst-edit", "f.txt=dst-edit", esNoError}}},
      {"the same new content on both sides", {kTwoWay, kTwoWayExpand}, kEveryOption, false, base.c_str(), "",
       {{same.c_str(), "f.txt=same-new", "f.txt=same-new", esNoError},
        {"", "f.txt=same-new", "f.txt=same-new", esNoError}}},
  });
}

// Fault 2 under the other rules: edits of one size on both sides are two edits, whatever
// the rule says of sizes; only the same content settles them.
TEST(RunTwoWayChanges, EditsOfOneSizeOnBothSidesAreAConflictUnderEveryRule) {
  const std::string base = At("f.txt", T0, "base");
  const std::string edits = At("S+f.txt", T1, "src-edit") + ";" + At("T+f.txt", T2, "dst-edit");
  const std::string again = At("S+f.txt", T2, "src-agai");
  for (int rule : {1, 2}) {
    SCOPED_TRACE("rule " + std::to_string(rule));
    RunTable({
        {"skipped: neither edit is lost, now or at the next edit", {kTwoWay, kTwoWayExpand}, {coSkip}, false,
         base.c_str(), "",
         {{edits.c_str(), "f.txt=src-edit", "f.txt=dst-edit", esNoError},
          {again.c_str(), "f.txt=src-agai", "f.txt=dst-edit", esNoError}}, nullptr, nullptr, rule},
        {"automatic: the later wins, the other is kept", {kTwoWay}, {coAuto}, false, base.c_str(), "",
         {{edits.c_str(), "f.txt (Conflict-Source)=src-edit;f.txt=dst-edit", "f.txt=dst-edit", esNoError}},
         nullptr, nullptr, rule},
    });
  }
}

// Faults 3 and 4: a change beats a deletion, for files and for folders with new content.
TEST(RunTwoWayChanges, AChangeBeatsADeletion) {
  const std::string base = At("f.txt", T0, "base");
  const std::string folder = At("d/old.txt", T0, "old");
  const std::string newInTarget = "S-d;" + At("T+d/new.txt", T2, "new");
  const std::string deepInSource = "T-d;" + At("S+d/e/new.txt", T2, "new");
  const std::string changedInTarget = "S-d;" + At("T+d/old.txt", T2, "old2");
  RunTable({
      {"deleted in the source, changed in the target", {kTwoWay}, kEveryOption, false, base.c_str(), "",
       {{("S-f.txt;" + At("T+f.txt", T2, "changed")).c_str(), "f.txt=changed", "f.txt=changed", esNoError},
        {"", "f.txt=changed", "f.txt=changed", esNoError}}, nullptr, "copied back instead"},
      {"without deletions: deleted in the source, changed in the target", {kTwoWayExpand}, {coSkip, coAuto}, false,
       base.c_str(), "", {{("S-f.txt;" + At("T+f.txt", T2, "changed")).c_str(), "f.txt=changed", "f.txt=changed", esNoError}}},
      {"deleted in the target, changed in the source", {kTwoWay, kTwoWayExpand}, {coSkip, coAuto}, false,
       base.c_str(), "",
       {{("T-f.txt;" + At("S+f.txt", T2, "changed")).c_str(), "f.txt=changed", "f.txt=changed", esNoError}}},
      {"folder deleted in the source, a new file in it in the target", {kTwoWay}, {coSkip, coAuto}, false,
       folder.c_str(), "",
       {{newInTarget.c_str(), "d/;d/new.txt=new", "d/;d/new.txt=new", esNoError},
        {"", "d/;d/new.txt=new", "d/;d/new.txt=new", esNoError}}, nullptr, "the folder is created again instead"},
      {"folder deleted in the target, a new file deeper in it in the source", {kTwoWay}, {coAuto}, false,
       folder.c_str(), "", {{deepInSource.c_str(), "d/;d/e/;d/e/new.txt=new", "d/;d/e/;d/e/new.txt=new", esNoError}}},
      {"folder deleted in the source, a file in it changed in the target", {kTwoWay}, {coAuto}, false,
       folder.c_str(), "", {{changedInTarget.c_str(), "d/;d/old.txt=old2", "d/;d/old.txt=old2", esNoError}}},
      {"folder deleted in the source, nothing new in the target", {kTwoWay}, {coAuto}, false, folder.c_str(), "",
       {{"S-d", "", "", esNoError}}},
      {"without deletions, a deleted folder comes back with the new file", {kTwoWayExpand}, {coAuto}, false,
       folder.c_str(), "",
       {{newInTarget.c_str(), "d/;d/new.txt=new;d/old.txt=old", "d/;d/new.txt=new;d/old.txt=old", esNoError}}},
  });
}

// Fault 5: a file replaced by a folder (or the reverse) on one side is a conflict of its own.
TEST(RunTwoWayChanges, AFileTurnedIntoAFolderIsAConflictOfItsOwn) {
  const std::string file = At("x", T0, "file");
  const std::string toFolder = "S-x;" + At("S+x/inner.txt", T2, "in");
  const std::string folder = At("d/in.txt", T0, "in");
  const std::string toFile = "T-d;" + At("T+d", T2, "now-a-file");
  RunTable({
      {"file to folder in the source; the changed side wins", {kTwoWay, kTwoWayExpand},
       {coAuto, coOverwriteOlder, coCopyToTarget}, false, file.c_str(), "",
       {{toFolder.c_str(), "x/;x/inner.txt=in", "x (Conflict-Target)=file;x/;x/inner.txt=in", esNoError},
        {"", "x (Conflict-Target)=file;x/;x/inner.txt=in", "x (Conflict-Target)=file;x/;x/inner.txt=in",
         esNoError}}},
      {"file to folder in the source; the target is picked", {kTwoWay, kTwoWayExpand}, {coCopyToSource}, false,
       file.c_str(), "",
       {{toFolder.c_str(), "x (Conflict-Source)/;x (Conflict-Source)/inner.txt=in;x=file", "x=file", esNoError},
        {"", "x (Conflict-Source)/;x (Conflict-Source)/inner.txt=in;x=file",
         "x (Conflict-Source)/;x (Conflict-Source)/inner.txt=in;x=file", esNoError}}},
      {"file to folder in the source, skipped: reported as failed on every run", {kTwoWay, kTwoWayExpand},
       {coSkip}, false, file.c_str(), "",
       {{toFolder.c_str(), "x/;x/inner.txt=in", "x=file", esFilesFailed},
        {"", "x/;x/inner.txt=in", "x=file", esFilesFailed}}, nullptr, "A folder on one side and a file on the other"},
      {"file to folder in the source, the replaced file goes to the Trash", {kTwoWay}, {coAuto}, true, file.c_str(),
       "", {{toFolder.c_str(), "x/;x/inner.txt=in", "x/;x/inner.txt=in", esNoError}}, "x=file"},
      {"without deletions the replaced file is kept beside, not put in the Trash", {kTwoWayExpand}, {coAuto}, true,
       file.c_str(), "",
       {{toFolder.c_str(), "x/;x/inner.txt=in", "x (Conflict-Target)=file;x/;x/inner.txt=in", esNoError}}, ""},
      {"the conflict-copy name is taken: nothing is overwritten and the run fails", {kTwoWay}, {coAuto}, false,
       (file + ";x (Conflict-Target)/old.txt" + T0 + "=old").c_str(), "",
       {{toFolder.c_str(), "x (Conflict-Target)/;x (Conflict-Target)/old.txt=old;x/;x/inner.txt=in",
         "x (Conflict-Target)/;x (Conflict-Target)/old.txt=old;x=file", esFilesFailed}}},
      {"folder to file in the target; the changed side wins", {kTwoWay, kTwoWayExpand}, {coAuto}, false,
       folder.c_str(), "",
       {{toFile.c_str(), "d (Conflict-Source)/;d (Conflict-Source)/in.txt=in;d=now-a-file", "d=now-a-file",
         esNoError}}},
      {"folder to file in the target, the replaced folder goes to the Trash", {kTwoWay}, {coAuto}, true,
       folder.c_str(), "", {{toFile.c_str(), "d=now-a-file", "d=now-a-file", esNoError}}, "d/;d/in.txt=in"},
      {"folder to file in the target; the source is picked", {kTwoWay}, {coCopyToTarget}, false, folder.c_str(), "",
       {{toFile.c_str(), "d/;d/in.txt=in", "d (Conflict-Target)=now-a-file;d/;d/in.txt=in", esNoError}}},
  });
}

// A file on one side and a folder of the same name on the other before any run: nothing
// tells which is newer, so only an option that picks a side resolves it.
TEST(RunTwoWayChanges, AFileAndAFolderOfOneNameOnTheFirstRun) {
  struct Case {
    int option;
    const char* source;
    const char* target;
    int outcome;
  } cases[] = {
      {coAuto, "x/;x/in.txt=in", "x=file", esFilesFailed},
      {coSkip, "x/;x/in.txt=in", "x=file", esFilesFailed},
      {coCopyToTarget, "x/;x/in.txt=in", "x (Conflict-Target)=file;x/;x/in.txt=in", esNoError},
      {coCopyToSource, "x (Conflict-Source)/;x (Conflict-Source)/in.txt=in;x=file", "x=file", esNoError},
  };
  for (const Case& c : cases) {
    TRunFixture f(BRINDLE_PATH);
    TRunTaskSettings settings;
    settings.SyncMethod = kTwoWay;
    settings.ConflictOption = c.option;
    f.WriteTask(settings);
    f.Build(f.Source(), At("x/in.txt", T0, "in"));
    f.Build(f.Target(), At("x", T0, "file"));
    const TRunResult r = f.Run();
    EXPECT_EQ(f.LastErrorState(), c.outcome) << c.option << "\n" << r.Out << r.Err << f.LogText();
    EXPECT_EQ(TRunFixture::Describe(f.Source()), Lines(c.source)) << c.option;
    EXPECT_EQ(TRunFixture::Describe(f.Target()), Lines(c.target)) << c.option;
  }
}

namespace {

// Rewrites the snapshot as versions before sizes wrote it (key|source time|target time;
// the paths here are ASCII) and drops the stored checksum, which such a file no longer
// matches (without one the file is read unchecked).
void MakeSnapshotOlderFormat(TRunFixture& f) {
  const std::string path = f.ConfigDir() + "/Snapshot/" + TRunFixture::kTaskID + ".snapshot";
  const std::string bytes = ReadTextFile(path);
  ASSERT_GE(bytes.size(), 2u);
  std::string text;
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) text += bytes[i];
  std::string older = "\xFF\xFE";
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    std::string line = text.substr(start, end - start);
    const size_t third = line.find('|', line.find('|', line.find('|') + 1) + 1);
    if (third != std::string::npos) line.erase(third);
    for (char c : line + "\r\n") older += std::string{c, '\0'};
  }
  WriteTextFile(path, older);
  const std::string activityPath = f.ConfigDir() + "/Logs/" + TRunFixture::kTaskID + ".activity";
  std::string activity = ReadTextFile(activityPath);
  const size_t p = activity.find("SnapshotCRC=");
  ASSERT_NE(p, std::string::npos);
  activity.erase(p, activity.find('\n', p) + 1 - p);
  WriteTextFile(activityPath, activity);
}

}  // namespace

// An older version took two different edits of one size within the tolerance for a pair
// in step and recorded them so, without sizes. Such a line is no proof: the content
// decides, and a conflict it hides stays a conflict when one side is edited later.
TEST(RunTwoWayChanges, ALineWithoutSizesFromAnOlderVersionIsNoProofOfBeingInStep) {
  struct Case {
    int method, option;
    const char* source;  // both trees after the edit that follows the upgrade
    const char* target;
  } cases[] = {
      {kTwoWay, coSkip, "b.txt=bbb2;same.txt=same", "b.txt=BBB;same.txt=same"},
      {kTwoWayExpand, coSkip, "b.txt=bbb2;same.txt=same", "b.txt=BBB;same.txt=same"},
      {kTwoWay, coAuto, "b.txt=bbb2;same.txt=same", "b.txt (Conflict-Target)=BBB;b.txt=bbb2;same.txt=same"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("method " + std::to_string(c.method) + ", option " + std::to_string(c.option));
    TRunFixture f(BRINDLE_PATH);
    TRunTaskSettings settings;
    settings.SyncMethod = c.method;
    settings.ConflictOption = c.option;
    f.WriteTask(settings);
    f.Build(f.Source(), std::string(kPlaceholder) + ";" + At("b.txt", T0, "bbb") + ";" + At("same.txt", T0, "same"));
    f.Run();
    ASSERT_EQ(f.LastErrorState(), esNoError) << f.LogText();
    f.Build(f.Target(), At("b.txt", T0, "BBB"));  // what the older version left: same size and time
    MakeSnapshotOlderFormat(f);

    TRunResult r = f.Run();
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(Tree(f.Source()), Lines("b.txt=bbb;same.txt=same")) << f.LogText();
    EXPECT_EQ(Tree(f.Target()), Lines("b.txt=BBB;same.txt=same"));

    Change(f, std::string("S+") + At("b.txt", T2, "bbb2"));
    r = f.Run();
    EXPECT_EQ(Tree(f.Source()), Lines(c.source)) << f.LogText();
    EXPECT_EQ(Tree(f.Target()), Lines(c.target));
  }
}
