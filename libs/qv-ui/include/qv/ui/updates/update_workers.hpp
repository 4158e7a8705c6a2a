// The updater's worker threads and what they share with the shell.
//
// Workers never touch the shell: they send UpdateEvents on its channel and
// ask for a repaint after each send. A send after the shell has gone is
// dropped. Each body runs on a detached thread of its own.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "qv/base/channel.hpp"
#include "qv/base/clock.hpp"
#include "qv/ui/repaint.hpp"
#include "qv/ui/update_state.hpp"
#include "qv/ui/updates/update_site.hpp"

namespace qv::ui {

struct UpdateCheckConstants {
  // The one check waits this long after start.
  static constexpr std::chrono::seconds kDelay{5};
};

// A worker's way back to the shell.
struct UpdateLink {
  std::shared_ptr<Channel<UpdateEvent>> channel;
  Repaint repaint;
  // On while the shell lives; cleared when it goes, so a late worker sends
  // nothing and the check fetches nothing.
  std::shared_ptr<std::atomic<bool>> shell_open;

  // Sends `event` and asks for a repaint; dropped once the shell is gone.
  void send(UpdateEvent event) const;
};

// Waits kDelay on `clock`, fetches the catalog and sends one Available:
// the first entry with `app_id` when it is newer than `version`, otherwise
// none. Failures are silent. An unconfigured site fetches nothing.
void update_check_worker(const UpdateLink& link, const std::string& app_id, const std::string& version,
                         const UpdateSite& site, Clock& clock);

// The progress callback of a download: one Progress per block.
void update_progress(const UpdateLink& link, std::uint64_t total);

// Downloads `entry` (download_update into `temp_root`) and sends Finished.
// `install_running` is cleared at the end.
void update_install_worker(const UpdateLink& link, const Entry& entry, const UpdateSite& site,
                           const std::filesystem::path& temp_root,
                           const std::shared_ptr<std::atomic<bool>>& install_running);

}  // namespace qv::ui
