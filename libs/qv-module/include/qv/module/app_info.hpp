// What an application of the suite is and where it lives.
//
// AppInfo is constant data built into the program; ModuleContext is the
// owned copy that the runner hands to the application entry; ModuleFolders
// are the suite's root folder and this application's module folder. Plain
// values; any thread.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "qv/config/paths.hpp"

namespace qv::module {

// The application's fixed description, for example
//   constexpr AppInfo kApp{"muster", "Quelvane Mustergate", "...", "qv-mustergate", "1.5.3"};
struct AppInfo {
  std::string_view id;
  std::string_view name;
  std::string_view description;
  std::string_view slug;
  std::string_view version;
};

// Owned copies of the AppInfo texts, in the same order.
struct ModuleContext {
  std::string id;
  std::string name;
  std::string description;
  std::string slug;
  std::string version;
};

// The suite's root folder (holds "config", "logs" and "modules") and this
// application's folder, the working directory from start-up on. Paths hold
// what the system gives; they need not be valid UTF-8.
struct ModuleFolders {
  std::filesystem::path root;
  std::filesystem::path module_dir;
};

using ConfigPaths = qv::config::ConfigPaths;

// A plain copy of the texts.
ModuleContext build_context(const AppInfo& info);

// The "--manifest" answer: one line of compact JSON with the keys "id",
// "name", "description", "slug", "version", ending in "\n".
std::string manifest_line(const ModuleContext& context);

// The folders of an executable at `executable` for application `id`: its
// folder D is the module folder when D is named like the id and lies in a
// folder "modules" (both ignoring ASCII case), whose parent is then the
// root; otherwise D is the root and D/"modules"/id the module folder (not
// created here).
ModuleFolders find_folders(const std::filesystem::path& executable, std::string_view id);

// The shared paths under folders.root (config_paths of the root).
ConfigPaths shared_paths_of(const ModuleFolders& folders);

}  // namespace qv::module
