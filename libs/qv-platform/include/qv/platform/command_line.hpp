// The arguments the process was started with, as UTF-8 texts.
//
// On Windows main() gets its arguments in the ANSI code page, which loses
// every character outside it; there they are read again from the system's
// UTF-16 command line, split by the system's own rules. Elsewhere they are
// the bytes the system gave. Thread-safe.
#pragma once
#include <string>
#include <vector>

namespace qv::platform {

// main()'s arguments after the program name. On Windows `argc` and `argv`
// are not used: the command line of the process is read instead.
std::vector<std::string> utf8_arguments(int argc, char** argv);

// The arguments of the running process after the program name, from the
// system alone; empty when it cannot tell them.
std::vector<std::string> command_line_arguments();

}  // namespace qv::platform
