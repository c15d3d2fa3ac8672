// Variable expansion with the lists of the configuration: TConfig's predefined variables
// (a fresh snapshot per call) and its user variables; the steps are ExpandVariables' in
// libs/utils/Variables.h. Any thread may call it once the configuration is loaded.
#pragma once

#include <string>
#include <string_view>

#include "libs/utils/Variables.h"

std::string ExpandVariables(std::string_view text);
