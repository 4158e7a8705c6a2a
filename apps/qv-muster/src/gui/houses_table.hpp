// The houses table of the central panel: its columns, its cells and the
// text its Copy button puts on the clipboard. GUI thread, inside a panel.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app/found_houses.hpp"

namespace qv::muster {

// Column titles and widths of the houses table, and the text of one cell.
// `now_unix` is the current Unix time in seconds with its fraction.
struct HousesColumn {
  const char* title;
  float width;
};
inline constexpr HousesColumn kHousesColumns[] = {{"Realm", 55}, {"X", 45},           {"Y", 45},
                                                  {"En route", 80}, {"1st arrival", 90}, {"Found at", 135}};
std::string houses_table_cell(const std::vector<FoundHouse>& list, std::size_t row, std::size_t column,
                              double now_unix);

// "K{} X:{} Y:{}" of every house, in list order, one per line.
std::string houses_clipboard_text(const std::vector<FoundHouse>& houses);

// Draws the table of `houses` with `selected` highlighted; the row clicked
// this frame, if any.
std::optional<std::size_t> houses_table(const std::vector<FoundHouse>& houses, std::optional<std::size_t> selected,
                                        double now_unix);

}  // namespace qv::muster
