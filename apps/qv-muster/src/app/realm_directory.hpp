// The search's view of the realms: the application's realm-host map and
// blocked realms behind the RealmDirectory interface. One is made per
// search start and shared by the plan and the run; every call takes only
// the lock of the object it reads, briefly, and may come from any thread.
#pragma once
#include <memory>

#include "qv/game/realm_hosts.hpp"
#include "search/blocked_realms.hpp"
#include "search/realm_list.hpp"

namespace qv::muster {

class AppRealmDirectory : public RealmDirectory {
 public:
  AppRealmDirectory(std::shared_ptr<game::SharedRealmHosts> hosts, std::shared_ptr<BlockedRealms> blocked)
      : hosts_(std::move(hosts)), blocked_(std::move(blocked)) {}

  // The realm's endpoint from the host map, under its mutex.
  std::optional<std::string> realm_address(std::int64_t realm) const override;
  bool is_realm_blocked(std::int64_t realm) const override { return blocked_->contains(realm); }

 private:
  // Constant after construction; the objects guard themselves.
  const std::shared_ptr<game::SharedRealmHosts> hosts_;
  const std::shared_ptr<BlockedRealms> blocked_;
};

}  // namespace qv::muster
