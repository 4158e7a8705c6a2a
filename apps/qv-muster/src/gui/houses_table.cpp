#include "gui/houses_table.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "qv/ui/table.hpp"

namespace qv::muster {
namespace {

const std::vector<ui::TableColumn> kColumns = [] {
  std::vector<ui::TableColumn> out;
  for (const auto& c : kHousesColumns) out.push_back({c.title, c.width});
  return out;
}();

}  // namespace

std::string houses_table_cell(const std::vector<FoundHouse>& list, std::size_t row, std::size_t column,
                              double now_unix) {
  const FoundHouse& house = list.at(row);
  switch (column) {
    case 0:
      return fmt::format("K{}", house.k);
    case 1:
      return fmt::format("{}", house.x);
    case 2:
      return fmt::format("{}", house.y);
    case 3:
      return house.marchas != 0 ? fmt::format("{} ({} pl.)", house.marchas, house.jogadores) : "nobody";
    case 4: {
      if (!house.primeira_chegada) return "—";
      const double minutes = (*house.primeira_chegada - now_unix) / 60.0;
      return minutes > 0 ? fmt::format("in {:.0f} min", minutes) : fmt::format("{:.0f} min ago", -minutes);
    }
    case 5: {
      std::string text = house.quando;
      std::replace(text.begin(), text.end(), 'T', ' ');
      return text;
    }
    default:
      return {};
  }
}

std::string houses_clipboard_text(const std::vector<FoundHouse>& houses) {
  std::string text;
  for (const auto& house : houses) {
    if (!text.empty()) text += '\n';
    text += fmt::format("K{} X:{} Y:{}", house.k, house.x, house.y);
  }
  return text;
}

std::optional<std::size_t> houses_table(const std::vector<FoundHouse>& houses, std::optional<std::size_t> selected,
                                        double now_unix) {
  const auto outcome = ui::show_table(
      "houses", kColumns, houses.size(), selected,
      [&houses, now_unix](std::size_t row, std::size_t column) { return houses_table_cell(houses, row, column, now_unix); },
      [](std::size_t) { return std::optional<ui::Rgba>(); });
  return outcome.clicked_row;
}

}  // namespace qv::muster
