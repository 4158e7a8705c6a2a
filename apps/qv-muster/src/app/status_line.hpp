// A status text and its colour, as the search and the options windows show
// them under their buttons, and the colours of the main window's texts. A
// plain value.
#pragma once
#include <string>

#include "qv/ui/colour.hpp"

namespace qv::muster {

namespace colours {
inline constexpr ui::Rgba kGreen{63, 185, 80};
inline constexpr ui::Rgba kGrey{139, 148, 158};
inline constexpr ui::Rgba kAmber{210, 153, 34};
inline constexpr ui::Rgba kRed{248, 81, 73};
inline constexpr ui::Rgba kBlueText{88, 166, 255};  // live progress lines
}  // namespace colours

struct StatusLine {
  std::string text;
  ui::Rgba colour = colours::kGrey;

  bool operator==(const StatusLine&) const = default;
};

}  // namespace qv::muster
