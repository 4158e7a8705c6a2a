#include "qv/platform/message_box.hpp"

#include <cstdio>
#include <mutex>

#include "native_message_box.hpp"

namespace qv::platform {
namespace {

std::mutex& backend_mutex() {
  static std::mutex m;
  return m;
}

MessageBoxBackend& backend() {
  static MessageBoxBackend b = native_message_box_backend();
  return b;
}

void echo(const std::string& caption, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  std::fflush(stderr);
}

}  // namespace

#ifndef _WIN32
MessageBoxBackend native_message_box_backend() { return {}; }
#endif

void set_message_box_backend(MessageBoxBackend b) {
  const bool empty = !b.show && !b.ask_yes_no;
  std::lock_guard lock(backend_mutex());
  backend() = empty ? native_message_box_backend() : std::move(b);
}

void show_message(BoxKind kind, const std::string& caption, const std::string& text) {
  echo(caption, text);
  MessageBoxBackend b;
  {
    std::lock_guard lock(backend_mutex());
    b = backend();
  }
  if (b.show) b.show(kind, caption, text);
}

bool ask_yes_no(const std::string& caption, const std::string& text) {
  echo(caption, text);
  return ask_yes_no_quietly(caption, text);
}

bool ask_yes_no_quietly(const std::string& caption, const std::string& text) {
  MessageBoxBackend b;
  {
    std::lock_guard lock(backend_mutex());
    b = backend();
  }
  return b.ask_yes_no ? b.ask_yes_no(caption, text) : false;
}

}  // namespace qv::platform
