// Standard output and error as byte streams.
//
// The program's lines end in "\n" alone on every system (the manifest line
// is read by other programs). On Windows the C runtime's text mode would
// write each "\n" as "\r\n"; elsewhere the streams are bytes already.
#pragma once

namespace qv::platform {

// Makes standard output and error write bytes as they are given. Call
// once at start, on the main thread, before anything is written.
void use_binary_standard_streams();

}  // namespace qv::platform
