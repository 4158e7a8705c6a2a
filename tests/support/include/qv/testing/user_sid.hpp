// The user this Windows process runs as, as the tests compare it: the
// bytes of its token's user SID. Windows only.
#pragma once
#ifdef _WIN32
#include <vector>

namespace qv::testing {

// The user SID of this process; empty when the system does not tell.
std::vector<unsigned char> own_user_sid();

}  // namespace qv::testing

#endif
