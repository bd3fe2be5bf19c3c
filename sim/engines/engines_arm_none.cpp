// --program where the build has no ARM engine (the browser's page, which
// runs the program's native build): refused, naming where it runs.
#include "sim/engines/engines.h"
#include "sim/shared/errors.h"

namespace sim {

std::unique_ptr<Engine> makeArmEngine(const EngineOptions&) {
    throw InputError("--program: this build runs the program's native build only; "
                     "zorpa-sim on the desktop runs program files on the ARM engine");
}

} // namespace sim
