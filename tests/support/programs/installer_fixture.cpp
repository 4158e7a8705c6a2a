// The installer fixture as a Windows program (a shell script elsewhere):
// it writes the arguments it was given, one a line, to a file and ends as
// told. What to do travels appended to its own file, after the marker
// (update_site.cpp writes it), so that the bytes a test serves or copies
// are the whole fixture: "<marker><arguments file, UTF-8>\n<end>\n" with
// <end> one of "exit0", "sleep5", "exit3".
#include <windows.h>
#include <shellapi.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "qv/base/path_text.hpp"

namespace {

constexpr char kMarker[] = "\n#qv-installer-fixture\n";

}  // namespace

int main() {
  std::wstring self(32768, L'\0');
  self.resize(::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  std::ifstream in(std::filesystem::path(self), std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto at = bytes.rfind(kMarker);
  if (at == std::string::npos) return 90;
  const std::string told = bytes.substr(at + sizeof kMarker - 1);
  const auto line_end = told.find('\n');
  if (line_end == std::string::npos) return 91;
  const std::string file = told.substr(0, line_end);
  const std::string end = told.substr(line_end + 1, told.find('\n', line_end + 1) - line_end - 1);

  int count = 0;
  wchar_t** args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::ofstream out(qv::path_from_utf8(file), std::ios::binary);
  for (int i = 1; args != nullptr && i < count; ++i) out << qv::utf8_from_wide(args[i]) << '\n';
  out.close();
  ::LocalFree(args);
  if (end == "sleep5") {
    ::Sleep(5000);
    return 0;
  }
  return end == "exit3" ? 3 : 0;
}
