// Windows backend of command_line.hpp: the process's UTF-16 command line,
// split by CommandLineToArgvW (the rules every Windows program's start-up
// code follows).
#include "qv/platform/command_line.hpp"

#include <windows.h>
#include <shellapi.h>

#include "win32_text.hpp"

namespace qv::platform {

std::vector<std::string> command_line_arguments() {
  int count = 0;
  LPWSTR* pieces = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> args;
  if (pieces == nullptr) return args;
  for (int i = 1; i < count; ++i) args.push_back(win32::narrow(pieces[i]));
  ::LocalFree(pieces);
  return args;
}

std::vector<std::string> utf8_arguments(int, char**) { return command_line_arguments(); }

}  // namespace qv::platform
