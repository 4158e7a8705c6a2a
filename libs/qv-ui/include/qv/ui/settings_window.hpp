// The suite's Settings window: the shared accounts (config/accounts.json)
// and the shared settings (config/settings.json) under the suite's root,
// edited the same way in every application of the suite.
//
// open_settings_window() reads both files and keeps their stamps; Save
// (save_settings) asks before replacing a file another application wrote
// meanwhile, validates the accounts and writes both files atomically. It
// rewrites only what this window owns: settings.json is read again and
// only the schema's fields of the schema's sections are replaced, so other
// applications' sections and keys this schema does not know stay. The
// window never tells the application that it saved: the application sees
// the files change through their stamps. GUI thread only; the reads, the
// writes and the Yes/No question all run on it.
#pragma once
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "qv/config/file_stamp.hpp"
#include "qv/config/json_values.hpp"
#include "qv/config/paths.hpp"
#include "qv/config/schema.hpp"
#include "qv/ui/accounts_grid.hpp"
#include "qv/ui/colour.hpp"
#include "qv/ui/gui_context.hpp"

namespace qv::ui {

// The edited value of one field: a switch for Toggle fields, a text for
// every other kind (checked only at Save).
using SettingValue = std::variant<bool, std::string>;
// (section key, field key).
using SettingKey = std::pair<std::string, std::string>;
using SettingValues = std::map<SettingKey, SettingValue>;

// The status line's texts and colours.
namespace settings_status {
inline constexpr const char* kOpened = "Shared by every Quelvane Tools app. Changes apply the next time each app opens.";
inline constexpr const char* kNotSaved = "Not saved. Close and open Settings again to see the other app's changes.";
inline constexpr const char* kCouldNotSave = "Could not save: {}";
inline constexpr const char* kSaved =
    "Saved for every app. Mustergate applies the accounts right away; other running apps use them the next time they "
    "open.";
inline constexpr Rgba kGrey{139, 148, 158};
inline constexpr Rgba kRed{248, 81, 73};
inline constexpr Rgba kGreen{63, 185, 80};
}  // namespace settings_status

// The question Save asks when a file changed since the window read it.
inline constexpr const char* kConflictCaption = "Settings";
inline constexpr const char* kConflictText =
    "Another Quelvane Tools app saved the settings while this window was open.\n\nSave anyway? Your values here "
    "replace the ones it saved.";

// One open Settings window.
struct SettingsWindow {
  config::ConfigPaths paths;  // accounts_file and settings_file are used
  AccountGrid rows;           // the four editable accounts, each with its posting tick and method
  std::string status;
  Rgba status_colour = settings_status::kGrey;
  // The files as the window last read or wrote them (opening, or the last
  // Save that wrote both).
  config::FileStamp accounts_stamp;
  config::FileStamp settings_stamp;
  SettingValues values;      // one entry for every field of settings_schema()
  bool has_app_tab = false;  // the application's tab ("Mustergate") is shown
  int tab = 0;               // 0 General, 1 the application's tab
  bool open = true;          // cleared by Close or by the window's close box
};

// Reads both files (a missing or damaged one reads as empty: no accounts,
// the schema's defaults) and gives the window, status "Shared by every ..."
// in grey, on the General tab. Never fails.
SettingsWindow open_settings_window(const config::ConfigPaths& paths, bool has_app_tab);

// Draws the window for one frame as the native window `native` (its own
// window beside the main one, through `gui`), under the fixed `viewport_id`.
// Afterwards `window.open` tells whether it still exists.
void show_settings_window(GuiContext& gui, std::string_view viewport_id, const ChildWindowOptions& native,
                          SettingsWindow& window);

// The Save action. Reports only through the status line and the files:
// "Not saved. ..." (grey) after No to the question; the grid's error (red,
// nothing written); "Could not save: {}" (red) when a write fails (a failed
// settings write leaves the accounts written and the stamps as they were);
// "Saved for every app. ..." (green) when both files were written.
void save_settings(SettingsWindow& window);

// The section `section` as Save writes it: every field of the schema, in
// schema order, the result of coerce_setting on its value in `values` (its
// default when it has none); then the keys of `present` (the section as the
// file holds it now) that the schema does not know, in their order.
config::Json section_object_from_values(const config::SettingsSection& section, const SettingValues& values,
                                        const config::Json& present);

// The settings file as Save writes it: `present` (the file's object now)
// with each section of settings_schema() replaced, in place, by
// section_object_from_values; other sections stay where they are.
config::Json settings_object_from_values(const SettingValues& values, const config::Json& present);

}  // namespace qv::ui
