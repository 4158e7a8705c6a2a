// The native window shell: an SDL2 window with an OpenGL context and a Dear
// ImGui context, and the frame loop that drives the application object.
//
// run_native() runs on the main thread (it becomes the GUI thread) and
// returns when the window has closed. A frame is drawn when input arrives,
// when any thread asks through the Repaint handle (at once), and when the
// delay the application asked for with request_repaint_after() has passed;
// otherwise the loop sleeps in SDL's event wait. Further native windows
// (option windows) are further SDL windows on the same OpenGL context, each
// with its own ImGui context sharing the one font atlas.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "qv/base/result.hpp"
#include "qv/ui/gui_context.hpp"
#include "qv/ui/icon.hpp"

namespace qv::ui {

struct NativeOptions {
  std::string title;                // UTF-8
  Size inner_size;                  // at opening
  Size min_inner_size;              // the window never gets smaller
  std::optional<WindowIcon> icon;   // none: the desktop's default icon
};

// The application object that the shell owns and calls on the GUI thread.
class App {
 public:
  virtual ~App() = default;
  // Draws one frame; the window's toolkit context is current.
  virtual void update(GuiContext& gui) = 0;
  // Once, when the window closes, before the object is destroyed.
  virtual void on_exit() {}
};

// Handed to the creator on the GUI thread before the first frame, with the
// main window's toolkit context current and its font atlas not yet built.
struct CreationContext {
  GuiContext gui;
};

using AppCreator = std::function<std::unique_ptr<App>(CreationContext&)>;

// Installs SDL's message boxes as the native boxes of qv/platform, and a
// UTF-8 character locale so that box texts and typed characters beyond
// ASCII come out right. The shell does it first thing; the program's entry does
// it before the start-up runner, whose boxes come before any window. SDL
// shows such a box without being initialised. On Windows nothing changes:
// qv/platform shows the system's own boxes (MessageBoxW).
void install_native_message_boxes();

// Opens the window, builds the application with `create` and runs frames
// until the window closes. The toolkit's error text when the window cannot
// be opened (no display, no OpenGL).
Result<void> run_native(const NativeOptions& options, const AppCreator& create);

}  // namespace qv::ui
