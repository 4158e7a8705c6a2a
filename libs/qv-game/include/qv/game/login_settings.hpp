// The "login" section of the settings as the automatic login reads it.
//
// A plain value: any thread may read a copy. from_section() never fails: a
// missing section, a missing key or a value that breaks a field's rule
// gives that field's default.
#pragma once
#include <chrono>
#include <cstdint>

#include <nlohmann/json.hpp>

namespace qv::game {

struct LoginSettings {
  // How many times the login is tried before the account is given up.
  // Key "max_attempts". A positive integer; anything else gives 2.
  std::uint32_t max_attempts = 2;

  // How long to wait for the game after the form was sent. Key
  // "wait_after_submit", in seconds, fractions allowed. Any number above 0;
  // anything else gives 45 s. Values above a day are held at a day.
  std::chrono::milliseconds wait_after_submit{45000};

  // Whether the window logs the account in at all. Key "enabled". A
  // boolean; anything else gives true.
  bool enabled = true;

  // Reads the "login" object; null or a non-object gives every default.
  static LoginSettings from_section(const nlohmann::ordered_json& section);
};

}  // namespace qv::game
