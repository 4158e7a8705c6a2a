// The parts of crash.hpp that no system is in (see crash_common.hpp for
// what the fatal handler may use of them).
#include "crash_common.hpp"

#include <ctime>

#include <fmt/format.h>

namespace qv::platform {

void CrashLine::add(const char* piece) {
  while (*piece != '\0' && size + 1 < sizeof text) text[size++] = *piece++;
  text[size] = '\0';
}

void CrashLine::add_number(unsigned long long value, unsigned base) {
  char digits[24];
  int n = 0;
  do {
    const unsigned d = static_cast<unsigned>(value % base);
    digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
    value /= base;
  } while (value != 0 && n < 23);
  char ordered[24];
  for (int i = 0; i < n; ++i) ordered[i] = digits[n - 1 - i];
  ordered[n] = '\0';
  add(ordered);
}

CrashLine crash_head(const char* what) {
  CrashLine head;
  head.add("[");
  // time() is async-signal-safe on Linux (vDSO).
  const std::time_t now = std::time(nullptr);
  head.add_number(now > 0 ? static_cast<unsigned long long>(now) : 0, 10);
  head.add("] ");
  head.add(what);
  return head;
}

std::string stack_text(std::size_t count, const std::function<std::string(std::size_t)>& frame) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += fmt::format("  #{} {}\n", i, frame(i));
  if (!text.empty()) text.pop_back();
  return text;
}

}  // namespace qv::platform
