// The measure of SDL's X11 message boxes: the screen's width and the font
// set their text is drawn with (the pattern SDL asks the X server for).
#include "box_text.hpp"

#include <X11/Xlib.h>

#include <memory>

namespace qv::ui {
namespace {

// The font set pattern of SDL's X11 message boxes.
constexpr const char* kBoxFontSet = "-*-*-medium-r-normal--*-120-*-*-*-*-*-*";
// Room the box itself takes around its text (frame, margins), with some
// to spare for the desktop's borders.
constexpr float kBoxFrame = 80;

struct Measure {
  Display* display = nullptr;
  XFontSet fonts = nullptr;
  ~Measure() {
    if (fonts != nullptr) XFreeFontSet(display, fonts);
    if (display != nullptr) XCloseDisplay(display);
  }
};

}  // namespace

std::optional<BoxTextMeasure> x11_box_text_measure() {
  auto measure = std::make_shared<Measure>();
  measure->display = XOpenDisplay(nullptr);
  if (measure->display == nullptr) return std::nullopt;
  char** missing = nullptr;
  int missing_count = 0;
  char* fallback = nullptr;
  measure->fonts = XCreateFontSet(measure->display, kBoxFontSet, &missing, &missing_count, &fallback);
  if (missing != nullptr) XFreeStringList(missing);
  if (measure->fonts == nullptr) return std::nullopt;
  const int screen = DefaultScreen(measure->display);
  BoxTextMeasure out;
  out.max_width = float(DisplayWidth(measure->display, screen)) - kBoxFrame;
  out.width = [measure](std::string_view text) {
    XRectangle ink{};
    XRectangle logical{};
    Xutf8TextExtents(measure->fonts, text.data(), int(text.size()), &ink, &logical);
    return float(logical.width);
  };
  return out;
}

}  // namespace qv::ui
