#include "qv/ui/table.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdint>

namespace qv::ui {
namespace {

constexpr Rgba kHeaderText{88, 166, 255};

enum class CopyScope { None, Cell, Row, Column, Table };

// What the copy menu of one table remembers between frames: the cell it was
// opened on. Kept in the window's storage under ids derived from the table's.
struct MenuTarget {
  ImGuiStorage* storage;  // the outer window's: the rows are drawn in the table's own child window
  ImGuiID row_key;
  ImGuiID column_key;
};

std::string join_row(std::size_t row, std::size_t columns, const CellText& cell) {
  std::string text;
  for (std::size_t c = 0; c < columns; ++c) {
    if (c > 0) text += '\t';
    text += cell(row, c);
  }
  return text;
}

std::string copy_text(CopyScope scope, std::size_t row, std::size_t column, std::size_t rows, std::size_t columns,
                      const CellText& cell) {
  std::string text;
  switch (scope) {
    case CopyScope::None:
      break;
    case CopyScope::Cell:
      text = cell(row, column);
      break;
    case CopyScope::Row:
      text = join_row(row, columns, cell);
      break;
    case CopyScope::Column:
      for (std::size_t r = 0; r < rows; ++r) {
        if (r > 0) text += '\n';
        text += cell(r, column);
      }
      break;
    case CopyScope::Table:
      for (std::size_t r = 0; r < rows; ++r) {
        if (r > 0) text += '\n';
        text += join_row(r, columns, cell);
      }
      break;
  }
  return text;
}

// Sets up the columns: the caller's at their widths, never resizable, then
// one that takes the rest of the width and stays empty.
void table_builder(const std::vector<TableColumn>& columns) {
  for (const TableColumn& column : columns) {
    ImGui::TableSetupColumn(column.title.c_str(), ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_NoResize,
                            std::max(column.width, kMinColumnWidth));
  }
  ImGui::TableSetupColumn("##fill", ImGuiTableColumnFlags_WidthStretch | ImGuiTableColumnFlags_NoResize);
  ImGui::TableSetupScrollFreeze(0, 1);
}

void table_header_row(const std::vector<TableColumn>& columns) {
  ImGui::TableNextRow(ImGuiTableRowFlags_Headers, kTableRowHeight);
  ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(kHeaderText));
  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0, 0, 0, 0));
  for (std::size_t c = 0; c < columns.size(); ++c) {
    ImGui::TableSetColumnIndex(static_cast<int>(c));
    ImGui::AlignTextToFramePadding();
    ImGui::PushID(static_cast<int>(c));
    ImGui::Button(columns[c].title.c_str());  // a click on a title changes nothing
    ImGui::PopID();
  }
  ImGui::PopStyleColor(4);
}

// Draws the rows in view; reports clicks and where a secondary click opened
// the copy menu.
void table_rows(std::size_t rows, std::size_t columns, std::optional<std::size_t> selected, const CellText& cell,
                const RowColour& row_colour, TableOutcome& outcome, ImGuiID menu_id, const MenuTarget& target) {
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(std::min<std::size_t>(rows, static_cast<std::size_t>(INT32_MAX))));
  while (clipper.Step()) {
    for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
      const auto row = static_cast<std::size_t>(r);
      ImGui::TableNextRow(ImGuiTableRowFlags_None, kTableRowHeight);
      ImGui::PushID(r);
      const std::optional<Rgba> colour = row_colour ? row_colour(row) : std::nullopt;
      if (colour) ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(*colour));
      for (std::size_t c = 0; c < columns; ++c) {
        ImGui::TableSetColumnIndex(static_cast<int>(c));
        if (c == 0) {
          // One selectable spans the row: it draws the selection and hover
          // fill and takes the clicks; the cells' texts lie over it.
          const bool is_selected = selected && *selected == row;
          if (ImGui::Selectable("##row", is_selected,
                                ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowDoubleClick |
                                    ImGuiSelectableFlags_AllowItemOverlap,
                                ImVec2(0, kTableRowHeight))) {
            outcome.clicked_row = row;
            if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) outcome.double_clicked_row = row;
          }
          ImGui::SameLine(0, 0);
        }
        const ImVec2 cell_min = ImGui::GetCursorScreenPos();
        ImGui::AlignTextToFramePadding();
        const std::string text = cell(row, c);
        ImGui::TextUnformatted(text.data(), text.data() + text.size());
        // The whole cell, not only its text, answers the secondary click.
        const ImRect cell_rect(ImVec2(cell_min.x, cell_min.y),
                               ImVec2(cell_min.x + ImGui::GetContentRegionAvail().x, cell_min.y + kTableRowHeight));
        if (ImGui::IsMouseReleased(ImGuiMouseButton_Right) && ImGui::IsWindowHovered() &&
            cell_rect.Contains(ImGui::GetIO().MousePos) && ImGui::TableGetHoveredColumn() == static_cast<int>(c)) {
          target.storage->SetInt(target.row_key, r);
          target.storage->SetInt(target.column_key, static_cast<int>(c));
          ImGui::OpenPopupEx(menu_id);
        }
      }
      if (colour) ImGui::PopStyleColor();
      ImGui::PopID();
    }
  }
}

// The menu of the cell it was opened on; the scope chosen, if any.
CopyScope copy_menu(ImGuiID menu_id) {
  CopyScope scope = CopyScope::None;
  if (!ImGui::BeginPopupEx(menu_id, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                        ImGuiWindowFlags_NoSavedSettings)) {
    return scope;
  }
  if (ImGui::MenuItem("Copy cell")) scope = CopyScope::Cell;
  if (ImGui::MenuItem("Copy row")) scope = CopyScope::Row;
  if (ImGui::MenuItem("Copy column")) scope = CopyScope::Column;
  if (ImGui::MenuItem("Copy whole table")) scope = CopyScope::Table;
  ImGui::EndPopup();
  return scope;
}

}  // namespace

TableOutcome show_table(std::string_view id, const std::vector<TableColumn>& columns, std::size_t rows,
                        std::optional<std::size_t> selected, const CellText& cell, const RowColour& row_colour) {
  TableOutcome outcome;
  ImGui::PushID(id.data(), id.data() + id.size());
  const ImGuiID menu_id = ImGui::GetID("##copy_menu");
  const MenuTarget target{ImGui::GetStateStorage(), ImGui::GetID("##copy_row"), ImGui::GetID("##copy_column")};
  const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_ScrollY | ImGuiTableFlags_SizingFixedFit |
                                ImGuiTableFlags_BordersOuter;
  if (ImGui::BeginTable("##table", static_cast<int>(columns.size()) + 1, flags, ImVec2(0, 0))) {
    table_builder(columns);
    table_header_row(columns);
    table_rows(rows, columns.size(), selected, cell, row_colour, outcome, menu_id, target);
    ImGui::EndTable();
  }
  const CopyScope scope = copy_menu(menu_id);
  if (scope != CopyScope::None) {
    const auto row = static_cast<std::size_t>(target.storage->GetInt(target.row_key, 0));
    const auto column = static_cast<std::size_t>(target.storage->GetInt(target.column_key, 0));
    // The rows may have changed since the menu opened: copy only what exists.
    if (row < rows && column < columns.size()) {
      const std::string text = copy_text(scope, row, column, rows, columns.size(), cell);
      ImGui::SetClipboardText(text.c_str());
    }
  }
  ImGui::PopID();
  return outcome;
}

}  // namespace qv::ui
