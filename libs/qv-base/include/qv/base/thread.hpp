// The one way this program starts a thread.
//
// Every thread body runs inside guard_thread_body(): an exception that
// escapes the body is handed to the crash reporter (the start-up runner
// installs one that writes the crash log) instead of ending the process
// through std::terminate. Thread-safe.
#pragma once
#include <functional>
#include <string>
#include <thread>

namespace qv {

// Receives "<what>" texts of exceptions that escaped a thread body, with the
// thread's name. The default writes to standard error.
using CrashReporter = std::function<void(const std::string& thread_name, const std::string& what)>;

// Installs the process-wide crash reporter. Call once at start-up.
void set_crash_reporter(CrashReporter reporter);

// Hands a crash to the installed reporter.
void report_crash(const std::string& thread_name, const std::string& what);

// The text of the exception being handled: what() of a std::exception,
// "unknown exception" for anything else. Call only inside a catch block.
std::string current_exception_text();

// Runs `body` and reports anything it throws; never throws itself.
void guard_thread_body(const std::string& name, const std::function<void()>& body);

// Starts a detached thread that runs `body` guarded. Workers of this program
// are detached by design: they end by themselves or with the process.
void start_thread(std::string name, std::function<void()> body);

// A scoped (joined on destruction) thread that runs `body` guarded.
std::jthread start_scoped_thread(std::string name, std::function<void()> body);

}  // namespace qv
