#include "qv/module/app_info.hpp"

#include <gtest/gtest.h>

namespace qv::module {
namespace {

struct FolderCase {
  const char* name;
  const char* executable;
  const char* root;
  const char* module_dir;
};

TEST(FindFolders, ThreeLayouts) {
  const FolderCase cases[] = {
      {"inside the suite, names compared ignoring case", "/Suite/Modules/MUSTER/app", "/Suite", "/Suite/Modules/MUSTER"},
      {"plain folder is the root", "/Apps/app", "/Apps", "/Apps/modules/muster"},
      {"named like the id but not in modules", "/x/muster/app", "/x/muster", "/x/muster/modules/muster"},
      {"a folder only named like modules", "/x/mymodules/muster/app", "/x/mymodules/muster",
       "/x/mymodules/muster/modules/muster"},
      {"modules without a parent", "modules/muster/app", "modules/muster", "modules/muster/modules/muster"},
      {"no folder at all", "app", ".", "./modules/muster"},
  };
  for (const auto& c : cases) {
    const ModuleFolders f = find_folders(c.executable, "muster");
    EXPECT_EQ(f.root, std::filesystem::path(c.root)) << c.name;
    EXPECT_EQ(f.module_dir, std::filesystem::path(c.module_dir)) << c.name;
  }
}

TEST(SharedPaths, LieUnderTheRoot) {
  const auto paths = shared_paths_of({"/Suite", "/Suite/modules/muster"});
  EXPECT_EQ(paths.modules_dir, std::filesystem::path("/Suite/modules"));
  EXPECT_EQ(paths.accounts_file, std::filesystem::path("/Suite/config/accounts.json"));
  EXPECT_EQ(paths.settings_file, std::filesystem::path("/Suite/config/settings.json"));
}

TEST(Manifest, CompactJsonInKeyOrderWithEscaping) {
  const AppInfo info{"muster", "Quelvane \"Muster\"", "a\\b\nc — ok", "qv-mustergate", "1.5.3"};
  EXPECT_EQ(manifest_line(build_context(info)),
            "{\"id\":\"muster\",\"name\":\"Quelvane \\\"Muster\\\"\",\"description\":\"a\\\\b\\nc — ok\","
            "\"slug\":\"qv-mustergate\",\"version\":\"1.5.3\"}\n");
}

}  // namespace
}  // namespace qv::module
