// POSIX backend of standard_streams.hpp: the streams are bytes already.
#include "qv/platform/standard_streams.hpp"

namespace qv::platform {

void use_binary_standard_streams() {}

}  // namespace qv::platform
