/*
 * Reads the text of the exception being handled by throwing it again and catching it by type.
 */
#include "libs/base/ExceptionText.h"

#include <exception>

std::string CurrentExceptionText() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}
