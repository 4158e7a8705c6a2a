// What the update row shows, and how the updater's events and the user's
// answer move it. Pure; the shell keeps one UpdateState on the GUI thread.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "qv/ui/updates/catalog.hpp"

namespace qv::ui {

// What the updater's workers send to the shell.
struct UpdateEvent {
  // The check's outcome: this application's newer entry, or nothing (no
  // newer version, or the check failed).
  struct Available {
    std::optional<Entry> entry;
  };
  // Installer bytes downloaded so far (a running total).
  struct Progress {
    std::uint64_t bytes = 0;
  };
  // The download ended: the verified installer's path, or an error text.
  struct Finished {
    std::variant<std::filesystem::path, std::string> outcome;
  };
  std::variant<Available, Progress, Finished> kind;
};

struct UpdateState {
  struct Idle {
    bool operator==(const Idle&) const = default;
  };
  struct Available {
    Entry entry;
    bool operator==(const Available&) const = default;
  };
  struct Downloading {
    Entry entry;
    std::uint64_t done = 0;
    bool operator==(const Downloading&) const = default;
  };
  struct Failed {
    Entry entry;
    std::string error;
    bool operator==(const Failed&) const = default;
  };
  std::variant<Idle, Available, Downloading, Failed> kind;

  bool operator==(const UpdateState&) const = default;
};

// The state after `event`. A Finished with an installer path leaves the
// state as it is: the shell runs the installer and then calls
// after_installer().
UpdateState after_event(const UpdateState& state, const UpdateEvent& event);

// The entry on offer to the "update" action (Available or Failed); nothing
// in any other state, where the action is ignored.
std::optional<Entry> offered_entry(const UpdateState& state);

// The state once the user said Yes: Downloading from 0 bytes when an entry
// was on offer, otherwise unchanged.
UpdateState after_accept(const UpdateState& state);

// The state after run_installer while Downloading: Idle when it started
// (no error), Failed with the error otherwise.
UpdateState after_installer(const UpdateState& state, const std::optional<std::string>& error);

}  // namespace qv::ui
