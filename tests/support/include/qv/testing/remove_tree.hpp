// Removing a test's folder tree when it ends.
//
// std::filesystem::remove_all can loop for ever on Windows (seen under
// Wine) when another thread reads the tree while it goes: a detached worker
// of the program under test may still be scanning its logs. remove_tree()
// walks the tree itself and gives up after a bounded time, leaving what it
// could not remove. On POSIX systems it is remove_all. Any thread; never
// throws.
#pragma once
#include <filesystem>

namespace qv::testing {

void remove_tree(const std::filesystem::path& path) noexcept;

}  // namespace qv::testing
