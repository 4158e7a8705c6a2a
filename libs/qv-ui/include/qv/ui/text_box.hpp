// Text boxes that never change a value behind the user's back.
//
// The toolkit holds characters up to U+FFFF only: one beyond (an emoji)
// becomes U+FFFD as soon as a box rewrites its text, which it does on the
// first key pressed in it. The window shell refuses such characters when
// they are typed or pasted (with a note); these boxes keep a value that
// already holds one: it is shown read-only, with a note on hover, and left
// exactly as it was.
//
// GUI thread only, inside a window of the current toolkit context.
#pragma once
#include <imgui.h>

#include <string>
#include <string_view>

namespace qv::ui {

// True when every character of `text` fits the toolkit (none beyond U+FFFF).
bool toolkit_holds(std::string_view text);

// `text` without the characters beyond U+FFFF.
std::string without_unheld_characters(std::string_view text);

// What the note says when a box cannot edit its value.
inline constexpr const char* kUnheldValueNote =
    "This text holds characters (such as emoji) that this box cannot edit; it is kept as it is.";

// ImGui::InputText, ImGui::InputTextWithHint and ImGui::InputTextMultiline
// on a std::string, read-only while `text` holds characters beyond U+FFFF.
// True when the text changed.
bool input_text(const char* id, std::string& text, ImGuiInputTextFlags flags = 0);
bool input_text_with_hint(const char* id, const char* hint, std::string& text, ImGuiInputTextFlags flags = 0);
bool input_text_multiline(const char* id, std::string& text, const ImVec2& size, ImGuiInputTextFlags flags = 0);

}  // namespace qv::ui
