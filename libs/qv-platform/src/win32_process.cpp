// Windows backend of process.hpp.
//
// start_process() uses CreateProcessW with one command line built by
// quote_argument(). Only the child's standard streams are inherited: they
// are the one list of PROC_THREAD_ATTRIBUTE_HANDLE_LIST, so no lock, socket
// or file of ours reaches a browser. The handles of the processes we start
// are kept by their id, which the system then cannot give to another
// process; process_alive() and kill_process() work on them.
#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "qv/platform/folders.hpp"
#include "qv/platform/process.hpp"
#include "win32_text.hpp"

namespace qv::platform {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using win32::error_text;
using win32::Handle;
using win32::path_text;
using win32::widen;

namespace {

// The processes we started, by id; each handle is closed once the process
// is known to have ended.
struct Children {
  std::mutex mutex;
  std::map<DWORD, HANDLE> handles;  // guarded by mutex
};

Children& children() {
  static auto* c = new Children();  // used until the very end
  return *c;
}

// A handle to `pid` with `access`: ours when we started it, else opened.
// `owned` says whether the caller must close it.
HANDLE process_handle(DWORD pid, DWORD access, bool& owned) {
  {
    auto& c = children();
    std::lock_guard lock(c.mutex);
    if (auto it = c.handles.find(pid); it != c.handles.end()) {
      owned = false;
      return it->second;
    }
  }
  owned = true;
  return ::OpenProcess(access, FALSE, pid);
}

void forget_child(DWORD pid) {
  auto& c = children();
  std::lock_guard lock(c.mutex);
  if (auto it = c.handles.find(pid); it != c.handles.end()) {
    ::CloseHandle(it->second);
    c.handles.erase(it);
  }
}

Handle open_null(DWORD access) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return Handle(::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr));
}

// The output file, appended to, never through a link.
Result<Handle> open_output(const fs::path& path) {
  if (path.empty()) return open_null(GENERIC_WRITE);
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle file(::CreateFileW(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE | FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) return fail(error_text(path_text(path), ::GetLastError()));
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(file.get()) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file.get(), &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    return fail(fmt::format("{}: not a plain file", path_text(path)));
  }
  return file;
}

// Closes the top-level windows of `pid`: the polite way to end a program
// with a window.
BOOL CALLBACK close_window_of(HWND window, LPARAM pid) {
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  if (owner == static_cast<DWORD>(pid)) ::PostMessageW(window, WM_CLOSE, 0, 0);
  return TRUE;
}

bool has_separator(const std::string& name) { return name.find_first_of("\\/:") != std::string::npos; }

bool is_plain_file(const fs::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

// The endings a bare command name is tried with, from PATHEXT.
std::vector<std::string> path_endings() {
  const std::string text = env("PATHEXT").value_or(".COM;.EXE;.BAT;.CMD");
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(';', start), text.size());
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

bool has_ending(const std::string& name) {
  const auto dot = name.find_last_of('.');
  return dot != std::string::npos && dot + 1 < name.size();
}

// A name with and without the endings of PATHEXT, as the shell tries it.
std::optional<fs::path> existing_with_endings(const fs::path& base) {
  if (has_ending(path_text(base.filename())) && is_plain_file(base)) return base;
  for (const auto& ending : path_endings()) {
    fs::path candidate = base;
    candidate += widen(ending);
    if (is_plain_file(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace

Result<int> start_process(const fs::path& program, const std::vector<std::string>& args,
                          const StartOptions& options) {
  const std::string program_text = path_text(program);
  const auto cannot = [&](DWORD error) { return fail(error_text(fmt::format("Could not start {}", program_text), error)); };
  // A bare name is looked up on PATH; anything with a folder is taken as is.
  fs::path executable = program;
  if (!has_separator(program_text)) {
    auto found = find_on_path(program_text);
    if (!found) return cannot(ERROR_FILE_NOT_FOUND);
    executable = *found;
  }
  auto output = open_output(options.output_file);
  if (!output) return fail(output.error());
  // Inheritable handles, made for the child alone: the list below names
  // each once, so standard error gets a handle of its own.
  Handle input = open_null(GENERIC_READ);
  if (!input.valid() || !output->valid()) return cannot(::GetLastError());
  HANDLE duplicate = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), output->get(), ::GetCurrentProcess(), &duplicate, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
    return cannot(::GetLastError());
  }
  Handle error_stream(duplicate);

  // The child inherits these three handles and no other.
  HANDLE inherited[] = {input.get(), output->get(), error_stream.get()};
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> list_buffer(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_buffer.data());
  if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) return cannot(::GetLastError());
  std::unique_ptr<std::remove_pointer_t<LPPROC_THREAD_ATTRIBUTE_LIST>, decltype(&::DeleteProcThreadAttributeList)>
      list_guard(list, &::DeleteProcThreadAttributeList);
  if (!::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited, nullptr,
                                   nullptr)) {
    return cannot(::GetLastError());
  }
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input.get();
  startup.StartupInfo.hStdOutput = output->get();
  startup.StartupInfo.hStdError = error_stream.get();
  startup.lpAttributeList = list;

  // The program's own name comes first, quoted as a path (no escapes: a
  // path holds no double quote).
  std::wstring command_line = L"\"" + executable.native() + L"\"";
  if (!args.empty()) command_line += L" " + widen(join_arguments(args));
  const std::wstring folder = options.working_dir.empty() ? std::wstring() : options.working_dir.native();
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(executable.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                        EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &startup.StartupInfo, &info)) {
    return cannot(::GetLastError());
  }
  ::CloseHandle(info.hThread);
  {
    auto& c = children();
    std::lock_guard lock(c.mutex);
    if (auto it = c.handles.find(info.dwProcessId); it != c.handles.end()) ::CloseHandle(it->second);
    c.handles[info.dwProcessId] = info.hProcess;
  }
  return static_cast<int>(info.dwProcessId);
}

Result<int> run_and_wait(const fs::path& program, const std::vector<std::string>& args,
                         std::optional<std::chrono::milliseconds> timeout) {
  const std::string program_text = path_text(program);
  // The shell may hand the start to COM objects of its own.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  struct ComGuard {
    bool initialised;
    ~ComGuard() {
      if (initialised) ::CoUninitialize();
    }
  } com_guard{SUCCEEDED(com)};

  const std::wstring file = program.native();
  const std::wstring parameters = widen(join_arguments(args));
  const std::wstring folder = program.has_parent_path() ? program.parent_path().native() : std::wstring();
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = file.c_str();
  info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
  info.lpDirectory = folder.empty() ? nullptr : folder.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!::ShellExecuteExW(&info)) {
    return fail(error_text(fmt::format("Could not start {}", program_text), ::GetLastError()));
  }
  if (info.hProcess == nullptr) return fail(fmt::format("Could not start {}: no process was started", program_text));
  Handle process(info.hProcess);
  const DWORD wait = timeout ? static_cast<DWORD>(std::min<long long>(timeout->count(), INFINITE - 1)) : INFINITE;
  const DWORD waited = ::WaitForSingleObject(process.get(), wait);
  if (waited == WAIT_TIMEOUT) {
    ::TerminateProcess(process.get(), 1);
    ::WaitForSingleObject(process.get(), 1000);
    return fail(fmt::format("{} did not end within {} s and was stopped", program_text,
                            std::chrono::duration_cast<std::chrono::seconds>(*timeout).count()));
  }
  if (waited != WAIT_OBJECT_0) return fail(error_text(::GetLastError()));
  DWORD code = 0;
  if (!::GetExitCodeProcess(process.get(), &code)) return fail(error_text(::GetLastError()));
  return static_cast<int>(code);
}

Result<void> open_url(const std::string& url) {
  // Only secure web addresses: anything else could name a local file or a
  // handler that runs a program.
  if (url.rfind("https://", 0) != 0) return fail(fmt::format("Not a web address: {}", url));
  const std::wstring address = widen(url);
  const auto result = reinterpret_cast<INT_PTR>(
      ::ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result <= 32) return fail(fmt::format("Shell error {}", static_cast<long long>(result)));
  return {};
}

bool process_alive(int pid) {
  if (pid <= 0) return false;
  bool owned = false;
  HANDLE h = process_handle(static_cast<DWORD>(pid), SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, owned);
  if (h == nullptr) return ::GetLastError() == ERROR_ACCESS_DENIED;  // exists, but not ours to open
  const bool running = ::WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  if (owned) {
    ::CloseHandle(h);
  } else if (!running) {
    forget_child(static_cast<DWORD>(pid));
  }
  return running;
}

void kill_process(int pid, std::chrono::milliseconds grace) {
  if (pid <= 0) return;
  bool owned = false;
  HANDLE h = process_handle(static_cast<DWORD>(pid), SYNCHRONIZE | PROCESS_TERMINATE, owned);
  if (h == nullptr) return;
  Handle own(owned ? h : nullptr);
  if (::WaitForSingleObject(h, 0) == WAIT_TIMEOUT) {
    ::EnumWindows(close_window_of, static_cast<LPARAM>(pid));
    const auto wait = static_cast<DWORD>(std::max<long long>(grace.count(), 0));
    if (::WaitForSingleObject(h, wait) == WAIT_TIMEOUT) {
      ::TerminateProcess(h, 1);
      ::WaitForSingleObject(h, 1000);
    }
  }
  if (!owned) forget_child(static_cast<DWORD>(pid));
}

std::optional<fs::path> find_on_path(const std::string& name) {
  if (name.empty()) return std::nullopt;
  if (has_separator(name)) return existing_with_endings(win32::path_of(name));
  const std::string path = env("PATH").value_or("");
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find(';', start), path.size());
    std::string folder = path.substr(start, end - start);
    if (folder.size() >= 2 && folder.front() == '"' && folder.back() == '"') folder = folder.substr(1, folder.size() - 2);
    if (!folder.empty()) {
      if (auto hit = existing_with_endings(win32::path_of(folder) / win32::path_of(name))) return hit;
    }
    start = end + 1;
  }
  return std::nullopt;
}

void ignore_broken_pipe() {}

bool running_as_root() { return false; }

}  // namespace qv::platform
