// One running instance per application id among the user's processes.
//
// The two locks stand for the named mutexes "Local\QuelvaneTools_<id>" and
// "Local\QuelvaneTools_<id>_ready" and are held until the process ends;
// programs we start never inherit them. Call from the main thread (the
// first) or the GUI thread (the second); each is taken at most once.
#pragma once
#include <string>
#include <string_view>

namespace qv::module {

// "Local\QuelvaneTools_" + id + suffix.
std::string instance_mutex_name(std::string_view id, std::string_view suffix = "");

// True unless another process holds the instance lock of `id`; a lock that
// cannot be checked at all counts as the first instance (the reason goes to
// standard error as "instance lock: <why>").
bool is_first_instance(std::string_view id);

// Takes the "_ready" lock of `id` for the rest of the process, telling
// other processes the application is up. Failures are ignored.
void signal_ready(std::string_view id);

// True while some process holds the "_ready" lock of `id`.
bool is_ready(std::string_view id);

}  // namespace qv::module
