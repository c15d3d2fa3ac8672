// Window handles on the command line ("apphandle", "PanelHandle"). Handles are 32-bit
// unsigned: a value above 2^31 must survive, and a controller that writes a handle as a
// signed number (a negative text) names the same handle.
#pragma once

#include <string_view>

#include "libs/config/ParamParser.h"
#include "platform/MessageEndpoint.h"

// The handle named by switch `name`; 0 when absent or not a number in the 32-bit range.
platform::TEndpointHandle HandleSwitch(const TParamParser& parser, std::string_view name);
