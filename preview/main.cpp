/*
 * Passes every argument, program name included, to BrindleMain and returns its exit code.
 */
#include "preview/BrindleMain.h"

int main(int argc, char** argv) {
  return BrindleMain(std::vector<std::string>(argv, argv + argc));
}
