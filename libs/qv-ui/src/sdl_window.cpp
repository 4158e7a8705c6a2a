// The window shell on SDL2 + OpenGL 3 + Dear ImGui 1.86.
//
// Implemented:
//  [X] One main window with title, inner size, minimum inner size and icon;
//      on X11 the title properties carry UTF-8 whatever the locale (on
//      Windows SDL sets the title as UTF-16 itself).
//  [X] The minimum size holds without a window manager too: a resize below
//      it is answered by resizing back.
//  [X] Frames on input, on Repaint requests from any thread (an SDL user
//      event wakes the event wait at once) and after the application's
//      requested delay; no busy loop.
//  [X] Child windows (GuiContext::show_child_window): each NativeWindow is
//      one SDL window with its own ImGui context and backend data, on the
//      one OpenGL context, sharing the font atlas; events are routed to a
//      window by its SDL window id.
//  [X] Textures from RGBA pixels (GuiContext::load_texture) on the one
//      OpenGL context, so every window can draw them.
//  [X] The shared atlas keeps the main window's texture: ImGui_ImplOpenGL3
//      points the atlas at each new context's own texture and at 0 when a
//      context shuts down, so the shell sets it back after every child.
//  [X] Characters the toolkit cannot hold (beyond U+FFFF: emoji) never
//      reach a box as U+FFFD: a paste holding one is refused, typed ones
//      are left out, and the window says so for a few seconds.
// Missing:
//  [ ] No imgui.ini: window positions are not remembered between runs.
//  [ ] A child window's frame is drawn within the main window's frame, so
//      both run at the main window's pace.

#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <map>
#include <string>

#include "qv/platform/files.hpp"
#include "qv/platform/folders.hpp"
#include "qv/ui/frame_waker.hpp"
#include "qv/ui/styled_text.hpp"
#include "qv/ui/text_box.hpp"
#include "qv/ui/visuals.hpp"
#include "qv/ui/widget_probe.hpp"
#include "qv/ui/window_shell.hpp"
#if !defined(_WIN32)
#include "x11_title.hpp"
#endif

namespace qv::ui {
namespace {

constexpr const char* kGlslVersion = "#version 130";

// How long the note on refused characters stays.
constexpr auto kRefusalNoteFor = std::chrono::seconds(5);
constexpr const char* kPasteRefused =
    "Nothing was pasted: the text holds characters (such as emoji) that the boxes cannot hold.";
constexpr const char* kTypingRefused = "Characters such as emoji cannot be typed into the boxes; they were left out.";

// The SDL window an event is meant for; 0 for events of the whole program.
Uint32 window_id_of(const SDL_Event& e) {
  switch (e.type) {
    case SDL_WINDOWEVENT:
      return e.window.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      return e.key.windowID;
    case SDL_TEXTEDITING:
      return e.edit.windowID;
    case SDL_TEXTINPUT:
      return e.text.windowID;
    case SDL_MOUSEMOTION:
      return e.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      return e.button.windowID;
    case SDL_MOUSEWHEEL:
      return e.wheel.windowID;
    default:
      return 0;
  }
}

// One SDL window with its own toolkit context on the shared GL context.
class NativeWindow {
 public:
  static Result<std::unique_ptr<NativeWindow>> open(const NativeOptions& options, SDL_GLContext* gl,
                                                    ImFontAtlas* fonts) {
    auto w = std::unique_ptr<NativeWindow>(new NativeWindow(options.min_inner_size));
    // The desktop places the window, as it does for any new window.
    const Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    w->window_ = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                  options.inner_size.width, options.inner_size.height, flags);
    if (w->window_ == nullptr) return fail(SDL_GetError());
#if !defined(_WIN32)
    set_utf8_window_title(w->window_, options.title);
#endif
    SDL_SetWindowMinimumSize(w->window_, options.min_inner_size.width, options.min_inner_size.height);
    if (options.icon) set_icon(w->window_, *options.icon);
    if (*gl == nullptr) {
      *gl = SDL_GL_CreateContext(w->window_);
      if (*gl == nullptr) return fail(SDL_GetError());
    }
    w->gl_ = *gl;
    SDL_GL_MakeCurrent(w->window_, w->gl_);
    SDL_GL_SetSwapInterval(1);

    w->context_ = ImGui::CreateContext(fonts);
    ScopedContext scope(w->context_);
    ImGui::GetIO().IniFilename = nullptr;
    // Tab moves the focus and Space or Enter presses the focused button.
    ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    apply_visuals(ImGui::GetStyle());
    ImGui_ImplSDL2_InitForOpenGL(w->window_, w->gl_);
    ImGui_ImplOpenGL3_Init(kGlslVersion);
    // After the backend, which installs its own reader of the clipboard.
    ImGui::GetIO().GetClipboardTextFn = &NativeWindow::clipboard_text;
    ImGui::GetIO().ClipboardUserData = w.get();
    w->backends_ = true;
    return w;
  }

  ~NativeWindow() {
    if (context_ != nullptr) {
      SDL_GL_MakeCurrent(window_, gl_);
      {
        ScopedContext scope(context_);
        if (backends_) {
          ImGui_ImplOpenGL3_Shutdown();
          ImGui_ImplSDL2_Shutdown();
        }
      }
      ImGui::DestroyContext(context_);
    }
    if (window_ != nullptr) SDL_DestroyWindow(window_);
  }

  Uint32 id() const { return SDL_GetWindowID(window_); }
  ImGuiContext* context() const { return context_; }

  // Hands an input event to this window's toolkit context.
  void process(const SDL_Event& e) {
    if (e.type == SDL_WINDOWEVENT &&
        (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_RESIZED)) {
      keep_minimum(e.window.data1, e.window.data2);
    }
    ScopedContext scope(context_);
    if (e.type == SDL_TEXTINPUT && !toolkit_holds(e.text.text)) {
      refuse(kTypingRefused);
      SDL_Event kept = e;
      const std::string held = without_unheld_characters(e.text.text);
      if (held.empty()) return;
      SDL_strlcpy(kept.text.text, held.c_str(), sizeof kept.text.text);
      ImGui_ImplSDL2_ProcessEvent(&kept);
      return;
    }
    ImGui_ImplSDL2_ProcessEvent(&e);
  }

  // The note on refused characters, next to the pointer, for a few seconds;
  // within a frame, after the window's own drawing.
  void draw_refusal_note() {
    if (refusal_note_ == nullptr) return;
    if (std::chrono::steady_clock::now() - refused_at_ > kRefusalNoteFor) {
      refusal_note_ = nullptr;
      return;
    }
    wrapped_tooltip(refusal_note_);
    probe_item("refused_characters", refusal_note_, palette::kText);
  }

  // Draws one frame of `draw` and shows it.
  template <class Draw>
  void frame(Draw&& draw) {
    SDL_GL_MakeCurrent(window_, gl_);
    ScopedContext scope(context_);
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    draw();
    // `draw` may have drawn a child window on the same GL context.
    SDL_GL_MakeCurrent(window_, gl_);
    ImGui::Render();
    int width = 0;
    int height = 0;
    SDL_GL_GetDrawableSize(window_, &width, &height);
    glViewport(0, 0, width, height);
    const ImVec4 fill = to_vec4(palette::kWindowFill);
    glClearColor(fill.x, fill.y, fill.z, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    SDL_GL_SwapWindow(window_);
  }

 private:
  explicit NativeWindow(Size minimum) : minimum_(minimum) {}

  static void set_icon(SDL_Window* window, const WindowIcon& icon) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(icon.rgba.data()), icon.width,
                                                              icon.height, 32, icon.width * 4, SDL_PIXELFORMAT_RGBA32);
    if (surface == nullptr) return;  // the window keeps the desktop's icon
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
  }

  // The toolkit's reader of the clipboard, for a paste: a text holding
  // characters beyond U+FFFF reads as empty, so that nothing is pasted.
  static const char* clipboard_text(void* user) {
    auto* self = static_cast<NativeWindow*>(user);
    char* text = SDL_GetClipboardText();
    self->clipboard_ = text != nullptr ? text : "";
    SDL_free(text);
    if (!toolkit_holds(self->clipboard_)) {
      self->clipboard_.clear();
      self->refuse(kPasteRefused);
    }
    return self->clipboard_.c_str();
  }

  void refuse(const char* note) {
    refusal_note_ = note;
    refused_at_ = std::chrono::steady_clock::now();
  }

  // Window managers keep the minimum size from the size hints; without one
  // (a bare X server) a smaller size is answered by resizing back.
  void keep_minimum(int width, int height) {
    if (width >= minimum_.width && height >= minimum_.height) return;
    SDL_SetWindowSize(window_, std::max(width, minimum_.width), std::max(height, minimum_.height));
  }

  // Constant after open().
  const Size minimum_;
  SDL_Window* window_ = nullptr;
  SDL_GLContext gl_ = nullptr;
  ImGuiContext* context_ = nullptr;
  bool backends_ = false;
  std::string clipboard_;  // the last text read from the clipboard, while the toolkit pastes it
  const char* refusal_note_ = nullptr;
  std::chrono::steady_clock::time_point refused_at_;
};

// The open child windows, shown (and drawn) from within the main frame.
class ChildWindows : public ChildWindowHost {
 public:
  ChildWindows(SDL_GLContext* gl, ImFontAtlas* fonts, std::optional<WindowIcon> icon)
      : gl_(gl), fonts_(fonts), icon_(std::move(icon)) {}

  bool show(std::string_view id, const ChildWindowOptions& options, const std::function<void()>& draw) override {
    const std::string key(id);
    auto it = open_.find(key);
    if (it != open_.end() && it->second.closed) {
      close(it);
      return false;
    }
    if (it == open_.end()) {
      NativeOptions native{options.title, options.inner_size, options.min_inner_size, icon_};
      auto window = NativeWindow::open(native, gl_, fonts_);
      keep_main_texture();
      if (!window) return false;
      it = open_.emplace(key, Child{std::move(*window)}).first;
    }
    it->second.shown = true;
    NativeWindow* child = it->second.window.get();
    child->frame([&] {
      draw();
      child->draw_refusal_note();
    });
    keep_main_texture();
    return true;
  }

  // The child window `id` belongs to, or nullptr.
  NativeWindow* find(Uint32 window_id) {
    for (auto& [key, child] : open_) {
      if (child.window->id() == window_id) return child.window.get();
    }
    return nullptr;
  }

  // The user closed the child window `window_id`; true when it was one.
  bool mark_closed(Uint32 window_id) {
    for (auto& [key, child] : open_) {
      if (child.window->id() == window_id) return child.closed = true;
    }
    return false;
  }

  // After each main frame: windows not shown in it close.
  void end_frame() {
    for (auto it = open_.begin(); it != open_.end();) {
      if (!it->second.shown) {
        it = close(it);
      } else {
        it->second.shown = false;
        ++it;
      }
    }
  }

  // Called in every main frame, after the main window's backend has set up
  // its texture, to learn which texture the atlas belongs to.
  void set_main_texture(ImTextureID texture) { main_texture_ = texture; }

  void close_all() {
    while (!open_.empty()) close(open_.begin());
  }

 private:
  struct Child {
    std::unique_ptr<NativeWindow> window;
    bool shown = false;   // shown in the current main frame
    bool closed = false;  // the user closed it
  };

  std::map<std::string, Child>::iterator close(std::map<std::string, Child>::iterator it) {
    it = open_.erase(it);
    keep_main_texture();
    return it;
  }

  void keep_main_texture() {
    if (main_texture_ != ImTextureID{}) fonts_->SetTexID(main_texture_);
  }

  // Constant after construction.
  SDL_GLContext* gl_;
  ImFontAtlas* fonts_;
  const std::optional<WindowIcon> icon_;

  std::map<std::string, Child> open_;
  ImTextureID main_texture_{};
};

// The textures of the application on the one GL context; current whenever
// a frame runs, which is the only time the application loads one.
class GlTextures : public TextureHost {
 public:
  std::uintptr_t create(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height) override {
    while (glGetError() != GL_NO_ERROR) {
    }  // earlier errors are not this texture's
    GLuint texture = 0;
    glGenTextures(1, &texture);
    if (texture == 0) return 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);  // the magnifier shows whole pixels
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GLsizei(width), GLsizei(height), 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    if (glGetError() != GL_NO_ERROR) {
      glDeleteTextures(1, &texture);
      return 0;
    }
    return texture;
  }
  void destroy(std::uintptr_t id) override {
    const GLuint texture = GLuint(id);
    glDeleteTextures(1, &texture);
  }
};

// Everything the loop owns, torn down in reverse order of creation.
struct Shell {
  ~Shell() {
    if (waker) waker->disarm();  // no SDL push after SDL_Quit
    if (children) children->close_all();
    children.reset();
    main.reset();
    delete fonts;
    if (gl != nullptr) SDL_GL_DeleteContext(gl);
    if (sdl) SDL_Quit();
  }
  bool sdl = false;
  SDL_GLContext gl = nullptr;
  ImFontAtlas* fonts = nullptr;
  std::shared_ptr<FrameWaker> waker;
  std::unique_ptr<NativeWindow> main;
  std::unique_ptr<ChildWindows> children;
  GlTextures textures;  // deleted with the GL context
};

int milliseconds_until(GuiContext::TimePoint at) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(at - std::chrono::steady_clock::now());
  return int(std::clamp<std::int64_t>(left.count(), 0, INT_MAX));
}

// SDL falls back to an invisible off-screen window when no desktop answers;
// a window nobody can see would leave the program running unseen. Unless
// the user chose a driver, only the desktop's drivers are tried. Windows
// has one desktop driver, which SDL picks itself.
void choose_video_drivers() {
#if !defined(_WIN32)
  if (platform::env("SDL_VIDEODRIVER")) return;
  const char* drivers = platform::env("WAYLAND_DISPLAY") ? "wayland,x11" : "x11";
  SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers);
#endif
}

}  // namespace

Result<void> run_native(const NativeOptions& options, const AppCreator& create) {
  install_native_message_boxes();
  choose_video_drivers();
  if (widget_probe_file()) set_widget_probe(true);
  Shell shell;
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) return fail(SDL_GetError());
  shell.sdl = true;
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);

  auto waker = FrameWaker::create();
  if (!waker) return fail(waker.error());
  shell.waker = *waker;
  shell.fonts = new ImFontAtlas();
  auto main = NativeWindow::open(options, &shell.gl, shell.fonts);
  if (!main) return fail(main.error());
  shell.main = std::move(*main);
  shell.children = std::make_unique<ChildWindows>(&shell.gl, shell.fonts, options.icon);

  GuiContext gui(shell.waker->handle(), shell.fonts, shell.children.get(), &shell.textures);
  std::unique_ptr<App> app;
  {
    ScopedContext scope(shell.main->context());
    CreationContext creation{gui};
    app = create(creation);
  }

  bool quit = false;
  int frames_owed = 1;  // the first frame
  std::optional<GuiContext::TimePoint> next_frame;
  while (!quit) {
    const int timeout = frames_owed > 0 ? 0 : next_frame ? milliseconds_until(*next_frame) : -1;
    SDL_Event e;
    bool got = timeout < 0 ? SDL_WaitEvent(&e) == 1 : SDL_WaitEventTimeout(&e, timeout) == 1;
    while (got) {
      if (shell.waker->take(e)) {
        frames_owed = std::max(frames_owed, 1);
      } else if (e.type == SDL_QUIT) {
        quit = true;
      } else if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE &&
                 e.window.windowID == shell.main->id()) {
        quit = true;
      } else if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE &&
                 shell.children->mark_closed(e.window.windowID)) {
        frames_owed = std::max(frames_owed, 1);
      } else {
        const Uint32 id = window_id_of(e);
        if (id == 0 || id == shell.main->id()) {
          shell.main->process(e);
        } else if (NativeWindow* child = shell.children->find(id)) {
          child->process(e);
        }
        // The toolkit settles hover and focus one frame after the input.
        frames_owed = 2;
      }
      got = SDL_PollEvent(&e) == 1;
    }
    if (quit) break;
    if (frames_owed == 0 && next_frame && milliseconds_until(*next_frame) > 0) continue;
    frames_owed = std::max(0, frames_owed - 1);
    shell.main->frame([&] {
      shell.children->set_main_texture(shell.fonts->TexID);
      probe_begin_frame();
      app->update(gui);
      shell.main->draw_refusal_note();
      probe_end_frame();
    });
    if (const auto& probe_file = widget_probe_file()) {
      (void)platform::write_file_atomic(*probe_file, probed_widgets_json());  // a test's aid: failures do not matter
    }
    shell.children->end_frame();
    next_frame = gui.take_next_frame();
    if (gui.close_requested()) quit = true;
  }

  {
    ScopedContext scope(shell.main->context());
    app->on_exit();
    app.reset();
  }
  return {};
}

}  // namespace qv::ui
