#include "publishing/screen/calibration_steps.hpp"

#include <array>

namespace qv::muster {

namespace {

constexpr std::array<CalibrationStep, 18> kSteps = {{
    {"lupa", "Coordinates magnifier",
     "With the game on the MAP, mark the MAGNIFIER that opens the coordinate search, tight around the icon.\n"
     "The app clicks its center and, while it is visible, knows the game is on the map.",
     StepKind::ScreenCheck, false},
    {"tela_coordenadas", "Search screen check", "With the search open, mark the 'Enter coordinates' text.",
     StepKind::ScreenCheck, false},
    {"campo_reino", "Realm field", "Click the field where the REALM is typed.", StepKind::Point, false},
    {"campo_x", "X field", "Click the field where X is typed.", StepKind::Point, false},
    {"campo_y", "Y field", "Click the field where Y is typed.", StepKind::Point, false},
    {"botao_go", "GO button", "Click the GO button.", StepKind::Point, false},
    {"casa", "Mercenary Exchange",
     "After GO the map centers on the coordinate: click the MERCENARY EXCHANGE.", StepKind::Point, false},
    {"tela_mercenario", "House window check", "With the house window open, mark the 'Mercenary Exchange' text.",
     StepKind::ScreenCheck, false},
    {"botao_copiar", "Copy coordinates", "Click the button that copies the coordinates.", StepKind::Point, false},
    {"menu_chat", "Chat menu", "Click the menu that opens the CHAT.", StepKind::Point, false},
    {"tela_chat", "Chat screen check",
     "With the chat open, mark a fixed text of that screen (the title, for example).", StepKind::ScreenCheck,
     false},
    {"botao_colar", "Paste coordinates", "Inside a chat, click the button that pastes the coordinates.",
     StepKind::Point, false},
    {"botao_enviar", "Send", "Click the button that sends the message.", StepKind::Point, false},
    {"tela_loja", "Shop check (optional)",
     "With the SHOP open, mark a fixed text or image of it. The app then closes the shop before clicking.",
     StepKind::ScreenCheck, true},
    {"fechar_loja", "Close the shop (optional)", "Click the button that CLOSES the shop (the X).",
     StepKind::Point, true},
    {"botao_cidade_mapa", "City / Map button (optional)",
     "Mark the small button that switches between City and Map.\n"
     "Without the magnifier on screen the app closes the shop, clicks this button, waits 2 s and looks again,\n"
     "up to 3 times. If the magnifier still does not show, it treats the game as crashed.",
     StepKind::Button, true},
    {"tela_cidade", "City screen check (optional)",
     "With the game in the CITY (where it lands after restarting by itself), mark the button that reads 'Map'.\n"
     "When the magnifier is missing and this button is recognized, the app clicks it instead of the City / Map "
     "button.",
     StepKind::ScreenCheck, true},
    {"fechar_x", "Window close 'X' (optional)",
     "Mark the small red 'X' that closes game windows. Without it the app uses the image that comes with it.",
     StepKind::ScreenCheck, true},
}};

}  // namespace

std::span<const CalibrationStep> calibration_step_table() { return kSteps; }

std::optional<CalibrationStep> step_definition(std::string_view key) {
  for (const CalibrationStep& step : kSteps) {
    if (step.key == key) return step;
  }
  return std::nullopt;
}

}  // namespace qv::muster
