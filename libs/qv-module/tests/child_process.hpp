// A child program with standard streams of the test's choosing, waited for
// with its exit code: what the runner's tests need beyond qv/platform's
// process calls. POSIX: posix_spawn and waitpid; Windows: CreateProcessW
// with inherited handles and the arguments quoted by the command-line
// rules. One test thread at a time.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qv::module::testing {

#if defined(_WIN32)
using NativeStream = void*;  // a HANDLE
#else
using NativeStream = int;    // a descriptor
#endif

// Where one standard stream of the child goes.
struct Stream {
  enum class Kind { Null, File, Native } kind = Kind::Null;
  std::filesystem::path file;  // Kind::File: appended to, created when missing
  NativeStream native{};       // Kind::Native: the test keeps its own copy
};

// One pipe whose ends the test hands out or closes.
class Pipe {
 public:
  Pipe();
  ~Pipe();
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  bool ok() const { return ok_; }
  Stream write_end() const { return {Stream::Kind::Native, {}, write_}; }
  void close_read();
  void close_write();
  // Writes until the next write would block, so a writer after us waits
  // for a reader that never comes.
  void fill();

 private:
  bool ok_ = false;
  NativeStream read_{};
  NativeStream write_{};
  bool read_open_ = false;
  bool write_open_ = false;
};

class Child {
 public:
  // Starts `program` with `args` (after its name), standard input from
  // nothing; nothing when the system refused.
  static std::optional<Child> start(const std::filesystem::path& program, const std::vector<std::string>& args,
                                    const Stream& out, const Stream& err);
  Child(Child&& other) noexcept;
  Child& operator=(Child&&) = delete;
  ~Child();

  // The exit code once the child has ended (on POSIX 128 + the signal that
  // ended it), or nothing when it still runs after `limit`.
  std::optional<std::int64_t> wait(std::chrono::milliseconds limit);

  // Ends the child at once and waits for it.
  void kill();

 private:
  Child() = default;
#if defined(_WIN32)
  void* process_ = nullptr;
#else
  int pid_ = -1;
#endif
  bool ended_ = false;
};

}  // namespace qv::module::testing
