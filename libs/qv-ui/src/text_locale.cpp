#include "text_locale.hpp"

#include <clocale>
#include <cstring>
#include <string>

namespace qv::ui {
namespace {

// "en_US.UTF-8", "C.utf8": the codeset after the dot, ignoring case and "-".
bool names_utf8(const char* locale) {
  if (locale == nullptr) return false;
  const char* dot = std::strchr(locale, '.');
  if (dot == nullptr) return false;
  std::string codeset;
  for (const char* c = dot + 1; *c != '\0' && *c != '@'; ++c) {
    if (*c != '-') codeset += static_cast<char>(*c >= 'A' && *c <= 'Z' ? *c + 32 : *c);
  }
  return codeset == "utf8";
}

}  // namespace

void use_utf8_text_locale() {
  if (names_utf8(std::setlocale(LC_CTYPE, nullptr))) return;
  if (names_utf8(std::setlocale(LC_CTYPE, ""))) return;
  // The user's locale is "C" or another codeset: the character type of the
  // always-present UTF-8 locale, and nothing else of it.
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) std::setlocale(LC_CTYPE, "C.utf8");
}

}  // namespace qv::ui
