#include "app/search_runs.hpp"

namespace qv::muster {

SearchRuns::ManualRun SearchRuns::start_manual() {
  manual_ = ManualRun{++last_id_, std::make_shared<std::atomic<bool>>(false)};
  return *manual_;
}

bool SearchRuns::stop_manual() { return manual_ && !manual_->stop->exchange(true); }

void SearchRuns::manual_finished(std::uint64_t id) {
  if (manual_ && manual_->id == id) manual_.reset();
}

std::uint64_t SearchRuns::start_auto() {
  auto_ = ++last_id_;
  return *auto_;
}

void SearchRuns::auto_ended(std::uint64_t id) {
  if (auto_ && *auto_ == id) auto_.reset();
}

}  // namespace qv::muster
