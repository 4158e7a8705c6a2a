// The steps of an atomic write, as tests see them: that every file moved
// over a target was flushed whole first (a power cut keeps only what was
// flushed). Windows only; the POSIX tests watch fsync() and rename().
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>

namespace qv::platform::win32 {

enum class FileStep { Flushed, Moved };

// Called with the step, the temporary file and its size in bytes (Moved:
// the size the file had when it was moved). Set by tests only; an empty
// function stops the calls.
using FileStepObserver = std::function<void(FileStep, const std::filesystem::path& temporary, std::uint64_t size)>;
void set_file_step_observer(FileStepObserver observer);

}  // namespace qv::platform::win32
