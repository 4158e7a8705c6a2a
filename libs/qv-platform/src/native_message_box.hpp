// The system's own message box, where the platform has one that needs no
// window layer (MessageBoxW on Windows); elsewhere an empty backend.
#pragma once
#include "qv/platform/message_box.hpp"

namespace qv::platform {

MessageBoxBackend native_message_box_backend();

}  // namespace qv::platform
