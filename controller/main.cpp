/*
 * Passes the arguments after the program name to ControllerMain, whose result is the exit code.
 */
#include <string>
#include <vector>

#include "controller/ControllerMain.h"

int main(int argc, char** argv) {
  return ControllerMain(std::vector<std::string>(argv + 1, argv + argc));
}
