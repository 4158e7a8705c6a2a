// Paths and the UTF-8 texts that name them.
//
// Every text of the program is UTF-8. A std::string turned into a path as
// it is (fs::path(text), dir / text) is read in the ANSI code page on
// Windows, and path::string() goes back the same way and can throw; these
// two are the one crossing instead. On POSIX systems a path is its bytes,
// so both are plain copies there and even names that are not valid UTF-8
// come back as they went in. On Windows bytes that are not UTF-8 become
// U+FFFD, and so do lone surrogates of a UTF-16 name: neither throws.
// Pure functions: any thread.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace qv {

// The path named by the UTF-8 text `text`.
std::filesystem::path path_from_utf8(std::string_view text);

// The UTF-8 text of `path`, for messages, logs and files.
std::string path_to_utf8(const std::filesystem::path& path);

// UTF-16 of UTF-8 text and back, each broken sequence replaced by U+FFFD:
// the conversion the two above use where paths are UTF-16.
std::u16string utf16_from_utf8(std::string_view text);
std::string utf8_from_utf16(std::u16string_view text);

#if defined(_WIN32)
// The same in the system's wide text (wchar_t is UTF-16 on Windows), for
// the W calls of Windows code and its tests.
std::wstring wide_from_utf8(std::string_view text);
std::string utf8_from_wide(std::wstring_view text);
#endif

}  // namespace qv
