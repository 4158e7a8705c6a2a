// MessageBoxW: a modal box of no window, always on top.
#include <windows.h>

#include "native_message_box.hpp"
#include "win32_text.hpp"

namespace qv::platform {

MessageBoxBackend native_message_box_backend() {
  MessageBoxBackend backend;
  backend.show = [](BoxKind kind, const std::string& caption, const std::string& text) {
    const UINT icon = kind == BoxKind::Error ? MB_ICONERROR : kind == BoxKind::Warning ? MB_ICONWARNING : MB_ICONINFORMATION;
    ::MessageBoxW(nullptr, win32::widen(text).c_str(), win32::widen(caption).c_str(), MB_OK | MB_TOPMOST | icon);
  };
  backend.ask_yes_no = [](const std::string& caption, const std::string& text) {
    return ::MessageBoxW(nullptr, win32::widen(text).c_str(), win32::widen(caption).c_str(),
                         MB_YESNO | MB_ICONQUESTION | MB_TOPMOST) == IDYES;
  };
  return backend;
}

}  // namespace qv::platform
