// show_table on headless frames: what is built, what is reported, what is copied.
#include "qv/ui/table.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <map>
#include <set>
#include <string>
#include <utility>

#include "qv/testing/headless_frames.hpp"

namespace qv::ui {
namespace {

const std::vector<TableColumn> kColumns = {{"Realm", 55}, {"X", 45}, {"Y", 45}};

// One table over generated cells that remembers which cells it was asked
// for in the last frame and where each was drawn.
struct TableUnderTest {
  std::string id = "houses";
  std::size_t rows = 0;
  std::optional<std::size_t> selected;
  std::set<std::size_t> rows_asked;
  std::map<std::pair<std::size_t, std::size_t>, ImVec2> drawn_at;
  TableOutcome outcome;

  static std::string text(std::size_t r, std::size_t c) { return "r" + std::to_string(r) + "c" + std::to_string(c); }

  void draw() {
    rows_asked.clear();
    outcome = show_table(
        id, kColumns, rows, selected,
        [this](std::size_t r, std::size_t c) {
          EXPECT_LT(r, rows);
          EXPECT_LT(c, kColumns.size());
          rows_asked.insert(r);
          drawn_at[{r, c}] = ImGui::GetCursorScreenPos();
          return text(r, c);
        },
        [](std::size_t) { return std::nullopt; });
  }

  // The middle of cell (r, c) as last drawn.
  ImVec2 cell_centre(std::size_t r, std::size_t c) const {
    const ImVec2 at = drawn_at.at({r, c});
    return ImVec2(at.x + 10, at.y + kTableRowHeight / 2 - 2);
  }
};

struct Fixture {
  testing::HeadlessFrames frames{ImVec2(600, 400)};
  TableUnderTest table;
  testing::HeadlessFrames::Body body = [this] { table.draw(); };

  // Opens the copy menu on cell (r, c), chooses `entry` and returns what
  // reached the clipboard.
  std::string copy(std::size_t r, std::size_t c, const char* entry) {
    static const char* const kEntries[] = {"Copy cell", "Copy row", "Copy column", "Copy whole table"};
    int index = 0;
    while (std::string(kEntries[index]) != entry) ++index;
    ImGui::SetClipboardText("");
    frames.frame(body);
    frames.click(table.cell_centre(r, c), body, ImGuiMouseButton_Right);
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    EXPECT_EQ(g.OpenPopupStack.Size, 1) << "the copy menu did not open";
    if (g.OpenPopupStack.Size != 1) return {};
    // The entries are stacked one text line and one item spacing apart.
    const ImGuiWindow* menu = g.OpenPopupStack[0].Window;
    const ImGuiStyle& style = ImGui::GetStyle();
    const float step = ImGui::GetTextLineHeight() + style.ItemSpacing.y;
    const ImVec2 at(menu->Pos.x + menu->WindowPadding.x + 10,
                    menu->Pos.y + menu->WindowPadding.y + step * index + ImGui::GetTextLineHeight() / 2);
    frames.click(at, body);
    return ImGui::GetClipboardText();
  }
};

TEST(Table, OnlyRowsInViewAreAskedForTheirCells) {
  Fixture f;
  f.table.rows = 100000;
  f.frames.frame(f.body);
  f.frames.frame(f.body);
  ASSERT_FALSE(f.table.rows_asked.empty());
  EXPECT_EQ(*f.table.rows_asked.begin(), 0u);
  EXPECT_LT(f.table.rows_asked.size(), 30u);  // 400 px of 22 px rows
}

TEST(Table, WithNoRowsNoCellExists) {
  Fixture f;
  f.frames.frame(f.body);
  f.frames.click(ImVec2(30, 60), f.body, ImGuiMouseButton_Right);
  EXPECT_TRUE(f.table.rows_asked.empty());
  EXPECT_FALSE(f.table.outcome.clicked_row);
}

TEST(Table, ReportsClicksAndDoubleClicksOnRows) {
  Fixture f;
  f.table.rows = 5;
  f.frames.frame(f.body);
  bool clicked_two = false;
  bool double_clicked_three = false;
  const auto watch = [&] {
    f.table.draw();
    clicked_two |= f.table.outcome.clicked_row == 2u;
    double_clicked_three |= f.table.outcome.double_clicked_row == 3u;
  };
  f.frames.click(f.table.cell_centre(2, 1), watch);
  EXPECT_TRUE(clicked_two);
  EXPECT_FALSE(double_clicked_three);
  f.frames.double_click(f.table.cell_centre(3, 0), watch);
  EXPECT_TRUE(double_clicked_three);
}

TEST(Table, CopyMenuPutsTheChosenTextOnTheClipboard) {
  struct Case {
    std::size_t rows;
    std::size_t row;
    std::size_t column;
    const char* entry;
    std::string expected;
  };
  const std::string column1 = [] {
    std::string s;
    for (int r = 0; r < 200; ++r) s += (r ? "\n" : "") + TableUnderTest::text(r, 1);
    return s;
  }();
  const Case cases[] = {
      {3, 1, 2, "Copy cell", "r1c2"},
      {3, 1, 0, "Copy row", "r1c0\tr1c1\tr1c2"},
      {1, 0, 1, "Copy whole table", "r0c0\tr0c1\tr0c2"},
      {2, 0, 0, "Copy whole table", "r0c0\tr0c1\tr0c2\nr1c0\tr1c1\tr1c2"},
      // Rows scrolled out of view are copied too.
      {200, 4, 1, "Copy column", column1},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.table.rows = c.rows;
    EXPECT_EQ(f.copy(c.row, c.column, c.entry), c.expected) << c.entry << " on " << c.rows << " row(s)";
  }
}

TEST(Table, TwoTablesKeepTheirOwnScroll) {
  testing::HeadlessFrames frames(ImVec2(600, 400));
  TableUnderTest a;
  TableUnderTest b;
  a.id = "found_players";
  b.id = "roster_players";
  a.rows = b.rows = 1000;
  const auto body = [&] {
    ImGui::BeginChild("left", ImVec2(290, 0));
    a.draw();
    ImGui::EndChild();
    ImGui::SameLine();
    ImGui::BeginChild("right", ImVec2(290, 0));
    b.draw();
    ImGui::EndChild();
  };
  frames.frame(body);
  for (int i = 0; i < 10; ++i) frames.wheel(a.cell_centre(3, 0), -5, body);
  frames.frame(body);
  // The clipper may build row 0 to measure a row; the rest are in view.
  EXPECT_GT(*a.rows_asked.rbegin(), 60u);
  EXPECT_LT(*b.rows_asked.rbegin(), 30u);
}

}  // namespace
}  // namespace qv::ui
