// Keeping the computer from sleeping while a long job runs.
//
// set_keep_awake(true) asks the desktop for an idle/sleep inhibitor where it
// offers one (systemd-inhibit here); false releases it. Without such a
// service it only records the wish. Thread-safe; callers count holders above
// this layer.
#pragma once

namespace qv::platform {

void set_keep_awake(bool on);

// What was last asked for.
bool keep_awake_requested();

}  // namespace qv::platform
