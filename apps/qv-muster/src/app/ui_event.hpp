// The UI event channel: the one way a worker reports to the GUI thread.
//
// A worker holds a copy of UiEventSink and never touches AppState; it sends
// UiEvent values (data, not closures). send_ui_event() never blocks: it puts
// the event on one unbounded many-producer channel and asks the GUI for a
// frame at once, so the event is handled in the next frame even without
// input. Once the window has closed the channel is closed and an event sent
// then is dropped without a message. Events of one sender arrive in the order
// sent. UiEventSink copies may be used on any thread; the receiving end
// belongs to the GUI thread.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "publishing/account_window.hpp"
#include "publishing/chat_options.hpp"
#include "qv/players/records.hpp"
#include "qv/base/channel.hpp"
#include "search/sweep_event.hpp"
#include "search/sweeper.hpp"
#include "qv/ui/colour.hpp"
#include "qv/ui/repaint.hpp"

namespace qv::muster {

// Game windows as the GUI and its jobs share them.
using WindowList = std::vector<std::shared_ptr<AccountWindow>>;

// What the Chat options jobs report (UiEvent::ChatOptions).
struct ChatOptionsEvent {
  // New text and colour of the window's status line.
  struct Status {
    std::string text;
    ui::Rgba colour;
  };
  // The profiles found in one scanned realm.
  struct ScanResults {
    std::vector<players::PlayerProfile> profiles;
  };
  // The answer to one clan-names request.
  struct ClanNames {
    std::vector<std::pair<std::int64_t, std::string>> names;
  };
  // The realm scan has ended (its last event, also after a stop).
  struct ScanDone {};
  // A generate or apply job has ended (its last event).
  struct ChatWorkDone {};
  // The chat the generate job has just created and made current.
  struct ChatGenerated {
    std::string name;
    std::string url;
  };
  // The add-by-hand job's result: the members, the entries it resolved
  // (as typed) and those it did not.
  struct HandAdded {
    std::vector<ChatMember> members;
    std::vector<std::string> found_entries;
    std::vector<std::string> not_found;
  };

  using Kind = std::variant<Status, ScanResults, ClanNames, ScanDone, ChatWorkDone, ChatGenerated, HandAdded>;

  template <class T>
    requires std::is_constructible_v<Kind, T&&> && (!std::is_same_v<std::remove_cvref_t<T>, ChatOptionsEvent>)
  ChatOptionsEvent(T&& value) : kind(std::forward<T>(value)) {}

  Kind kind;
};

// One message from a worker to the GUI; a new kind is one struct here and
// one alternative in Kind.
struct UiEvent {
  // A line for the application log.
  struct Log {
    std::string text;
  };
  // A game window's sweep progress.
  struct Progress {
    std::string label;      // the window's label
    std::string text;       // its progress line
    float fraction = 0.0f;  // 0 to 1
  };
  // A house that no game window had reported before.
  struct HouseFound {
    HouseRecord house;
  };
  // One step of the auto search, unchanged.
  struct AutoSearch {
    SweepEvent event;
  };
  // The state of one realm in the manual search ("found", "cancelled", ...).
  struct RealmState {
    std::string state;
    std::int64_t realm = 0;
  };
  // The auto search numbered `run` has ended.
  struct AutoSearchEnded {
    std::uint64_t run = 0;
  };
  // The manual search numbered `run` has ended.
  struct ManualSearchFinished {
    std::uint64_t run = 0;
  };
  // The windows whose page answers (after "Open windows" or the watcher).
  struct WindowsChanged {
    WindowList windows;
  };
  // A connection task has ended: window label to ready flag, in label order.
  struct ConnectFinished {
    std::map<std::string, bool> ready;
  };
  // One report of a Chat options job.
  struct ChatOptions {
    ChatOptionsEvent event;
  };
  // The external test message's outcome.
  struct ExternalTestResult {
    std::string text;
    ui::Rgba colour;
  };
  // A calibration screenshot, or why there is none.
  struct CalibrationShot {
    struct Image {
      std::vector<std::uint8_t> rgba;  // 8-bit RGBA, row by row
      std::uint32_t width = 0;
      std::uint32_t height = 0;
      std::uint32_t viewport_width = 0;   // the game page's viewport, CSS pixels
      std::uint32_t viewport_height = 0;
      // The score of each calibrated screen check in this shot, worked out
      // on the shot's worker (step key, 0 to 1).
      std::vector<std::pair<std::string, double>> scores;
    };
    std::variant<Image, std::string> shot;
  };

  using Kind = std::variant<Log, Progress, HouseFound, RealmState, AutoSearch, AutoSearchEnded, ManualSearchFinished, WindowsChanged,
                            ConnectFinished, ChatOptions, ExternalTestResult, CalibrationShot>;

  template <class T>
    requires std::is_constructible_v<Kind, T&&> && (!std::is_same_v<std::remove_cvref_t<T>, UiEvent>)
  UiEvent(T&& value) : kind(std::forward<T>(value)) {}  // implicit: send_ui_event(sink, UiEvent::Log{...})

  Kind kind;
};

using UiEventChannel = Channel<UiEvent>;

// The sending side of the channel together with the GUI's repaint handle.
// Cheap to copy; every worker and callback holds its own copy.
struct UiEventSink {
  std::shared_ptr<UiEventChannel> channel;
  ui::Repaint repaint;
};

// Puts `event` on the channel (dropped silently when it is closed) and asks
// the GUI for an immediate frame. Never blocks.
void send_ui_event(const UiEventSink& sink, UiEvent event);

// Starts a detached worker thread running `job` (which owns its copy of the
// sink and its shared handles). Workers are never joined. A system that
// refuses the thread ends the process as a fatal error, "failed to spawn
// thread".
void spawn_worker(std::string name, std::function<void()> job);

}  // namespace qv::muster
