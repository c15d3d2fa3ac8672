/*
 * Expands text using the loaded configuration's predefined and user variable lists.
 */
#include "libs/config/ConfigVariables.h"

#include "libs/config/Config.h"

std::string ExpandVariables(std::string_view text) {
  TConfig* config = TConfig::GetInstance();
  return ExpandVariables(text, config->PredefinedVariables(), config->UserVariables);
}
