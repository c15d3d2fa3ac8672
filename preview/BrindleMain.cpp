#include "preview/BrindleMain.h"

#include <cstdio>

int BrindleMain(const std::vector<std::string>& args) {
  std::printf("brindle: %zu argument(s)\n", args.size());
  return 0;
}
