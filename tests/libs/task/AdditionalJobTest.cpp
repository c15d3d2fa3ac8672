#include "libs/task/AdditionalJob.h"

#include <gtest/gtest.h>

#include "libs/res/Res.h"
#include "libs/res/ResFormat.h"

TEST(AdditionalJob, FactoryMakesTheClassOfEachStoredType) {
  struct Case {
    int type;
    bool made;
  } cases[] = {{0, true}, {1, true}, {2, true}, {3, false}, {9, false}, {-1, false}};
  for (const auto& c : cases) {
    auto job = CreateAdditionalJob(c.type);
    ASSERT_EQ(job != nullptr, c.made) << c.type;
    if (!job) continue;
    EXPECT_EQ(job->JobType(), c.type);
    EXPECT_TRUE(job->Enabled);
    EXPECT_EQ(job->Timeout, 30);
  }
}

TEST(AdditionalJob, CloneCopiesEverySettingButTheActualParameters) {
  for (int type = 0; type <= 2; ++type) {
    auto job = CreateAdditionalJob(type);
    job->ExeName = "/usr/bin/backup-hook";
    job->Param = "--from %SOURCE%";
    job->ActualParam = "--from /a";
    job->WorkingDir = "/tmp";
    job->Timeout = 5;
    job->TimeoutAction = taKill;
    job->Wait = job->Hide = true;
    job->CustomDesc = "Hook";
    job->Enabled = false;
    job->Stopped = true;
    auto copy = job->Clone();
    EXPECT_EQ(copy->JobType(), type);
    EXPECT_EQ(copy->ExeName, job->ExeName);
    EXPECT_EQ(copy->Param, job->Param);
    EXPECT_EQ(copy->ActualParam, "");
    EXPECT_EQ(copy->WorkingDir, "/tmp");
    EXPECT_EQ(copy->Timeout, 5);
    EXPECT_EQ(copy->TimeoutAction, taKill);
    EXPECT_TRUE(copy->Wait && copy->Hide && copy->Stopped);
    EXPECT_FALSE(copy->Enabled);
    EXPECT_EQ(copy->Desc(), "Hook");  // a custom description wins
  }
}

TEST(AdditionalJob, GeneratedDescriptions) {
  struct Case {
    int type;
    const char* exe;
    const char* param;
    bool hide, wait;
    TTimeoutAction action;
    std::string desc;
  } cases[] = {
      {jtRunProgram, "/usr/bin/rsync", "", false, false, taIgnore, ResFormat("RunProgram", {"rsync"})},
      {jtRunProgram, "/opt/x/run.sh", "-a %SOURCE%", true, true, taKill,
       ResFormat("RunProgram", {"run.sh"}) + ResFormat("Param", {"-a %SOURCE%"}) +
           ResString("RunHide") + ResFormat("TimeoutSec", {30}) + ResString("TimeoutKill")},
      {jtCloseApp, "gimp;darktable", "", false, true, taIgnore,
       ResString("CloseApp") + " \"gimp;darktable\"" + ResFormat("TimeoutSec", {30})},
      {jtRunTask, "Backup;0042", "", false, false, taIgnore, ResFormat("RunTasks", {"Backup;0042"})},
  };
  EXPECT_NE(cases[0].desc.find("rsync"), std::string::npos);  // the argument is filled in
  for (const auto& c : cases) {
    auto job = CreateAdditionalJob(c.type);
    job->ExeName = c.exe;
    job->Param = c.param;
    job->Hide = c.hide;
    job->Wait = c.wait;
    job->TimeoutAction = c.action;
    EXPECT_EQ(job->Desc(), c.desc) << c.exe;
    EXPECT_EQ(job->Desc().find('%' + std::string(c.type == jtRunTask ? "s" : "d")), std::string::npos);
  }
}
