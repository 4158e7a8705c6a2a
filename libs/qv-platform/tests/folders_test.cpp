// The folders the program names after the Windows ones, the environment
// and the working directory.
#include "qv/platform/folders.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "qv/testing/temp_dir.hpp"

#ifdef _WIN32
#include <windows.h>

#include "win32_text.hpp"
#endif

namespace qv::platform {
namespace {

namespace fs = std::filesystem;

TEST(Folders, WorkingDirectoryChangesOrSaysWhyNamingTheFolder) {
  qv::testing::TempDir dir;
  const fs::path before = fs::current_path();
  ASSERT_TRUE(set_working_dir(dir.path()));
  EXPECT_TRUE(fs::equivalent(fs::current_path(), dir.path()));
  fs::current_path(before);
  const auto missing = set_working_dir(dir / "missing");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("missing: "), std::string::npos) << missing.error();
  EXPECT_FALSE(executable_path().empty());
}

#ifdef _WIN32
// Sets (or, for nullptr, unsets) a variable for the length of a test.
class Variable {
 public:
  Variable(const std::string& name, const char* value) : name_(win32::widen(name)) {
    wchar_t buffer[32768];
    const DWORD length = ::GetEnvironmentVariableW(name_.c_str(), buffer, 32768);
    if (length > 0 && length < 32768) old_ = std::wstring(buffer, length);
    ::SetEnvironmentVariableW(name_.c_str(), value ? win32::widen(value).c_str() : nullptr);
  }
  ~Variable() { ::SetEnvironmentVariableW(name_.c_str(), old_ ? old_->c_str() : nullptr); }

 private:
  std::wstring name_;
  std::optional<std::wstring> old_;
};

TEST(Folders, KnownFoldersComeFromTheEnvironmentWithTheSystemsDefaults) {
  {
    Variable windir("WINDIR", nullptr);
    EXPECT_EQ(known_folder(KnownFolder::Windows), fs::path(L"C:\\Windows"));
    Variable files("ProgramFiles", nullptr);
    EXPECT_EQ(known_folder(KnownFolder::ProgramFiles), fs::path(L"C:\\Program Files"));
  }
  Variable windir("WINDIR", "D:\\Wín");
  EXPECT_EQ(known_folder(KnownFolder::Windows), win32::path_of("D:\\Wín"));
  Variable x86("ProgramFiles(x86)", "E:\\x86 programs");
  EXPECT_EQ(known_folder(KnownFolder::ProgramFilesX86), fs::path(L"E:\\x86 programs"));
  Variable local("LocalAppData", "F:\\Dados\\Local");
  EXPECT_EQ(known_folder(KnownFolder::LocalAppData), fs::path(L"F:\\Dados\\Local"));
  EXPECT_EQ(env("LocalAppData"), "F:\\Dados\\Local");  // names are the system's: any case
  EXPECT_EQ(env("localappdata"), "F:\\Dados\\Local");
  {
    // Without USERPROFILE the profiles lie under the working directory.
    Variable profile("USERPROFILE", nullptr);
    EXPECT_EQ(known_folder(KnownFolder::UserProfile) / ".quelvane_profiles", fs::path(".quelvane_profiles"));
  }
  Variable profile("USERPROFILE", "C:\\Users\\José");
  EXPECT_EQ(win32::path_text(known_folder(KnownFolder::UserProfile)), "C:\\Users\\José");
  EXPECT_FALSE(env("QV_NO_SUCH_VARIABLE"));
  const fs::path temp = known_folder(KnownFolder::Temp);
  EXPECT_TRUE(fs::is_directory(temp)) << win32::path_text(temp);
  EXPECT_EQ(user_temp_folder(), temp / "quelvane");
}

TEST(Folders, FontsAreFoundInTheWindowsFontsFolderIgnoringCase) {
  qv::testing::TempDir dir;
  fs::create_directories(dir / "Fonts");
  std::FILE* font = _wfopen((dir / "Fonts" / "SegoeUI.TTF").c_str(), L"wb");
  ASSERT_NE(font, nullptr);
  std::fclose(font);
  Variable windir("WINDIR", win32::path_text(dir.path()).c_str());
  ASSERT_EQ(font_folders(), std::vector<fs::path>{dir / "Fonts"});
  EXPECT_EQ(find_font("segoeui.ttf", {}), dir / "Fonts" / "SegoeUI.TTF");
  EXPECT_EQ(find_font("tahoma.ttf", {"nothing.ttf", "segoeui.ttf"}), dir / "Fonts" / "SegoeUI.TTF");
  EXPECT_FALSE(find_font("tahoma.ttf", {}));
}
#endif

}  // namespace
}  // namespace qv::platform
