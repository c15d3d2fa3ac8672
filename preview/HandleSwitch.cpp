/*
 * Reads a handle switch as a 64-bit number and folds negative text onto the same 32-bit handle, so
 * "-1" becomes 4294967295.
 */
#include "preview/HandleSwitch.h"

#include <cstdint>

#include "libs/base/StrUtils.h"

platform::TEndpointHandle HandleSwitch(const TParamParser& parser, std::string_view name) {
  int64_t value = 0;
  if (!TryStrToInt64(Trim(parser.GetString(name)), value, false)) return 0;
  if (value < INT32_MIN || value > int64_t(UINT32_MAX)) return 0;
  return platform::TEndpointHandle(uint32_t(value));
}
