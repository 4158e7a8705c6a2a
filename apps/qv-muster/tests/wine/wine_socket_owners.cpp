// Linked only into qv-muster-wine-probe, the program the window tests start
// under Wine (never into qv-muster.exe or its package). Wine's socket
// table names no owning process for any listener (its owner reads as 0),
// so the program could never tell whether the browser's DevTools port is
// the user's own and would refuse every browser. Here a port the table
// gives process 0 reads as owned by this program's own process, and so by
// its user; a port the table names a process for keeps the system's
// answer. The table is read without its owners, which Wine looks up at a
// high cost only to name process 0. On a real Windows (no Wine) the seam
// is left unset.
#include <windows.h>

#include <cstdint>

#include "qv/platform/socket_owner_seam.hpp"
#include "qv/testing/environment.hpp"

namespace {

// Installed before main() runs: the program's first look at a listener
// already sees it.
const bool kInstalled = [] {
  if (!qv::testing::running_under_wine()) return false;
  qv::platform::set_socket_owner_seam({
      .owner_pid = [](std::uint16_t, std::uint32_t table_pid) -> std::uint32_t {
        return table_pid == 0 ? ::GetCurrentProcessId() : table_pid;
      },
      .owner_of_process = {},
      .table_without_owners = true,
  });
  return true;
}();

}  // namespace
