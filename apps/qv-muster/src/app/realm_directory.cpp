#include "app/realm_directory.hpp"

#include <mutex>

namespace qv::muster {

std::optional<std::string> AppRealmDirectory::realm_address(std::int64_t realm) const {
  std::lock_guard lock(hosts_->mutex);
  return hosts_->hosts.realm_url(realm);
}

}  // namespace qv::muster
