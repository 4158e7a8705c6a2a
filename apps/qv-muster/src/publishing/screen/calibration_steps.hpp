// The fixed table of the eighteen calibration steps of the screen route:
// what the user marks (a point, a recognised area, a button), its label and
// help text, and whether the route can do without it. Constant data; any
// thread.
#pragma once
#include <optional>
#include <span>
#include <string_view>

namespace qv::muster {

enum class StepKind {
  Point,        // a point to click
  ScreenCheck,  // an area recognised by its reference crop (its centre may be clicked)
  Button,       // a small area whose centre is clicked; no reference crop
};

struct CalibrationStep {
  std::string_view key;
  std::string_view label;
  std::string_view help;  // lines separated by '\n'
  StepKind kind = StepKind::Point;
  bool optional = false;
};

// The eighteen steps in their order.
std::span<const CalibrationStep> calibration_step_table();

// The step of `key`, or nothing for a key the table does not hold.
std::optional<CalibrationStep> step_definition(std::string_view key);

}  // namespace qv::muster
