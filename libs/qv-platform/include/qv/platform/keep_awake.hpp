// Keeping the computer from sleeping while a long job runs.
//
// set_keep_awake(true) asks the system to keep the machine and the display
// awake; false withdraws the request. On Windows that is
// SetThreadExecutionState, whose request belongs to the calling thread: the
// thread that asked withdraws it (or ends, which withdraws it too).
// Elsewhere an idle/sleep inhibitor of the desktop where it offers one
// (systemd-inhibit), process-wide; without such a service only the wish is
// recorded. Thread-safe; callers count holders above this layer.
#pragma once

namespace qv::platform {

void set_keep_awake(bool on);

// What was last asked for.
bool keep_awake_requested();

}  // namespace qv::platform
