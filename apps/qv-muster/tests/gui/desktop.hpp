// The desktop as a person at it meets the program's windows, for the gui
// tests: finding a process's windows by title, raising them, the pointer,
// clicks, the wheel, held keys and typed text, the clipboard, a window's
// pixels and the screen kept as a picture.
//
// POSIX (Xvfb): the desktop's command-line tools (xdotool, xclip, import,
// xwininfo) and Xlib for the close request. Windows (and Wine, whose
// windows are X windows on the same display): Win32 (EnumWindows,
// SendInput, the clipboard, BitBlt from the screen). A window is named by
// text: the X window id, or the HWND's value, in decimal.
//
// Include it last: on POSIX it brings Xlib, whose macros would break
// headers after it.
#pragma once
#include <stb/stb_image.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "program_process.hpp"

#ifdef _WIN32
#include <stb/stb_image_write.h>
#include <windows.h>
#endif
#include "qv/testing/window_probe.hpp"

namespace qv::muster::testing {

// A picture of a window's inside or of the screen: rows of red, green, blue.
using Picture = qv::testing::WindowShot;

struct Size {
  int width = 0;
  int height = 0;
};

#ifdef _WIN32

inline HWND hwnd_of(const std::string& window) {
  return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::stoull(window)));
}
inline std::string window_name(HWND hwnd) { return std::to_string(reinterpret_cast<std::uintptr_t>(hwnd)); }

inline std::string window_title(const std::string& window) {
  const HWND hwnd = hwnd_of(window);
  std::wstring text(std::size_t(GetWindowTextLengthW(hwnd)) + 1, L'\0');
  text.resize(std::size_t(GetWindowTextW(hwnd, text.data(), int(text.size()))));
  return qv::utf8_from_wide(text);
}

// Top-level windows, of the process `pid` (any process when 0).
inline std::vector<std::string> top_windows(int pid) {
  struct Search {
    DWORD pid;
    std::vector<std::string> found;
  } search{DWORD(pid), {}};
  EnumWindows(
      [](HWND hwnd, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(hwnd, &owner);
        if (s->pid == 0 || owner == s->pid) s->found.push_back(window_name(hwnd));
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

inline std::vector<std::string> windows_of_process(int pid) { return top_windows(pid); }

inline std::vector<std::string> windows_titled(const std::string& title) {
  std::vector<std::string> out;
  for (const auto& w : top_windows(0)) {
    if (window_title(w) == title) out.push_back(w);
  }
  return out;
}

// Raised over the others and given the keyboard.
inline void raise_and_focus(const std::string& window) {
  const HWND hwnd = hwnd_of(window);
  SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
  SetForegroundWindow(hwnd);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

inline void send_mouse(DWORD flags, DWORD data = 0) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = flags;
  input.mi.mouseData = data;
  SendInput(1, &input, sizeof(INPUT));
}

// The pointer over point (x, y) of the window's inside.
inline void move_pointer_in(const std::string& window, int x, int y) {
  POINT p{x, y};
  ClientToScreen(hwnd_of(window), &p);
  SetCursorPos(p.x, p.y);
  send_mouse(MOUSEEVENTF_MOVE);  // a move event of its own, as a hand would make
}
inline void move_pointer_to(int x, int y) { SetCursorPos(x, y); }

// Button 1 is the left one.
inline void click(int button = 1) {
  const bool right = button == 3;
  send_mouse(right ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  send_mouse(right ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP);
}

// `notches` of the wheel, towards the user (down) when positive.
inline void wheel(int notches, std::chrono::milliseconds gap = std::chrono::milliseconds(50)) {
  for (int i = 0; i < (notches < 0 ? -notches : notches); ++i) {
    send_mouse(MOUSEEVENTF_WHEEL, DWORD(notches > 0 ? -WHEEL_DELTA : WHEEL_DELTA));
    std::this_thread::sleep_for(gap);
  }
}

inline WORD virtual_key(const std::string& name) {
  if (name == "ctrl") return VK_CONTROL;
  if (name == "shift") return VK_SHIFT;
  if (name == "Return") return VK_RETURN;
  if (name == "Escape") return VK_ESCAPE;
  if (name == "Tab") return VK_TAB;
  if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]))) {
    return WORD(std::toupper(static_cast<unsigned char>(name[0])));
  }
  return 0;
}
inline std::vector<WORD> keys_of(const std::string& combo) {
  std::vector<WORD> keys;
  for (std::size_t start = 0; start <= combo.size();) {
    const auto plus = combo.find('+', start);
    keys.push_back(virtual_key(combo.substr(start, plus == std::string::npos ? std::string::npos : plus - start)));
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  return keys;
}
inline void send_key(WORD key, bool up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = key;
  input.ki.wScan = WORD(MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  SendInput(1, &input, sizeof(INPUT));
}

// "ctrl+a", "shift", "Return": pressed in order, let go in reverse.
inline void key_down(const std::string& combo) {
  for (WORD k : keys_of(combo)) send_key(k, false);
}
inline void key_up(const std::string& combo) {
  const auto keys = keys_of(combo);
  for (auto k = keys.rbegin(); k != keys.rend(); ++k) send_key(*k, true);
}
// `key` pressed and let go in `window`, which takes the keyboard first.
inline void press_key_in(const std::string& window, const std::string& key) {
  raise_and_focus(window);
  key_down(key);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  key_up(key);
}

// `text` typed character by character, `gap` between them.
inline void type_text(const std::string& text, std::chrono::milliseconds gap = std::chrono::milliseconds(30)) {
  for (wchar_t unit : qv::wide_from_utf8(text)) {
    INPUT input[2]{};
    for (int i = 0; i < 2; ++i) {
      input[i].type = INPUT_KEYBOARD;
      input[i].ki.wScan = WORD(unit);
      input[i].ki.dwFlags = KEYEVENTF_UNICODE | (i == 1 ? KEYEVENTF_KEYUP : 0);
    }
    SendInput(2, input, sizeof(INPUT));
    std::this_thread::sleep_for(gap);
  }
}

// The clipboard's text, line breaks as "\n" (Windows keeps them as "\r\n").
inline std::string clipboard_text() {
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (OpenClipboard(nullptr)) {
      std::wstring text;
      if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
          text = chars;
          GlobalUnlock(data);
        }
      }
      CloseClipboard();
      std::string out;
      for (char c : qv::utf8_from_wide(text)) {
        if (c != '\r') out += c;
      }
      return out;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return {};
}

inline bool set_clipboard_text(const std::string& text) {
  std::wstring wide;
  for (wchar_t c : qv::wide_from_utf8(text)) {
    if (c == L'\n') wide += L'\r';
    wide += c;
  }
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (OpenClipboard(nullptr)) {
      EmptyClipboard();
      HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (wide.size() + 1) * sizeof(wchar_t));
      bool done = false;
      if (memory != nullptr) {
        std::memcpy(GlobalLock(memory), wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
        GlobalUnlock(memory);
        done = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
        if (!done) GlobalFree(memory);
      }
      CloseClipboard();
      return done;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

inline Size screen_size() { return {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}; }

// The size of the window's inside.
inline Size window_size(const std::string& window) {
  RECT r{};
  GetClientRect(hwnd_of(window), &r);
  return {int(r.right - r.left), int(r.bottom - r.top)};
}
// Asks for the window's inside to be `width` × `height`.
inline void resize_window(const std::string& window, int width, int height) {
  const HWND hwnd = hwnd_of(window);
  RECT r{0, 0, width, height};
  AdjustWindowRectEx(&r, DWORD(GetWindowLongW(hwnd, GWL_STYLE)), FALSE, DWORD(GetWindowLongW(hwnd, GWL_EXSTYLE)));
  SetWindowPos(hwnd, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The window's inside as the screen shows it now (raise it first).
inline std::optional<Picture> window_picture(const std::string& window) {
  const HWND hwnd = hwnd_of(window);
  RECT r{};
  GetClientRect(hwnd, &r);
  POINT origin{0, 0};
  ClientToScreen(hwnd, &origin);
  return qv::testing::screen_shot(origin.x, origin.y, int(r.right), int(r.bottom));
}

inline bool save_screen(const fs::path& png) {
  const Size s = screen_size();
  const auto picture = qv::testing::screen_shot(0, 0, s.width, s.height);
  return picture && stbi_write_png(png.string().c_str(), picture->width, picture->height, 3, picture->rgb.data(),
                                   picture->width * 3) != 0;
}

inline bool save_window_picture(const std::string& window, const fs::path& png) {
  const auto picture = window_picture(window);
  return picture && stbi_write_png(png.string().c_str(), picture->width, picture->height, 3, picture->rgb.data(),
                                   picture->width * 3) != 0;
}

#else

inline std::string window_title(const std::string& window) {
  const auto lines = lines_of(qv::testing::command_output({"xdotool", "getwindowname", window}));
  return lines.size() == 1 ? lines[0] : std::string();
}
inline std::vector<std::string> windows_of_process(int pid) {
  return lines_of(qv::testing::command_output({"xdotool", "search", "--pid", std::to_string(pid)}));
}
// The toolkit's boxes carry no class or process id for a search: the
// window tree is read.
inline std::vector<std::string> windows_titled(const std::string& title) {
  std::vector<std::string> out;
  for (const auto& line : lines_of(qv::testing::command_output({"xwininfo", "-root", "-tree"}))) {
    const auto at = line.find(" \"" + title + "\": (");
    const auto start = line.find_first_not_of(' ');
    if (at != std::string::npos && start < at) out.push_back(std::to_string(std::stoul(line.substr(start, at - start), nullptr, 0)));
  }
  return out;
}
inline void raise_and_focus(const std::string& window) {
  qv::testing::command_output({"xdotool", "windowraise", window});
  qv::testing::command_output({"xdotool", "windowfocus", "--sync", window});
}
inline void move_pointer_in(const std::string& window, int x, int y) {
  qv::testing::command_output({"xdotool", "mousemove", "--window", window, std::to_string(x), std::to_string(y)});
}
inline void move_pointer_to(int x, int y) {
  qv::testing::command_output({"xdotool", "mousemove", std::to_string(x), std::to_string(y)});
}
inline void click(int button = 1) { qv::testing::command_output({"xdotool", "click", std::to_string(button)}); }
inline void wheel(int notches, std::chrono::milliseconds gap = std::chrono::milliseconds(50)) {
  if (notches == 0) return;
  qv::testing::command_output({"xdotool", "click", "--repeat", std::to_string(notches < 0 ? -notches : notches),
                               "--delay", std::to_string(gap.count()), notches > 0 ? "5" : "4"});
}
// The size of the window.
inline Size window_size(const std::string& window) {
  Size s;
  for (const auto& line : lines_of(qv::testing::command_output({"xwininfo", "-id", window}))) {
    if (line.find("  Width: ") == 0) s.width = std::atoi(line.c_str() + 9);
    if (line.find("  Height: ") == 0) s.height = std::atoi(line.c_str() + 10);
  }
  return s;
}
// Asks for the window to be `width` × `height`.
inline void resize_window(const std::string& window, int width, int height) {
  qv::testing::command_output({"xdotool", "windowsize", window, std::to_string(width), std::to_string(height)});
}
inline void key_down(const std::string& combo) { qv::testing::command_output({"xdotool", "keydown", combo}); }
inline void key_up(const std::string& combo) { qv::testing::command_output({"xdotool", "keyup", combo}); }
inline void press_key_in(const std::string& window, const std::string& key) {
  qv::testing::command_output({"xdotool", "key", "--window", window, key});
}
inline void type_text(const std::string& text, std::chrono::milliseconds gap = std::chrono::milliseconds(30)) {
  qv::testing::command_output({"xdotool", "type", "--delay", std::to_string(gap.count()), text});
}
inline std::string clipboard_text() { return qv::testing::command_output({"xclip", "-o", "-selection", "clipboard"}); }
inline Size screen_size() {
  const auto size = lines_of(qv::testing::command_output({"xdotool", "getdisplaygeometry"}));
  const auto gap = size.empty() ? std::string::npos : size[0].find(' ');
  if (gap == std::string::npos) return {};
  return {std::stoi(size[0].substr(0, gap)), std::stoi(size[0].substr(gap + 1))};
}
inline std::optional<Picture> picture_file(const fs::path& png) {
  int width = 0, height = 0, channels = 0;
  unsigned char* pixels = stbi_load(png.c_str(), &width, &height, &channels, 3);
  if (!pixels) return std::nullopt;
  Picture p{width, height, std::vector<unsigned char>(pixels, pixels + std::size_t(width) * std::size_t(height) * 3)};
  stbi_image_free(pixels);
  return p;
}
// The window as the screen shows it now (raise it first).
inline std::optional<Picture> window_picture(const std::string& window) {
  const fs::path shot = fs::temp_directory_path() / ("qv-window-" + std::to_string(::getpid()) + ".png");
  qv::testing::command_output({"import", "-window", window, "png:" + shot.string()});
  auto picture = picture_file(shot);
  std::error_code ec;
  fs::remove(shot, ec);
  return picture;
}
inline bool save_window_picture(const std::string& window, const fs::path& png) {
  qv::testing::command_output({"import", "-window", window, "png:" + png.string()});
  return fs::exists(png);
}
inline bool save_screen(const fs::path& png) {
  qv::testing::command_output({"import", "-window", "root", png.string()});
  return fs::exists(png);
}

#endif

// What the close button sends.
inline bool request_close(const std::string& window) { return qv::testing::send_window_close(window); }

// The window of process `pid` titled exactly `title`; empty if none.
inline std::string window_of(int pid, const std::string& title) {
  for (const auto& w : windows_of_process(pid)) {
    if (window_title(w) == title) return w;
  }
  return {};
}

}  // namespace qv::muster::testing
