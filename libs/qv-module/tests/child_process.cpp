#include "child_process.hpp"

#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

#include "qv/base/path_text.hpp"

namespace qv::module::testing {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

#if defined(_WIN32)

namespace {

std::wstring wide(const std::string& text) {
  const std::u16string units = utf16_from_utf8(text);
  return std::wstring(units.begin(), units.end());
}

// One argument as CommandLineToArgvW reads it back.
std::wstring quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  for (std::size_t i = 0;; ++i) {
    std::size_t backslashes = 0;
    while (i < arg.size() && arg[i] == L'\\') ++i, ++backslashes;
    if (i == arg.size()) {
      out.append(backslashes * 2, L'\\');
      break;
    }
    if (arg[i] == L'"') {
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    out += arg[i];
  }
  return out + L"\"";
}

HANDLE inheritable_file(const fs::path& path, bool write) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return ::CreateFileW(path.c_str(), write ? FILE_APPEND_DATA : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit, write ? OPEN_ALWAYS : OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The handle the child gets for `stream`; `opened` collects those to close.
HANDLE handle_for(const Stream& stream, std::vector<HANDLE>& opened) {
  HANDLE h = INVALID_HANDLE_VALUE;
  switch (stream.kind) {
    case Stream::Kind::Null:
      h = inheritable_file(L"NUL", true);
      break;
    case Stream::Kind::File:
      h = inheritable_file(stream.file, true);
      break;
    case Stream::Kind::Native:
      ::SetHandleInformation(stream.native, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
      return stream.native;
  }
  if (h != INVALID_HANDLE_VALUE) opened.push_back(h);
  return h;
}

}  // namespace

Pipe::Pipe() {
  ok_ = ::CreatePipe(&read_, &write_, nullptr, 4096) != FALSE;
  read_open_ = write_open_ = ok_;
}

Pipe::~Pipe() {
  close_read();
  close_write();
}

void Pipe::close_read() {
  if (read_open_) ::CloseHandle(read_);
  read_open_ = false;
}

void Pipe::close_write() {
  if (write_open_) ::CloseHandle(write_);
  write_open_ = false;
}

void Pipe::fill() {
  DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
  ::SetNamedPipeHandleState(write_, &mode, nullptr, nullptr);
  const std::string chunk(512, 'x');
  for (int i = 0; i < 100000; ++i) {
    DWORD written = 0;
    if (!::WriteFile(write_, chunk.data(), DWORD(chunk.size()), &written, nullptr) || written == 0) break;
  }
  mode = PIPE_READMODE_BYTE | PIPE_WAIT;
  ::SetNamedPipeHandleState(write_, &mode, nullptr, nullptr);
}

std::optional<Child> Child::start(const fs::path& program, const std::vector<std::string>& args, const Stream& out,
                                  const Stream& err) {
  std::wstring line = L"\"" + program.native() + L"\"";
  for (const auto& a : args) line += L" " + quoted(wide(a));
  std::vector<HANDLE> opened;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inheritable_file(L"NUL", false);
  if (startup.hStdInput != INVALID_HANDLE_VALUE) opened.push_back(startup.hStdInput);
  startup.hStdOutput = handle_for(out, opened);
  startup.hStdError = out.kind == Stream::Kind::File && err.kind == Stream::Kind::File && out.file == err.file
                          ? startup.hStdOutput
                          : handle_for(err, opened);
  PROCESS_INFORMATION info{};
  const BOOL started = ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                        nullptr, &startup, &info);
  for (HANDLE h : opened) ::CloseHandle(h);
  if (!started) return std::nullopt;
  ::CloseHandle(info.hThread);
  Child child;
  child.process_ = info.hProcess;
  return child;
}

Child::Child(Child&& other) noexcept : process_(other.process_), ended_(other.ended_) { other.process_ = nullptr; }

Child::~Child() {
  if (process_ != nullptr) {
    if (!ended_) kill();
    ::CloseHandle(process_);
  }
}

std::optional<std::int64_t> Child::wait(std::chrono::milliseconds limit) {
  if (::WaitForSingleObject(process_, DWORD(limit.count())) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  ::GetExitCodeProcess(process_, &code);
  ended_ = true;
  return std::int64_t(code);
}

void Child::kill() {
  ::TerminateProcess(process_, 1);
  wait(20s);
}

#else

Pipe::Pipe() {
  int fds[2];
  ok_ = ::pipe2(fds, O_CLOEXEC) == 0;
  if (ok_) read_ = fds[0], write_ = fds[1];
  read_open_ = write_open_ = ok_;
}

Pipe::~Pipe() {
  close_read();
  close_write();
}

void Pipe::close_read() {
  if (read_open_) ::close(read_);
  read_open_ = false;
}

void Pipe::close_write() {
  if (write_open_) ::close(write_);
  write_open_ = false;
}

void Pipe::fill() {
  ::fcntl(write_, F_SETFL, O_NONBLOCK);
  const std::string chunk(4096, 'x');
  while (::write(write_, chunk.data(), chunk.size()) > 0) {
  }
  ::fcntl(write_, F_SETFL, 0);
}

std::optional<Child> Child::start(const fs::path& program, const std::vector<std::string>& args, const Stream& out,
                                  const Stream& err) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  const auto route = [&actions](const Stream& stream, int target) {
    switch (stream.kind) {
      case Stream::Kind::Null:
        posix_spawn_file_actions_addopen(&actions, target, "/dev/null", O_WRONLY, 0);
        break;
      case Stream::Kind::File:
        posix_spawn_file_actions_addopen(&actions, target, stream.file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        break;
      case Stream::Kind::Native:
        posix_spawn_file_actions_adddup2(&actions, stream.native, target);
        break;
    }
  };
  route(out, STDOUT_FILENO);
  if (out.kind == Stream::Kind::File && err.kind == Stream::Kind::File && out.file == err.file) {
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  } else {
    route(err, STDERR_FILENO);
  }
  std::vector<std::string> argv{program.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> c_args;
  for (auto& a : argv) c_args.push_back(a.data());
  c_args.push_back(nullptr);
  pid_t pid = -1;
  const int failed = ::posix_spawn(&pid, c_args[0], &actions, nullptr, c_args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return std::nullopt;
  Child child;
  child.pid_ = pid;
  return child;
}

Child::Child(Child&& other) noexcept : pid_(other.pid_), ended_(other.ended_) { other.pid_ = -1; }

Child::~Child() {
  if (pid_ > 0 && !ended_) kill();
}

std::optional<std::int64_t> Child::wait(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      ended_ = true;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(5ms);
  }
}

void Child::kill() {
  ::kill(pid_, SIGKILL);
  wait(20s);
}

#endif

}  // namespace qv::module::testing
