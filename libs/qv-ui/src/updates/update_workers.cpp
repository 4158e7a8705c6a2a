#include "qv/ui/updates/update_workers.hpp"

#include "qv/ui/updates/download.hpp"

namespace qv::ui {

void UpdateLink::send(UpdateEvent event) const {
  if (shell_open && !shell_open->load()) return;
  if (channel) channel->send(std::move(event));
  repaint.request();
}

void update_check_worker(const UpdateLink& link, const std::string& app_id, const std::string& version,
                         const UpdateSite& site, Clock& clock) {
  clock.sleep_for(UpdateCheckConstants::kDelay);
  std::optional<Entry> offer;
  if (site.configured() && (!link.shell_open || link.shell_open->load())) {
    if (const auto catalog = fetch_catalog(site)) {
      for (const Entry& entry : catalog->apps) {
        if (entry.id != app_id) continue;
        if (is_newer_version(entry.version, version)) offer = entry;
        break;  // only the first entry of this id counts
      }
    }
  }
  link.send({UpdateEvent::Available{std::move(offer)}});
}

void update_progress(const UpdateLink& link, std::uint64_t total) { link.send({UpdateEvent::Progress{total}}); }

void update_install_worker(const UpdateLink& link, const Entry& entry, const UpdateSite& site,
                           const std::filesystem::path& temp_root,
                           const std::shared_ptr<std::atomic<bool>>& install_running) {
  auto downloaded =
      download_update(site, entry, [&link](std::uint64_t total) { update_progress(link, total); }, temp_root);
  UpdateEvent::Finished finished;
  if (downloaded) {
    finished.outcome = std::move(*downloaded);
  } else {
    finished.outcome = std::move(downloaded.error());
  }
  if (install_running) install_running->store(false);
  link.send({std::move(finished)});
}

}  // namespace qv::ui
