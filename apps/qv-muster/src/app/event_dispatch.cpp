// How the GUI thread applies each kind of UiEvent to the state.
#include <type_traits>

#include "app/app_state.hpp"

namespace qv::muster {

void AppState::apply(UiEvent event) {
  std::visit(
      [this](auto& kind) {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, UiEvent::Log>) {
          log(kind.text);
        }
        // The other kinds change groups of the state (search, options
        // windows, calibration) that are handled where those groups live.
      },
      event.kind);
}

}  // namespace qv::muster
