#include "service/Scheduler.h"

#include <gtest/gtest.h>

TEST(SchedulerTest, AutoShutdownPowersOffOnlyWhenNothingElseRunsOrWaits) {
  struct {
    bool AutoShutdown, Stopping;
    int OthersActive, Waiting;
    bool Foreign, PowerOff;
  } cases[] = {
      {true, false, 0, 0, false, true},    // the last run of the machine's work
      {false, false, 0, 0, false, false},  // the item did not ask
      {true, true, 0, 0, false, false},    // the service is stopping (the system may be too)
      {true, false, 1, 0, false, false},   // another run of the service is active
      {true, false, 0, 2, false, false},   // runs wait for their turn
      {true, false, 0, 0, true, false},    // a task runs in another process
  };
  for (const auto& c : cases)
    EXPECT_EQ(ShouldPowerOffAfterRun(c.AutoShutdown, c.Stopping, c.OthersActive, c.Waiting, c.Foreign), c.PowerOff)
        << c.AutoShutdown << c.Stopping << c.OthersActive << c.Waiting << c.Foreign;
}
