// corvale: the schedule service daemon (placeholder until the service host is built).
#include <cstdio>

int main() {
  std::puts("corvale: the schedule service is not built yet");
  return 0;
}
