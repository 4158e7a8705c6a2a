#include "app/check_engine.hpp"

namespace qv::muster {

// FIXME: the checks (number formatting, the account window set) are added
// together with those parts; until then the self-test only proves that the
// program starts and ends without a window.
void run_check_engine() {}

}  // namespace qv::muster
