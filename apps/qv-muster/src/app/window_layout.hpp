// Where the main window's panels stand, as they measured themselves when
// last drawn. The frame writes it from the panels' actions right after each
// panel, so the panels drawn next in the same frame read this frame's
// values. GUI thread only.
#pragma once

namespace qv::muster {

struct WindowLayout {
  float strip_bottom = 0;       // the suite's strip ends here
  float toolbar_bottom = 0;     // the toolbar ends here; the side and central panels start
  float status_height = 260.0f; // the status block under the houses table, last frame
};

}  // namespace qv::muster
