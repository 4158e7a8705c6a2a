// The silent engine self-test run by "--check-engine": it exercises the
// engine's parts once and prints nothing.
#pragma once

namespace qv::muster {

void run_check_engine();

}  // namespace qv::muster
