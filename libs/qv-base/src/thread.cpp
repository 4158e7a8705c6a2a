#include "qv/base/thread.hpp"

#include <cstdio>
#include <exception>
#include <mutex>

namespace qv {
namespace {

std::mutex& reporter_mutex() {
  static std::mutex m;
  return m;
}

CrashReporter& reporter() {
  static CrashReporter r;
  return r;
}

}  // namespace

void set_crash_reporter(CrashReporter r) {
  std::lock_guard lock(reporter_mutex());
  reporter() = std::move(r);
}

void report_crash(const std::string& thread_name, const std::string& what) {
  CrashReporter r;
  {
    std::lock_guard lock(reporter_mutex());
    r = reporter();
  }
  if (r) {
    r(thread_name, what);
  } else {
    std::fprintf(stderr, "thread '%s' failed: %s\n", thread_name.c_str(), what.c_str());
  }
}

std::string current_exception_text() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

void guard_thread_body(const std::string& name, const std::function<void()>& body) {
  try {
    body();
  } catch (...) {
    report_crash(name, current_exception_text());
  }
}

void start_thread(std::string name, std::function<void()> body) {
  std::thread([name = std::move(name), body = std::move(body)] { guard_thread_body(name, body); })
      .detach();
}

std::jthread start_scoped_thread(std::string name, std::function<void()> body) {
  return std::jthread(
      [name = std::move(name), body = std::move(body)] { guard_thread_body(name, body); });
}

}  // namespace qv
