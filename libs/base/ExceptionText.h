// The text of the exception being handled, for the places that must stop every exception
// and still record what it said. Call only inside a catch block.
#pragma once

#include <string>

// what() of a std::exception, else "unknown exception".
std::string CurrentExceptionText();
