// The user a Windows process runs as, as the tests compare it: the bytes
// of its token's user SID. Windows only.
#pragma once
#ifdef _WIN32
#include <vector>

namespace qv::testing {

// The user SID of `process` (a process HANDLE with query rights); empty
// when the system does not tell.
std::vector<unsigned char> user_sid_of(void* process);

// The user SID of this process; empty as above.
std::vector<unsigned char> own_user_sid();

}  // namespace qv::testing

#endif
