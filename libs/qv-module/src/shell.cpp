#include "qv/module/shell.hpp"

#include "qv/platform/message_box.hpp"
#include "qv/platform/process.hpp"

namespace qv::module {

void message_box(const std::string& caption, const std::string& text, bool is_error) {
  qv::platform::show_message(is_error ? qv::platform::BoxKind::Error : qv::platform::BoxKind::Info, caption, text);
}

Result<void> open_web_address(const std::string& address) { return qv::platform::open_url(address); }

Result<std::uint32_t> run_and_wait(const std::filesystem::path& program, const std::vector<std::string>& args) {
  auto code = qv::platform::run_and_wait(program, args, std::nullopt);
  if (!code) return fail(code.error());
  return static_cast<std::uint32_t>(*code);
}

}  // namespace qv::module
