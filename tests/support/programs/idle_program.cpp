// A program that starts, takes no notice of its arguments and does nothing
// for a minute: the stand-in for a browser that never opens its DevTools
// port, on every system.
#include <chrono>
#include <thread>

int main() {
  std::this_thread::sleep_for(std::chrono::seconds(60));
  return 0;
}
