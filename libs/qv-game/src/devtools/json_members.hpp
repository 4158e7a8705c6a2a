// Members of the JSON objects that the browser and the page hand back, read
// without trusting their shape: a missing member or one of another type is
// absent, never an exception.
#pragma once
#include <string>

#include <nlohmann/json.hpp>

namespace qv::game::detail {

// object[key] when `object` is an object and that member is a text; else "".
inline std::string text_member(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// &object[key] when `object` is an object and that member is one too; else
// null.
inline const nlohmann::json* object_member(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it != object.end() && it->is_object() ? &*it : nullptr;
}

}  // namespace qv::game::detail
