/*
 * Holds a group's tasks in folder order, plus a separate queue of pointers into them that NextTask
 * walks from a position ClearQueue resets to -1. Load lists the "*.task" files, reads them (in
 * parallel for large groups) and keeps the ones that load. NewTask draws a free four-digit
 * identifier and the first free default name. RemoveTask brings the queue in line with the items
 * before freeing the task, and GetTaskGroup builds one loaded group per process on its first call.
 */
#include "libs/task/TaskGroup.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "libs/base/StrUtils.h"
#include "libs/config/Config.h"
#include "libs/res/Res.h"
#include "libs/task/Task.h"
#include "libs/task/TaskRunState.h"
#include "platform/DirReader.h"

namespace {

// A thread reads at least this many tasks; below it one thread is quicker than starting more.
constexpr size_t kTasksPerLoadThread = 64;
constexpr size_t kMaxLoadThreads = 8;

}  // namespace

TTaskGroup::TTaskGroup() = default;
TTaskGroup::~TTaskGroup() = default;

void TTaskGroup::Load() {
  ClearQueue();
  FItems.clear();
  const std::string folder = TConfig::GetInstance()->TaskGroupFolder();
  platform::TDirReader reader;
  // If the folder cannot be opened, the group stays empty, since the items and the queue were
  // already cleared.
  if (reader.Open(folder) != 0) return;
  std::vector<std::string> ids;
  platform::TDirEntry entry;
  while (reader.Next(entry)) {
    if (entry.Kind != platform::TDirEntryKind::File || !EndsText(".task", entry.Name)) continue;
    // Drops the five characters of ".task": "0042.task" gives the identifier "0042".
    ids.emplace_back(entry.Name.substr(0, entry.Name.size() - 5));
  }
  reader.Close();

  // Each task is read from its own files, so a large group is read by several threads
  // (the reads and the parsing are most of the time); the tasks keep the folder's order.
  // The first task is read here alone: whatever a first load does once for the whole
  // configuration (folders made, the legacy schedule file converted) is done before
  // any other thread loads.
  std::vector<std::unique_ptr<TTask>> loaded(ids.size());
  auto load = [this, &ids, &loaded](size_t i) {
    auto task = std::make_unique<TTask>(this);
    task->SetID(ids[i]);
    if (task->Load()) loaded[i] = std::move(task);
  };
  if (!ids.empty()) load(0);
  // hardware_concurrency may report 0, hence the floor of 1. With 200 tasks on 8 cores: min(8, 8,
  // 200/64 = 3) = 3 threads; fewer than 128 tasks gives 0 or 1, which takes the single-thread loop
  // below.
  const size_t threads = std::min<size_t>({kMaxLoadThreads, std::max(1u, std::thread::hardware_concurrency()),
                                           ids.size() / kTasksPerLoadThread});
  if (threads > 1) {
    // Starts at 1 because task 0 was loaded above. Each post-increment hands out an index once,
    // and each index writes only its own slot of the presized vector, so no lock is taken.
    std::atomic<size_t> next{1};
    std::vector<std::thread> workers;
    for (size_t t = 0; t < threads; ++t)
      workers.emplace_back([&] {
        for (size_t i = next++; i < ids.size(); i = next++) load(i);
      });
    for (auto& worker : workers) worker.join();
  } else {
    for (size_t i = 1; i < ids.size(); ++i) load(i);
  }
  // Tasks that failed to load left null slots, which are skipped here so the rest keep their
  // folder order.
  for (auto& task : loaded)
    if (task) FItems.push_back(std::move(task));
}

TTask* TTaskGroup::NewTask() {
  auto task = std::make_unique<TTask>(this);
  std::mt19937 random(static_cast<uint32_t>(
      std::chrono::steady_clock::now().time_since_epoch().count() ^
      std::chrono::system_clock::now().time_since_epoch().count()));
  std::uniform_int_distribution<int> draw(1000, 9998);
  std::string id;
  // Redrawn until FindTask matches nothing. Since FindTask also compares names and numbers, an
  // identifier is refused when a task is named like it.
  do {
    id = Format("%.4d", draw(random));
  } while (FindTask(id));
  task->SetID(id);
  task->Name = NewTaskName();
  FItems.push_back(std::move(task));
  return FItems.back().get();
}

std::string TTaskGroup::NewTaskName() {
  const std::string base = ResString("NewTask");
  for (int n = 1;; ++n) {
    std::string candidate = base + " " + std::to_string(n);
    if (!FindTask(candidate)) return candidate;
  }
}

TTask* TTaskGroup::RemoveTask(TTask* task) {
  auto it = std::find_if(FItems.begin(), FItems.end(),
                         [task](const std::unique_ptr<TTask>& t) { return t.get() == task; });
  if (it == FItems.end()) return nullptr;
  task->Remove();
  // A queue that still held the task would hand out a freed object: drop its entries,
  // keeping the position on the task that was to come next.
  for (int i = static_cast<int>(FQueue.size()) - 1; i >= 0; --i) {
    if (FQueue[i] != task) continue;
    FQueue.erase(FQueue.begin() + i);
    if (i <= FTaskIndex) --FTaskIndex;
  }
  const size_t index = static_cast<size_t>(it - FItems.begin());
  FItems.erase(it);
  if (FItems.empty()) return nullptr;
  // The same index now holds the task that followed the removed one; past the end it is the new
  // last task.
  return FItems[std::min(index, FItems.size() - 1)].get();
}

TTask* TTaskGroup::FindTask(const std::string& nameOrID) const {
  int64_t number = 0;
  const bool numeric = !nameOrID.empty() && TryStrToInt64(nameOrID, number, false);
  for (const auto& task : FItems) {
    if (SameText(task->Name, nameOrID) || SameText(task->ID(), nameOrID)) return task.get();
    int64_t own = 0;
    if (numeric && TryStrToInt64(task->ID(), own, false) && own == number) return task.get();
  }
  return nullptr;
}

bool TTaskGroup::FindDuplicatedName(const std::string& selfID, const std::string& name) const {
  for (const auto& task : FItems)
    if (!SameText(task->ID(), selfID) && SameText(task->Name, name)) return true;
  return false;
}

bool TTaskGroup::PushTaskToQueue(const std::string& taskName) {
  TTask* task = FindTask(taskName);
  if (!task) return false;
  FQueue.push_back(task);
  return true;
}

void TTaskGroup::PushAllTasksToQueue() {
  FQueue.clear();
  for (const auto& task : FItems) FQueue.push_back(task.get());
}

TTask* TTaskGroup::NextTask() {
  ++FTaskIndex;
  return FTaskIndex >= 0 && static_cast<size_t>(FTaskIndex) < FQueue.size() ? FQueue[FTaskIndex]
                                                                          : nullptr;
}

void TTaskGroup::ClearQueue() {
  FQueue.clear();
  // -1 makes the first NextTask return queue entry 0.
  FTaskIndex = -1;
}

bool TTaskGroup::ScheduleEnabledLogoff() const {
  return std::any_of(FItems.begin(), FItems.end(),
                     [](const std::unique_ptr<TTask>& t) { return t->ScheduleOnLogoff; });
}

bool TTaskGroup::ScheduleEnabledShutdown() const {
  return std::any_of(FItems.begin(), FItems.end(),
                     [](const std::unique_ptr<TTask>& t) { return t->ScheduleOnShutdown; });
}

bool TTaskGroup::TaskIsRunning() const {
  return std::any_of(FItems.begin(), FItems.end(),
                     [](const std::unique_ptr<TTask>& t) { return IsTaskRunning(t->ID()); });
}

void TTaskGroup::StopAll() {
  for (const auto& task : FItems)
    if (IsTaskRunning(task->ID())) RequestTaskStop(task->ID());
}

TTaskGroup* GetTaskGroup() {
  static std::unique_ptr<TTaskGroup> group;
  // Load runs inside the first call, so the group is filled before the first caller gets it.
  if (!group) {
    group = std::make_unique<TTaskGroup>();
    group->Load();
  }
  return group.get();
}

void TRecentTaskGroup::AddTaskGroup(const std::string& group) {
  const bool listed = std::any_of(Items.begin(), Items.end(),
                                  [&](const std::string& g) { return SameText(g, group); });
  if (!listed) Items.push_back(group);
  while (Items.size() > MaxCount) Items.erase(Items.begin());
}
