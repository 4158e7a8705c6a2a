// The base of the tests of the real program's windows: a desk of the test's
// own under the run's display (on X refused without one), the program's window
// once started, and on a failure the screen kept as a picture with the
// program's standard error. Include it last: it brings Xlib.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "program_window.hpp"

namespace qv::muster::testing {

using Json = nlohmann::json;

// The colours the window draws its status texts in, as the probe gives them.
inline const Json kGreen = Json::array({63, 185, 80});
inline const Json kRed = Json::array({248, 81, 73});
inline const Json kGrey = Json::array({139, 148, 158});
// Upper bound for the program to connect the desk's chromium on a busy machine.
inline constexpr auto kConnectLimit = 150s;

class WindowTest : public ::testing::Test {
 protected:
  // Builds the desk `name` (see WindowDesk); call it from SetUp through
  // ASSERT_NO_FATAL_FAILURE. The name also names the kept screen.
  void open_desk(const std::string& name, Json account_fields = Json::object(), bool with_chat = false) {
#ifndef _WIN32
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "the gui tests need an X display (run under xvfb-run)";
#endif
    name_ = name;
    desk_ = std::make_unique<WindowDesk>(name, std::move(account_fields), with_chat);
    ASSERT_TRUE(desk_->error().empty()) << desk_->error();
  }

  void TearDown() override {
    if (HasFailure() && window_) desk_->keep_screen(name_, window_->standard_error());
    window_.reset();
    release();
    desk_.reset();
  }
  // The main window's connection dot once it shows the desk's one window
  // connected.
  static std::optional<Json> wait_connected(const ProgramWindow& w) {
    return w.wait_widget("connection_dot", [](const Json& x) { return x["text"] == "● 1/1 window(s)"; }, kConnectLimit);
  }
  // What a test holds on the desk, let go after the program and before the desk.
  virtual void release() {}

  std::unique_ptr<WindowDesk> desk_;
  std::unique_ptr<ProgramWindow> window_;

 private:
  std::string name_;
};

}  // namespace qv::muster::testing
