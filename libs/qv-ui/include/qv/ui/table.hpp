// The one table widget of the suite's windows.
//
// The caller declares its columns, says how many rows there are and which
// one is selected, and answers the text of any cell on demand. show_table
// draws a striped table with a fixed header that scrolls over every row but
// builds only the rows in view, so a table of a realm's thousands of players
// costs what its visible rows cost. A secondary click on a cell opens a menu
// that copies the cell, its row, its column or the whole table as
// tab-separated text; the text is on the clipboard when show_table returns.
//
// GUI thread only, inside a window of the current toolkit context. The
// callbacks run during the call.
#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/ui/colour.hpp"

namespace qv::ui {

struct TableColumn {
  std::string title;
  float width = 0;  // initial width in pixels; never narrower than kMinColumnWidth
};

struct TableOutcome {
  std::optional<std::size_t> clicked_row;         // primary click in this frame
  std::optional<std::size_t> double_clicked_row;  // primary double click in this frame
};

inline constexpr float kTableRowHeight = 22.0f;
inline constexpr float kMinColumnWidth = 24.0f;

// Text of cell (row, column); called only with row < rows and column < the
// number of the caller's columns.
using CellText = std::function<std::string(std::size_t row, std::size_t column)>;
// Colour of a row's texts, or nothing for the normal text colour.
using RowColour = std::function<std::optional<Rgba>(std::size_t row)>;

// Draws the table filling the space left in the current layout. `id` keeps
// this table's remembered state (scroll position, open menu) apart from every
// other table of the window. A selection at or past `rows` highlights nothing.
TableOutcome show_table(std::string_view id, const std::vector<TableColumn>& columns, std::size_t rows,
                        std::optional<std::size_t> selected, const CellText& cell, const RowColour& row_colour);

}  // namespace qv::ui
