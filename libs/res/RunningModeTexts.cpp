#include "libs/res/RunningModeTexts.h"

#include "libs/config/Config.h"
#include "libs/res/Res.h"

std::array<std::string, 3> RunningModeTexts = {"Manually", "Scheduled", "Command Line"};

namespace {

// Registered while this unit is initialised: every program that reads the texts links it.
[[maybe_unused]] const bool gFollowsConfigLoad = [] {
  TConfig::AddLoadListener(
      [] { RunningModeTexts = {ResString("LogRM"), ResString("LogRS"), ResString("LogRC")}; });
  return true;
}();

}  // namespace
