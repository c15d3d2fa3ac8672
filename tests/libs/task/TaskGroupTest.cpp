/*
 * Tests the task group. It covers loading task files from the group folder, lookup by ID or by
 * case-insensitive name, new tasks with free IDs and names, and removal. It also covers the run
 * queue, cloning, the group's schedule event flags, stopping running tasks and the recent-group
 * list. Tasks are handed out as raw pointers and point back to the group through Owner(). A task
 * counts as running while its run lock file is held, and StopAll asks it to stop with an <ID>_STOP
 * file in the config folder.
 */
#include "libs/task/TaskGroup.h"

#include <gtest/gtest.h>

#include "libs/config/IniFileEx.h"
#include "libs/task/Task.h"
#include "libs/task/TaskRunState.h"
#include "platform/DirReader.h"
#include "platform/RunLock.h"
#include "tests/libs/task/TaskTestConfig.h"

namespace {

class TaskGroupTest : public TaskTestConfig {
 protected:
  // Writes a task file that holds only a name.
  void Task(const std::string& id, const std::string& name) { WriteTask(id, "Name=" + name + "\n"); }
};

// Sorts the names so the comparison does not depend on load order.
std::vector<std::string> Names(const TTaskGroup& g) {
  std::vector<std::string> names;
  for (int i = 0; i < g.Count(); ++i) names.push_back(g.Items(i)->Name);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST_F(TaskGroupTest, LoadsTheTasksThatHaveANameAndFindsThem) {
  Task("0012", "Backup");
  Task("0013", "Photos");
  // A task with an empty name is not loaded, and neither is a non-task file in the folder.
  WriteTask("0014", "Name=\n");
  WriteTextFile(Config()->TaskGroupFolder() + "notes.txt", "not a task");
  TTaskGroup g;
  g.Load();
  EXPECT_EQ(Names(g), (std::vector<std::string>{"Backup", "Photos"}));

  struct Case {
    const char* query;
    const char* found;  // "" = none
  } cases[] = {{"13", "Photos"},    {"0013", "Photos"}, {"013", "Photos"}, {"backup", "Backup"},
               {"BACKUP", "Backup"}, {"14", ""},       {"Music", ""},     {"", ""}};
  // An ID matches with or without leading zeros, and a name matches ignoring case. "14" finds
  // nothing because task 0014 was not loaded, and an empty query matches nothing.
  for (const auto& c : cases) {
    TTask* t = g.FindTask(c.query);
    EXPECT_EQ(t ? t->Name : "", c.found) << c.query;
  }
  // The task with the given ID is skipped, so a task's own name is no duplicate, and names compare
  // ignoring case.
  EXPECT_FALSE(g.FindDuplicatedName("0012", "Backup"));  // its own name
  EXPECT_TRUE(g.FindDuplicatedName("0013", "backup"));
  EXPECT_TRUE(g.FindDuplicatedName("9999", "Photos"));

  // Reloading replaces the tasks instead of appending them, so the count stays 2.
  g.Load();  // a reload replaces the tasks
  EXPECT_EQ(g.Count(), 2);
}

// A large group is read by several threads: every task that loads is there once, in
// the folder's order, and those that do not load are still left out.
TEST_F(TaskGroupTest, ALargeGroupLoadsCompletelyInTheFoldersOrder) {
  // 300 named tasks with IDs 1000 to 1299, and ten tasks 1300 to 1309 with empty names that must
  // not load.
  for (int i = 1000; i < 1300; ++i) Task(std::to_string(i), "Task " + std::to_string(i));
  for (int i = 1300; i < 1310; ++i) WriteTask(std::to_string(i), "Name=\n");
  std::vector<std::string> folderOrder;
  platform::TDirReader reader;
  ASSERT_EQ(reader.Open(Config()->TaskGroupFolder()), 0);
  platform::TDirEntry entry;
  while (reader.Next(entry)) {
    const std::string name(entry.Name);
    // Entries of 9 characters are taken as task files with the ID in the first four, and IDs
    // starting with "13" are the empty-named tasks.
    if (name.size() == 9 && name.substr(0, 2) != "13") folderOrder.push_back(name.substr(0, 4));
  }
  TTaskGroup g;
  g.Load();
  std::vector<std::string> loaded;
  for (int i = 0; i < g.Count(); ++i) loaded.push_back(g.Items(i)->ID());
  // The loaded order must equal the raw directory order, not a sorted one.
  EXPECT_EQ(loaded, folderOrder);
  ASSERT_EQ(g.Count(), 300);
  EXPECT_EQ(g.FindTask("1299")->Name, "Task 1299");
}

TEST_F(TaskGroupTest, NewTasksGetFreeIdentifiersAndNames) {
  Task("0012", "New Task 1");
  Task("0013", "New Task 2");
  TTaskGroup g;
  g.Load();
  // Numbers 1 and 2 are taken, so the first free "New Task N" is 3.
  EXPECT_EQ(g.NewTaskName(), "New Task 3");
  TTask* fresh = g.NewTask();
  EXPECT_EQ(fresh->Name, "New Task 3");
  EXPECT_EQ(fresh->Owner(), &g);
  // New IDs are four digits from 1000 to 9998.
  EXPECT_EQ(fresh->ID().size(), 4u);
  EXPECT_GE(std::stoi(fresh->ID()), 1000);
  EXPECT_LE(std::stoi(fresh->ID()), 9998);
  EXPECT_EQ(g.Count(), 3);
  // NewTask adds the task to the group but writes nothing to disk.
  EXPECT_FALSE(PathExists(TaskFile(fresh->ID())));  // not saved

  TTask* first = g.FindTask("New Task 1");
  // Removing a task deletes its file and frees its name for reuse.
  g.RemoveTask(first);
  EXPECT_EQ(g.NewTaskName(), "New Task 1");
  EXPECT_FALSE(PathExists(TaskFile("0012")));
}

TEST_F(TaskGroupTest, RemoveTaskReturnsTheTaskNowAtThatPlace) {
  TTaskGroup g;
  TTask* a = g.NewTask();
  TTask* b = g.NewTask();
  TTask* c = g.NewTask();
  EXPECT_EQ(g.RemoveTask(b), c);     // the next one moves up
  EXPECT_EQ(g.RemoveTask(c), a);     // the last one removed: the new last one
  EXPECT_EQ(g.RemoveTask(a), nullptr);
  // A task outside the group is ignored and gives nullptr.
  TTask outsider;
  EXPECT_EQ(g.RemoveTask(&outsider), nullptr);
}

TEST_F(TaskGroupTest, RunQueueHandsOutTasksInOrder) {
  TTaskGroup g;
  // An empty group's queue gives nullptr.
  EXPECT_EQ(g.NextTask(), nullptr);
  TTask* a = g.NewTask();
  TTask* b = g.NewTask();
  TTask* c = g.NewTask();
  g.ClearQueue();
  g.PushAllTasksToQueue();
  EXPECT_EQ(g.NextTask(), a);
  EXPECT_EQ(g.NextTask(), b);
  EXPECT_EQ(g.NextTask(), c);
  EXPECT_EQ(g.NextTask(), nullptr);
  // An exhausted queue keeps returning nullptr.
  EXPECT_EQ(g.NextTask(), nullptr);

  g.ClearQueue();
  // PushTaskToQueue accepts a name or an ID, and it returns false when neither matches.
  EXPECT_TRUE(g.PushTaskToQueue(c->Name));
  EXPECT_FALSE(g.PushTaskToQueue("no such task"));
  EXPECT_TRUE(g.PushTaskToQueue(a->ID()));
  EXPECT_TRUE(g.PushTaskToQueue(b->Name));
  EXPECT_EQ(g.NextTask(), c);
  g.RemoveTask(a);  // a removed task never comes out of the queue
  EXPECT_EQ(g.NextTask(), b);
  EXPECT_EQ(g.NextTask(), nullptr);
}

TEST_F(TaskGroupTest, CloneCopiesTheDefinitionUnderANewIdentity) {
  TTaskGroup g;
  TTask* source = g.NewTask();
  source->Name = "Backup";
  source->TaskFolder.SourceFolder() = {FDir / "s"};
  source->TaskFolder.TargetFolder() = {FDir / "t"};
  source->Inclusion.SetValue({"*.doc"});
  source->JobsAfterRun.push_back(CreateAdditionalJob(jtRunProgram));
  source->JobsAfterRun.back()->ExeName = "/usr/bin/true";
  source->ScheduleItems[0]->ID = "{SCHEDULE}";
  source->ScheduleItems[0]->DailyEnabled = true;
  source->LastSync = "2013-03-02 14:05";
  source->LastErrorState = source->ErrorState = esFilesFailed;
  // The source is saved so its own record can be read back from disk below.
  ASSERT_TRUE(source->Save());
  TTask* taken = g.NewTask();
  // This takes the name "(copy 1)", so Clone must move on to copy 2.
  taken->Name = "Backup (copy 1)";

  // Clone adds the copy to the source's group under a new ID and a free name. It copies folders,
  // filters, after-run jobs and schedule items, resets the run history and error states, and saves
  // the copy.
  TTask* copy = source->Clone();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Name, "Backup (copy 2)");
  EXPECT_NE(copy->ID(), source->ID());
  EXPECT_EQ(copy->Owner(), &g);
  EXPECT_EQ(g.Count(), 3);
  EXPECT_EQ(copy->TaskFolder.SourceFolder(), source->TaskFolder.SourceFolder());
  EXPECT_EQ(copy->Inclusion.Value(), std::vector<std::string>{"*.doc"});
  ASSERT_EQ(copy->JobsAfterRun.size(), 1u);
  EXPECT_EQ(copy->JobsAfterRun[0]->ExeName, "/usr/bin/true");
  ASSERT_EQ(copy->ScheduleItems.size(), 1u);
  EXPECT_TRUE(copy->ScheduleItems[0]->DailyEnabled);
  // Cloned schedule items are attached to the copy, not to the source.
  EXPECT_EQ(copy->ScheduleItems[0]->AttachedTask, copy);
  EXPECT_EQ(copy->LastSync, "(Not run yet)");
  EXPECT_EQ(copy->ErrorState, esNone);
  EXPECT_EQ(copy->LastErrorState, esNone);
  // The source keeps its identity and its own record.
  EXPECT_EQ(source->Name, "Backup");
  TTask reread;
  reread.SetID(source->ID());
  ASSERT_TRUE(reread.Load());
  EXPECT_EQ(reread.Name, "Backup");
  EXPECT_EQ(reread.LastErrorState, esFilesFailed);
  TTask copyOnDisk;
  copyOnDisk.SetID(copy->ID());
  ASSERT_TRUE(copyOnDisk.Load());
  EXPECT_EQ(copyOnDisk.Name, "Backup (copy 2)");
  EXPECT_EQ(copyOnDisk.LastSync, "(Not run yet)");

  TTask loose;  // not in a group: nothing to clone into
  loose.Name = "Loose";
  // A task without an owner group cannot be cloned and gives nullptr.
  EXPECT_EQ(loose.Clone(), nullptr);
}

TEST_F(TaskGroupTest, ScheduleEventFlagsOfTheGroup) {
  TTaskGroup g;
  g.NewTask();
  TTask* b = g.NewTask();
  EXPECT_FALSE(g.ScheduleEnabledLogoff());
  EXPECT_FALSE(g.ScheduleEnabledShutdown());
  b->ScheduleOnShutdown = true;
  // The group flag turns true as soon as any one task sets it.
  EXPECT_TRUE(g.ScheduleEnabledShutdown());
  EXPECT_FALSE(g.ScheduleEnabledLogoff());
}

TEST(RecentTaskGroup, KeepsAtMost34WithoutMovingKnownEntries) {
  TRecentTaskGroup r;
  // 40 paths are added but only the last 34 stay, so the oldest one kept is /groups/6.
  for (int i = 0; i < 40; ++i) r.AddTaskGroup("/groups/" + std::to_string(i));
  ASSERT_EQ(r.Items.size(), 34u);
  EXPECT_EQ(r.Items.front(), "/groups/6");
  // A known path is neither added again nor moved, and it keeps its stored spelling.
  r.AddTaskGroup("/GROUPS/20");  // known (case ignored): stays where it is
  EXPECT_EQ(r.Items.size(), 34u);
  // /groups/20 stays at index 14, which is 20 minus 6.
  EXPECT_EQ(r.Items[14], "/groups/20");
  EXPECT_EQ(r.Items.back(), "/groups/39");
  r.ActivateTaskGroup("/groups/7");
  EXPECT_EQ(r.ActiveTaskGroup(), "/groups/7");
}

TEST_F(TaskGroupTest, StopAllAsksOnlyRunningTasksToStop) {
  TTaskGroup g;
  TTask* running = g.NewTask();
  TTask* idle = g.NewTask();
  EXPECT_FALSE(g.TaskIsRunning());
  platform::TRunLock lock;
  // Holding the task's run lock makes both IsTaskRunning and the group report it as running.
  ASSERT_TRUE(lock.Acquire(TaskRunLockFile(running->ID())));
  EXPECT_TRUE(IsTaskRunning(running->ID()));
  EXPECT_TRUE(g.TaskIsRunning());
  // StopAll writes a stop file only for the task whose lock is held.
  g.StopAll();
  EXPECT_TRUE(PathExists(Config()->ConfigFolder() + running->ID() + "_STOP"));
  EXPECT_FALSE(PathExists(Config()->ConfigFolder() + idle->ID() + "_STOP"));
}
