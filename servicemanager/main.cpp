// dunmoor: the service manager window (placeholder until the window is built).
#include <cstdio>

int main() {
  std::puts("dunmoor: the service manager is not built yet");
  return 0;
}
