// The real program started from a gui test, as a person's desktop starts
// it: its own environment, its standard error in a file, ended by its
// process id when the test leaves it running. POSIX starts it with
// posix_spawn, Windows with CreateProcessW (the command line quoted by the
// rules CommandLineToArgvW reads it back with; only its two standard
// handles inherited).
#pragma once
#ifdef _WIN32
#include <windows.h>

#include "qv/base/path_text.hpp"
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <cwchar>
#include <cwctype>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
extern char** environ;
#endif

namespace qv::muster::testing {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

inline std::vector<char*> c_strings(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

inline int own_pid() {
#ifdef _WIN32
  return int(GetCurrentProcessId());
#else
  return int(::getpid());
#endif
}

// The program's file name in a module folder.
inline std::string program_file_name() {
#ifdef _WIN32
  return "qv-muster.exe";
#else
  return "qv-muster";
#endif
}

// The variables that give a program started under `root` its own lock and
// temporary folder (root/run), so that no other run shares them: the lock
// is a file in that folder on POSIX, a mutex named after it on Windows.
inline std::map<std::string, std::optional<std::string>> own_folders(const fs::path& root) {
  const std::string run = (root / "run").string();
#ifdef _WIN32
  return {{"QV_TEST_LOCK_DIR", run}, {"TMP", run}, {"TEMP", run}};
#else
  return {{"QV_TEST_LOCK_DIR", run}, {"TMPDIR", run}};
#endif
}

#ifdef _WIN32
// One argument as CommandLineToArgvW reads it back: quoted when it holds a
// space, tab or quote (or is empty), backslashes doubled only before a quote.
inline std::wstring quoted_argument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

// Environment names are case-blind on Windows.
struct CaseBlindLess {
  bool operator()(const std::wstring& a, const std::wstring& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](wchar_t x, wchar_t y) { return std::towupper(x) < std::towupper(y); });
  }
};
#endif

// The program, started with a changed environment, its standard error in a
// file (and its standard output in `stdout_file`, else dropped), in the
// working folder `working_dir` (else the test's own). Ended by its process
// id if the test leaves it running.
class Program {
 public:
  Program(const fs::path& exe, std::vector<std::string> args, const std::map<std::string, std::optional<std::string>>& env,
          const fs::path& stderr_file, const fs::path& stdout_file = {}, const fs::path& working_dir = {}) {
#ifdef _WIN32
    std::map<std::wstring, std::wstring, CaseBlindLess> vars;
    if (wchar_t* block = GetEnvironmentStringsW()) {
      for (const wchar_t* e = block; *e != L'\0'; e += std::wcslen(e) + 1) {
        const std::wstring entry = e;
        const auto eq = entry.find(L'=', 1);  // "=C:=C:\..." entries start with '='
        if (eq != std::wstring::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
      }
      FreeEnvironmentStringsW(block);
    }
    for (const auto& [name, value] : env) {
      if (value) vars[qv::wide_from_utf8(name)] = qv::wide_from_utf8(*value);
      else vars.erase(qv::wide_from_utf8(name));
    }
    std::wstring block;
    for (const auto& [name, value] : vars) block += name + L"=" + value + L'\0';
    block += L'\0';
    std::wstring command = quoted_argument(exe.wstring());
    for (const auto& a : args) command += L" " + quoted_argument(qv::wide_from_utf8(a));

    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE err = CreateFileW(stderr_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE out = CreateFileW(stdout_file.empty() ? L"NUL" : stdout_file.c_str(), GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                             stdout_file.empty() ? OPEN_EXISTING : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE handles[] = {in, out, err};
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<unsigned char> attributes(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = in;
    startup.StartupInfo.hStdOutput = out;
    startup.StartupInfo.hStdError = err;
    if (InitializeProcThreadAttributeList(list, 1, 0, &size) &&
        UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles, sizeof(handles), nullptr,
                                  nullptr)) {
      startup.lpAttributeList = list;
    }
    PROCESS_INFORMATION info{};
    if (CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE,
                       CREATE_UNICODE_ENVIRONMENT | (startup.lpAttributeList ? EXTENDED_STARTUPINFO_PRESENT : 0),
                       block.data(), working_dir.empty() ? nullptr : working_dir.c_str(), &startup.StartupInfo,
                       &info)) {
      process_ = info.hProcess;
      CloseHandle(info.hThread);
      pid_ = int(info.dwProcessId);
    }
    if (startup.lpAttributeList) DeleteProcThreadAttributeList(list);
    for (HANDLE h : handles) {
      if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
#else
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const auto eq = entry.find('=');
      if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [name, value] : env) {
      if (value) vars[name] = *value;
      else vars.erase(name);
    }
    std::vector<std::string> env_texts;
    for (const auto& [name, value] : vars) env_texts.push_back(name + "=" + value);
    std::vector<std::string> argv{exe.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (stdout_file.empty()) {
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    } else {
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    if (!working_dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());
    auto c_args = c_strings(argv);
    auto c_env = c_strings(env_texts);
    pid_t pid = -1;
    if (posix_spawn(&pid, c_args[0], &actions, nullptr, c_args.data(), c_env.data()) == 0) pid_ = int(pid);
    posix_spawn_file_actions_destroy(&actions);
#endif
  }
  ~Program() {
#ifdef _WIN32
    if (process_ != nullptr) {
      if (!exit_code_) {
        TerminateProcess(process_, 137);
        WaitForSingleObject(process_, 10000);
      }
      CloseHandle(process_);
    }
#else
    if (pid_ > 0 && !exit_code_) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
#endif
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  int pid() const { return pid_; }

  // The exit code once the program has ended within `limit`.
  std::optional<int> wait_exit(Clock::duration limit) {
    const auto until = Clock::now() + limit;
    while (!exit_code_ && pid_ > 0) {
#ifdef _WIN32
      const auto left = std::max(Clock::duration::zero(), until - Clock::now());
      if (WaitForSingleObject(process_, DWORD(std::chrono::duration_cast<std::chrono::milliseconds>(left).count())) ==
          WAIT_OBJECT_0) {
        DWORD code = 0;
        GetExitCodeProcess(process_, &code);
        exit_code_ = int(code);
      }
      break;
#else
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      } else if (Clock::now() < until) {
        std::this_thread::sleep_for(20ms);
      } else {
        break;
      }
#endif
    }
    return exit_code_;
  }

 private:
  int pid_ = -1;
#ifdef _WIN32
  HANDLE process_ = nullptr;
#endif
  std::optional<int> exit_code_;
};

}  // namespace qv::muster::testing
