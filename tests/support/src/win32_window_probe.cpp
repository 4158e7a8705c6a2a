#include "qv/testing/window_probe.hpp"

#include <windows.h>

#include <cstdint>

#include "qv/base/path_text.hpp"

namespace qv::testing {

namespace {

HWND window_of(const std::string& id) {
  try {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::stoull(id)));
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

std::string window_named(const std::string& title) {
  HWND window = ::FindWindowW(nullptr, qv::wide_from_utf8(title).c_str());
  if (window == nullptr || !::IsWindowVisible(window)) return {};
  return std::to_string(reinterpret_cast<std::uintptr_t>(window));
}

std::optional<WindowShot> screen_shot(int x, int y, int width, int height) {
  if (width <= 0 || height <= 0) return std::nullopt;
  HDC screen = ::GetDC(nullptr);
  HDC memory = ::CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = ::CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  std::optional<WindowShot> shot;
  if (bitmap != nullptr) {
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    // CAPTUREBLT: layered windows over the rectangle are part of what it shows.
    if (::BitBlt(memory, 0, 0, width, height, screen, x, y, SRCCOPY | CAPTUREBLT)) {
      ::GdiFlush();
      shot = WindowShot{width, height, {}};
      shot->rgb.resize(std::size_t(width) * std::size_t(height) * 3);
      const auto* bgra = static_cast<const unsigned char*>(bits);
      for (std::size_t i = 0, n = std::size_t(width) * std::size_t(height); i < n; ++i) {
        shot->rgb[i * 3] = bgra[i * 4 + 2];
        shot->rgb[i * 3 + 1] = bgra[i * 4 + 1];
        shot->rgb[i * 3 + 2] = bgra[i * 4];
      }
    }
    ::SelectObject(memory, old);
    ::DeleteObject(bitmap);
  }
  ::DeleteDC(memory);
  ::ReleaseDC(nullptr, screen);
  return shot;
}

std::optional<WindowShot> window_shot(const std::string& id) {
  HWND window = window_of(id);
  RECT area{};
  if (window == nullptr || !::IsWindow(window) || !::GetWindowRect(window, &area)) return std::nullopt;
  ::SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  return screen_shot(area.left, area.top, area.right - area.left, area.bottom - area.top);
}

bool send_window_close(const std::string& id) {
  HWND window = window_of(id);
  return window != nullptr && ::IsWindow(window) && ::PostMessageW(window, WM_CLOSE, 0, 0) != 0;
}

}  // namespace qv::testing
