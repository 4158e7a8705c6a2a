// Without assets/fechar_x.png. In a process of its own: the built-in
// template is looked for once per process.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "publishing/screen/close_button.hpp"
#include "publishing/screen/close_stray_window.hpp"
#include "qv/testing/temp_dir.hpp"
#include "screen_images.hpp"

namespace qv::muster {
namespace {

TEST(CloseButtonTemplate, MissingFileIsReportedAndLookedForOnce) {
  qv::testing::TempDir dir;
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());

  std::mutex mutex;
  std::vector<std::string> lines;
  config::Account account;
  account.cdp_port = 1;  // never contacted
  auto window = game::GameWindow::create(account, config::Json::object(), [&](const std::string& line) {
    std::lock_guard lock(mutex);
    lines.push_back(line);
  });

  EXPECT_FALSE(close_stray_window(*window));
  std::filesystem::create_directories("assets");
  ASSERT_TRUE(write_png_atomic(kCloseButtonAsset, testing::close_x_image(24)));
  EXPECT_FALSE(close_button_template()) << "the file appeared later, but it is not looked for again";
  EXPECT_FALSE(close_stray_window(*window));
  EXPECT_EQ(lines, (std::vector<std::string>{"the close-button image is missing from the installation.",
                                             "the close-button image is missing from the installation."}));
  std::filesystem::current_path(previous);
}

}  // namespace
}  // namespace qv::muster
