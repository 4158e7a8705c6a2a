// Dialogs without a desktop: what reaches standard error, the answer of an
// unanswerable question, and the open-file dialog through stand-in dialog
// programs on PATH. On Windows, which always has its own boxes and file
// dialog, only the standard-error echo is checked (the boxes recorded
// instead of shown).
#include "qv/ui/dialogs.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "qv/testing/box_recorder.hpp"
#include "qv/testing/environment.hpp"
#include "qv/testing/temp_dir.hpp"

namespace qv::ui {
namespace {
namespace fs = std::filesystem;

class DialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_.path();
    fs::create_directories(dir_ / "bin");
#ifdef _WIN32
    // The system's boxes would wait for a click: they are recorded instead.
    recorder_ = std::make_unique<qv::testing::BoxRecorder>();
#else
    // No desktop: a native box cannot open, so nothing waits for a click.
    environment_.push_back(std::make_unique<qv::testing::ScopedEnv>("DISPLAY", std::nullopt));
    environment_.push_back(std::make_unique<qv::testing::ScopedEnv>("WAYLAND_DISPLAY", std::nullopt));
    environment_.push_back(std::make_unique<qv::testing::ScopedEnv>("PATH", (dir_ / "bin").string()));
#endif
  }

  // A stand-in dialog program: records its arguments, prints `output`.
  void dialog_program(const std::string& name, const std::string& output) {
    const fs::path script = dir_ / "bin" / name;
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" << (dir_ / "args.txt").string()
                          << "'\nprintf '%s' '" << output << "'\n";
    fs::permissions(script, fs::perms::owner_all);
  }
  std::string args() const {
    std::ifstream in(dir_ / "args.txt");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  qv::testing::TempDir temp_;
  fs::path dir_;
  std::vector<std::unique_ptr<qv::testing::ScopedEnv>> environment_;
  std::unique_ptr<qv::testing::BoxRecorder> recorder_;
};

// What only a desktop without boxes and the dialog programs of Linux
// desktops show.
#ifdef _WIN32
#define SKIP_ON_WINDOWS(why) GTEST_SKIP() << why
#else
#define SKIP_ON_WINDOWS(why)
#endif

TEST_F(DialogsTest, MessageBoxesEchoCaptionAndTextWithTheirLineBreaks) {
  ::testing::internal::CaptureStderr();
  info_box("Could not connect", "No window became ready.\n\nOpen the windows");
  error_box("Update", "the site answered 404");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Could not connect: No window became ready.\n\nOpen the windows\nUpdate: the site answered 404\n");
  if (recorder_) {
    EXPECT_EQ(recorder_->boxes(), (std::vector<qv::testing::RecordedBox>{
                                      {"Could not connect", "No window became ready.\n\nOpen the windows"},
                                      {"Update", "the site answered 404"}}));
  }
}

TEST_F(DialogsTest, AQuestionNobodyCanSeeIsAnsweredNoAndLeavesNoLine) {
  SKIP_ON_WINDOWS("Windows always has a desktop to ask on");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(confirm_yes_no("Update", "Update Quelvane Mustergate to v1.6.0?"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr().find("Update:"), std::string::npos);
}

TEST_F(DialogsTest, PickFileGivesTheChosenFileAmongTheDialogsWarnings) {
  SKIP_ON_WINDOWS("the system's own file dialog, which no test can answer, serves Windows");
  std::ofstream(dir_ / "chosen image.png") << "png";
  dialog_program("zenity", "Gtk-Message: 12:00:00: GtkDialog mapped without a transient parent.\n" +
                               (dir_ / "chosen image.png").string() + "\n");
  EXPECT_EQ(pick_file("Choose the reference image"), dir_ / "chosen image.png");
  EXPECT_EQ(args(), "--file-selection\n--title=Choose the reference image\n");
}

// The dialog's answer file tells which file the user chose: it is made
// fresh for each dialog under a name nobody can guess, readable by the user
// only, and removed afterwards.
TEST_F(DialogsTest, PickFileAnswersThroughAFreshPrivateFile) {
  SKIP_ON_WINDOWS("the system's own file dialog, which no test can answer, serves Windows");
  std::ofstream(dir_ / "a.json") << "{}";
  auto tmpdir = std::make_unique<qv::testing::ScopedEnv>("TMPDIR", dir_.string());
  const fs::path seen = dir_ / "answer-files.txt";
  const fs::path script = dir_ / "bin" / "zenity";
  // The answer file is the script's standard output; its name and mode are
  // read before anything else is redirected.
  std::ofstream(script) << "#!/bin/sh\nname=$(/usr/bin/readlink /proc/$$/fd/1)\nmode=$(/usr/bin/stat -L -c %a /proc/$$/fd/1)\n"
                        << "echo \"$name\" >> '" << seen.string() << "'\necho \"$mode\" >> '" << seen.string()
                        << "'\nprintf '%s\\n' '" << (dir_ / "a.json").string() << "'\n";
  fs::permissions(script, fs::perms::owner_all);
  EXPECT_EQ(pick_file("Open"), dir_ / "a.json");
  EXPECT_EQ(pick_file("Open"), dir_ / "a.json");
  tmpdir.reset();

  std::ifstream in(seen);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 4u);
  for (std::size_t i : {0u, 2u}) {
    const fs::path answer = lines[i];
    EXPECT_EQ(answer.parent_path(), dir_);
    EXPECT_EQ(answer.filename().string().rfind("qv-pick-file-", 0), 0u) << answer;
    EXPECT_FALSE(fs::exists(answer)) << "left behind: " << answer;
    EXPECT_EQ(lines[i + 1], "600") << answer;
  }
  EXPECT_NE(lines[0], lines[2]);
}

TEST_F(DialogsTest, PickFileFallsBackToKdialog) {
  SKIP_ON_WINDOWS("the system's own file dialog, which no test can answer, serves Windows");
  std::ofstream(dir_ / "a.json") << "{}";
  dialog_program("kdialog", (dir_ / "a.json").string() + "\n");
  EXPECT_EQ(pick_file("Open"), dir_ / "a.json");
  EXPECT_EQ(args(), "--title\nOpen\n--getopenfilename\n");
}

TEST_F(DialogsTest, PickFileGivesNothingOnCancelOrWithoutADialog) {
  SKIP_ON_WINDOWS("the system's own file dialog, which no test can answer, serves Windows");
  EXPECT_FALSE(pick_file("Open")) << "no dialog program on PATH";
  dialog_program("zenity", "");
  EXPECT_FALSE(pick_file("Open")) << "cancelled";
  dialog_program("zenity", (dir_ / "no such file").string() + "\n");
  EXPECT_FALSE(pick_file("Open")) << "a path that names no file";
}

}  // namespace
}  // namespace qv::ui
