// What the application sees of the window shell during a frame.
//
// GuiContext is a small copyable handle: the repaint handle (any thread), the
// font atlas that every native window shares, and the frame requests that
// the shell reads after each frame (next frame after a delay, close the
// window). Apart from repaint(), use it on the GUI thread only.
// ScopedContext makes one window's toolkit context current for a scope.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/ui/repaint.hpp"

struct ImFontAtlas;
struct ImGuiContext;

namespace qv::ui {

struct Size {
  int width = 0;   // logical points
  int height = 0;  // logical points
};

// A native window of its own beside the main window (an option window).
struct ChildWindowOptions {
  std::string title;    // UTF-8
  Size inner_size;      // at opening
  Size min_inner_size;  // the window never gets smaller
};

// What opens and draws child windows: the window shell, or nothing on
// headless frames. GUI thread only.
class ChildWindowHost {
 public:
  virtual ~ChildWindowHost() = default;
  virtual bool show(std::string_view id, const ChildWindowOptions& options, const std::function<void()>& draw) = 0;
};

// A picture the toolkit draws (ImGui::Image with `id` as its texture).
struct TextureHandle {
  std::uintptr_t id = 0;  // the toolkit's ImTextureID as an integer; 0 is none
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const TextureHandle&) const = default;
};

// Where the pixels of textures go: the window shell's one OpenGL context,
// which every native window shares. GUI thread only, inside a frame.
class TextureHost {
 public:
  virtual ~TextureHost() = default;
  // A texture of `rgba` (width * height * 4 bytes, row by row); 0 when the
  // graphics refused it.
  virtual std::uintptr_t create(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height) = 0;
  virtual void destroy(std::uintptr_t id) = 0;
};

class GuiContext {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  // A context without a window: frames drawn headless in tests. Requests
  // are recorded and can be read back.
  static GuiContext headless(ImFontAtlas* fonts = nullptr);

  GuiContext(Repaint repaint, ImFontAtlas* fonts, ChildWindowHost* children = nullptr, TextureHost* textures = nullptr);

  // The handle workers keep to ask for a frame.
  Repaint repaint() const;

  // The atlas shared by all native windows (nullptr when headless without one).
  ImFontAtlas* fonts() const;

  // Asks for the next frame no later than `delay` from now; the earliest
  // request of a frame wins.
  void request_repaint_after(std::chrono::milliseconds delay);

  // Asks the shell to close the main window after this frame; the normal
  // close follows (App::on_exit, then run_native returns).
  void close_window();

  // Shows the child window `id` in this frame and runs `draw` for its
  // contents with that window's own toolkit context current. The window
  // opens on the first frame that shows it and closes on the first frame
  // that does not. False once the user has closed it (the window is gone;
  // the caller stops showing it). On headless frames `draw` runs inside an
  // ordinary toolkit window of the current context.
  bool show_child_window(std::string_view id, const ChildWindowOptions& options, const std::function<void()>& draw);

  // Makes (or replaces) the texture `name` from RGBA pixels (width * height
  // * 4 bytes); every native window of the program can draw it. Headless,
  // a stand-in id that draws nothing. Nothing when the pixels do not fit
  // the size or the graphics refused them (the old texture is gone then).
  std::optional<TextureHandle> load_texture(std::string_view name, const std::vector<std::uint8_t>& rgba,
                                            std::uint32_t width, std::uint32_t height);
  // The texture `name` last loaded, if any.
  std::optional<TextureHandle> texture(std::string_view name) const;

  // For the shell: the wanted time of the next frame, taken (and cleared).
  std::optional<TimePoint> take_next_frame();
  bool close_requested() const;

 private:
  struct State;
  // Shared by the copies of one window's context.
  std::shared_ptr<State> state_;
};

// Makes `context` the current toolkit context until the end of the scope and
// then restores the one before.
class ScopedContext {
 public:
  explicit ScopedContext(ImGuiContext* context);
  ~ScopedContext();
  ScopedContext(const ScopedContext&) = delete;
  ScopedContext& operator=(const ScopedContext&) = delete;

 private:
  ImGuiContext* previous_;
};

}  // namespace qv::ui
