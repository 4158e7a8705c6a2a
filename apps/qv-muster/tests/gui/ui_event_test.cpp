// The UI event channel end to end: a worker's sends wake the GUI thread's
// SDL event wait and reach the application state in order; after the window
// has closed, sends are dropped.
#include <SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "app/app_state.hpp"
#include "app/ui_event.hpp"
#include "gui/frame.hpp"
#include "qv/ui/frame_waker.hpp"

namespace qv::muster {
namespace {
namespace fs = std::filesystem;

// Long enough never to end a healthy run; a wake that never comes fails.
constexpr int kWakeLimitMs = 20000;

class UiEventTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
    auto waker = ui::FrameWaker::create();
    ASSERT_TRUE(waker) << waker.error();
    waker_ = *waker;
    // The log writes relative to the working directory: use an empty one.
    dir_ = fs::temp_directory_path() / ("qv-ui-event-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    previous_dir_ = fs::current_path();
    fs::current_path(dir_);
    app_ = std::make_unique<AppState>(StartInputs{{"muster", "Quelvane Mustergate", "", "qv-mustergate", "1.5.3"},
                                                  {dir_, dir_},
                                                  ui::GuiContext(waker_->handle(), nullptr)});
  }
  void TearDown() override {
    app_.reset();
    if (waker_) waker_->disarm();
    SDL_Quit();
    fs::current_path(previous_dir_);
    fs::remove_all(dir_);
  }

  std::shared_ptr<ui::FrameWaker> waker_;
  std::unique_ptr<AppState> app_;
  fs::path dir_;
  fs::path previous_dir_;
};

TEST_F(UiEventTest, AWorkersEventsWakeTheGuiThreadAndArriveInOrder) {
  constexpr int kEvents = 600;
  const std::size_t before = app_->log_lines.lines().size();  // the start-up lines
  std::jthread worker([sink = app_->events.event_sink] {
    for (int i = 0; i < kEvents; ++i) send_ui_event(sink, UiEvent::Log{"line " + std::to_string(i)});
  });

  int wakes = 0;
  while (app_->log_lines.lines().size() < before + kEvents) {
    SDL_Event event;
    ASSERT_EQ(SDL_WaitEventTimeout(&event, kWakeLimitMs), 1) << "the GUI thread was not woken";
    if (!waker_->take(event)) continue;
    ++wakes;
    drain_ui_events(*app_);
  }
  EXPECT_GE(wakes, 1);
  const auto& lines = app_->log_lines.lines();
  ASSERT_EQ(lines.size(), before + kEvents);
  for (int i = 0; i < kEvents; ++i) {
    const std::string want = "] line " + std::to_string(i);
    const auto& line = lines[before + std::size_t(i)];
    ASSERT_EQ(line.substr(line.size() - want.size()), want) << "event " << i;
  }
}

TEST_F(UiEventTest, ASendAfterTheWindowClosedIsDroppedQuietly) {
  const UiEventSink sink = app_->events.event_sink;
  app_->on_exit();
  send_ui_event(sink, UiEvent::Log{"too late"});
  EXPECT_FALSE(app_->events.event_receiver->try_receive());

  // Once the shell has disarmed its waker, a repaint request from a late
  // worker pushes nothing into a closing SDL.
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  waker_->disarm();
  send_ui_event(sink, UiEvent::Log{"later still"});
  SDL_Event event;
  EXPECT_EQ(SDL_PollEvent(&event), 0);

  app_.reset();  // the sink outlives the state
  send_ui_event(sink, UiEvent::Log{"after the state is gone"});
}

TEST_F(UiEventTest, AFloodOfWakeRequestsCostsOneEventPerFrame) {
  const UiEventSink sink = app_->events.event_sink;
  for (int i = 0; i < 100; ++i) send_ui_event(sink, UiEvent::AutoSearchEnded{});
  SDL_PumpEvents();
  SDL_Event events[8];
  EXPECT_EQ(SDL_PeepEvents(events, 8, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT), 1);
  EXPECT_TRUE(waker_->take(events[0]));
  send_ui_event(sink, UiEvent::AutoSearchEnded{});
  EXPECT_EQ(SDL_PeepEvents(events, 8, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT), 1) << "re-armed after take";
}

// A clock that moves on by `step` whenever it is read.
class SteppingClock : public Clock {
 public:
  explicit SteppingClock(Millis step) : step_(step) {}
  TimePoint now() const override { return TimePoint(Millis(elapsed_ += step_.count())); }
  std::chrono::system_clock::time_point wall_now() const override { return std::chrono::system_clock::now(); }
  void sleep_for(Millis) override {}

 private:
  const Millis step_;
  mutable std::atomic<std::int64_t> elapsed_{0};
};

TEST_F(UiEventTest, AFrameAppliesEventsFor40MsAndLeavesTheRestInOrderForTheNext) {
  SteppingClock clock(Millis(15));  // each event costs 15 ms
  app_->start.clock = &clock;
  constexpr int kEvents = 10;
  const std::size_t before = app_->log_lines.lines().size();  // the start-up lines
  for (int i = 0; i < kEvents; ++i) send_ui_event(app_->events.event_sink, UiEvent::Log{std::to_string(i)});
  // The sends' one wake-up, taken by the frame that drains them.
  SDL_PumpEvents();
  SDL_Event wake;
  ASSERT_EQ(SDL_PeepEvents(&wake, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT), 1);
  ASSERT_TRUE(waker_->take(wake));

  const int first = drain_ui_events(*app_);
  EXPECT_GT(first, 0);
  EXPECT_LT(first, kEvents) << "one frame must not apply events past its budget";
  // No sender wakes the GUI again: the frame that left events asks for the next.
  SDL_PumpEvents();
  ASSERT_EQ(SDL_PeepEvents(&wake, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT), 1) << "the rest waits for input";
  EXPECT_TRUE(waker_->take(wake));
  int total = first;
  while (total < kEvents) {
    const int more = drain_ui_events(*app_);
    ASSERT_GT(more, 0);
    total += more;
  }
  EXPECT_EQ(total, kEvents);
  const auto& lines = app_->log_lines.lines();
  ASSERT_EQ(lines.size(), before + kEvents);
  for (int i = 0; i < kEvents; ++i) EXPECT_TRUE(lines[before + std::size_t(i)].ends_with("] " + std::to_string(i)));
}

}  // namespace
}  // namespace qv::muster
