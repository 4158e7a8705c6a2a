// UTF-8 inside, UTF-16 at the system's calls: the Windows backend's face
// of the program's one conversion (qv/base/path_text.hpp), in the
// system's wide types, and the system's text of an error code. Windows
// only.
#pragma once
#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "qv/base/path_text.hpp"

namespace qv::platform::win32 {

// UTF-16 of `utf8`; invalid bytes become U+FFFD (never an exception: a
// name read from a file must not end the program).
inline std::wstring widen(std::string_view utf8) { return qv::wide_from_utf8(utf8); }

// UTF-8 of `utf16`; lone surrogates become U+FFFD.
inline std::string narrow(std::wstring_view utf16) { return qv::utf8_from_wide(utf16); }

// A path as UTF-8 text, for messages and comparisons (path::string() would
// go through the ANSI code page and can throw).
inline std::string path_text(const std::filesystem::path& path) { return qv::path_to_utf8(path); }

// The path named by UTF-8 text.
inline std::filesystem::path path_of(std::string_view utf8) { return qv::path_from_utf8(utf8); }

// The system's text for a GetLastError() code, without the trailing line
// break; "error <code>" when it has none.
std::string error_text(DWORD code);

// "<context>: <system's text for code>".
std::string error_text(const std::string& context, DWORD code);

// Closes a handle on every path out of a function.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& other) noexcept : h_(other.release()) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      reset();
      h_ = other.release();
    }
    return *this;
  }
  ~Handle() { reset(); }
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  HANDLE release() {
    HANDLE h = h_;
    h_ = nullptr;
    return h;
  }
  void reset() {
    if (valid()) ::CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

}  // namespace qv::platform::win32
