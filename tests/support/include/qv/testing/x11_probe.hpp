// Looking at a program's windows from outside, as a person at the X display
// would: running the desktop's command-line tools and sending the close
// request a window manager sends. For gui tests under Xvfb only.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) would break headers included after it.
#include <X11/Xlib.h>

extern char** environ;

namespace qv::testing {

// The standard output of `argv` (looked up on PATH), run to its end; its
// standard error is dropped. A program that cannot start fails the test.
inline std::string command_output(std::vector<std::string> argv) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  std::string out;
  char buffer[4096];
  ssize_t n = 0;
  while (spawned == 0 && (n = ::read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, std::size_t(n));
  ::close(fds[0]);
  if (spawned != 0) {
    ADD_FAILURE() << argv[0] << " could not be started (is it installed?)";
    return {};
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return out;
}

// What a window manager sends when the user closes window `id` (decimal).
// False when the display or the window could not be reached.
inline bool send_window_close(const std::string& id) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = Window(std::stoul(id));
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  const Status sent = XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
  XFlush(display);
  XCloseDisplay(display);
  return sent != 0;
}

}  // namespace qv::testing
