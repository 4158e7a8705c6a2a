// POSIX backend of command_line.hpp: main()'s bytes, or /proc's copy.
#include "qv/platform/command_line.hpp"

#include "qv/platform/files.hpp"

namespace qv::platform {

std::vector<std::string> utf8_arguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  return args;
}

std::vector<std::string> command_line_arguments() {
  // One argument per NUL-ended piece, the program name first.
  auto text = read_file("/proc/self/cmdline");
  std::vector<std::string> args;
  if (!text) return args;
  std::size_t start = 0;
  while (start < text->size()) {
    const std::size_t end = text->find('\0', start);
    const std::size_t stop = end == std::string::npos ? text->size() : end;
    args.push_back(text->substr(start, stop - start));
    start = stop + 1;
  }
  if (!args.empty()) args.erase(args.begin());
  return args;
}

}  // namespace qv::platform
