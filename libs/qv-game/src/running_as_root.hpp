// Whether this process runs with root rights (the browser's sandbox refuses
// to start as root, so only then does the launch switch it off).
// FIXME: belongs in qv-platform (process.hpp); kept here until it is there.
#pragma once

namespace qv::game {

bool running_as_root();

}  // namespace qv::game
