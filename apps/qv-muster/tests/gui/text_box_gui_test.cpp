// The text boxes of the real program under the test run's X display,
// driven from outside: a paste holding an emoji (a character the toolkit
// cannot hold) is refused with a note instead of reaching the box as
// U+FFFD, and a paste without one goes in as it is.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

// Last: it brings Xlib.
#include "window_test.hpp"

namespace qv::muster::testing {
namespace {

class TextBoxWindowTest : public WindowTest {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(open_desk("qv-text-box")); }

  // Puts `text` on the desktop's clipboard (on X, xclip stays behind to
  // serve it until another program takes the clipboard).
  void set_clipboard(const std::string& text) const {
#ifdef _WIN32
    ASSERT_TRUE(set_clipboard_text(text));
#else
    const fs::path file = desk_->root() / "clipboard.txt";
    std::ofstream(file, std::ios::binary) << text;
    // Not through a pipe of ours: xclip's server would hold it open.
    ASSERT_EQ(std::system(("xclip -selection clipboard -i '" + file.string() + "' >/dev/null 2>&1 </dev/null").c_str()), 0);
#endif
  }

  // Clicks into `box` and presses Ctrl+V, held across frames.
  void paste_into(const Json& box) const {
    raise_and_focus(window_->window());
    window_->click(box);
    std::this_thread::sleep_for(300ms);
    key_down("ctrl+v");
    std::this_thread::sleep_for(150ms);
    key_up("ctrl+v");
  }
};

TEST_F(TextBoxWindowTest, APasteWithAnEmojiIsRefusedWithANoteAndOthersGoIn) {
  window_ = std::make_unique<ProgramWindow>(desk_->root(), desk_->module());
  ProgramWindow& w = *window_;
  ASSERT_FALSE(w.window().empty()) << "no main window";
  const auto box = w.wait_widget("Blocked realms box");
  ASSERT_TRUE(box);

  set_clipboard("12 \xF0\x9F\x98\x80 13");  // U+1F600 between two realms
  paste_into(*box);
  const auto note = w.wait_widget("refused_characters");
  ASSERT_TRUE(note) << "no note on the refused paste";
  EXPECT_NE((*note)["text"].get<std::string>().find("Nothing was pasted"), std::string::npos);
  const auto refused = w.wait_widget("Blocked realms box");
  ASSERT_TRUE(refused);
  EXPECT_EQ((*refused)["text"], "") << "the box took part of a refused paste";

  set_clipboard("12 13");
  paste_into(*box);
  EXPECT_TRUE(w.wait_widget("Blocked realms box", [](const Json& b) { return b["text"] == "12 13"; }));

  ASSERT_TRUE(qv::muster::testing::request_close(w.window()));
  EXPECT_EQ(w.program().wait_exit(kUiLimit), 0) << w.standard_error();
}

}  // namespace
}  // namespace qv::muster::testing
