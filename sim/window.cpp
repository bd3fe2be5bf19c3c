// The desktop window is built separately; until it is, zorpa-sim runs headless.
#include "sim/engines.h"

namespace sim {

bool windowAvailable() { return false; }

int runWindow(Session& session, const Options& options) {
    (void)options;
    session.launch();
    return 0;
}

} // namespace sim
