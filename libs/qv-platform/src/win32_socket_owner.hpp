// The socket-owner seam under the name that tests/support first used; new
// code includes qv/platform/socket_owner_seam.hpp.
#pragma once
#include "qv/platform/socket_owner_seam.hpp"

#ifdef _WIN32
namespace qv::platform::win32 {
using qv::platform::set_socket_owner_seam;
using qv::platform::SocketOwner;
using qv::platform::SocketOwnerSeam;
}  // namespace qv::platform::win32
#endif
