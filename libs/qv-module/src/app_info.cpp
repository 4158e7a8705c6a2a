#include "qv/module/app_info.hpp"

#include <nlohmann/json.hpp>

#include "qv/base/path_text.hpp"

namespace qv::module {
namespace fs = std::filesystem;

namespace {

bool equals_ascii_ci(const fs::path& name, std::string_view text) {
  const std::string s = qv::path_to_utf8(name);
  if (s.size() != text.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; };
    if (lower(static_cast<unsigned char>(s[i])) != lower(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

}  // namespace

ModuleContext build_context(const AppInfo& info) {
  return ModuleContext{std::string(info.id), std::string(info.name), std::string(info.description),
                       std::string(info.slug), std::string(info.version)};
}

std::string manifest_line(const ModuleContext& context) {
  nlohmann::ordered_json manifest = {{"id", context.id},
                                     {"name", context.name},
                                     {"description", context.description},
                                     {"slug", context.slug},
                                     {"version", context.version}};
  // Invalid UTF-8 in a text must not end the program: it is replaced.
  return manifest.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

ModuleFolders find_folders(const fs::path& executable, std::string_view id) {
  fs::path folder = executable.parent_path();
  if (folder.empty()) folder = ".";
  const fs::path parent = folder.parent_path();
  if (equals_ascii_ci(folder.filename(), id) && !parent.empty() && parent != folder &&
      equals_ascii_ci(parent.filename(), "modules") && !parent.parent_path().empty() &&
      parent.parent_path() != parent) {
    return ModuleFolders{parent.parent_path(), folder};
  }
  return ModuleFolders{folder, folder / "modules" / std::string(id)};
}

ConfigPaths shared_paths_of(const ModuleFolders& folders) { return qv::config::config_paths(folders.root); }

}  // namespace qv::module
