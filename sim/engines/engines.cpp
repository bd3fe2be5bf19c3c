#include "sim/engines/engines.h"
#include "sim/engines/native_engine.h"
#include "sim/shared/errors.h"

namespace sim {

// The ARM engine for --program, of the build's kind (engines_arm.cpp, or
// engines_arm_none.cpp where there is no ARM engine).
std::unique_ptr<Engine> makeArmEngine(const EngineOptions& options);

std::unique_ptr<Engine> makeEngine(const EngineOptions& options) {
    if (!options.program.empty()) {
        return makeArmEngine(options);
    }
    if (options.strict) {
        throw InputError("--strict: only the ARM engine (--program FILE) has a strict mode");
    }
    if (!options.fastForward) {
        throw InputError("--no-fast-forward: only the ARM engine (--program FILE) runs a busy "
                         "wait it could skip");
    }
    if (options.loadAddress) {
        throw InputError("--load-address: only the ARM engine (--program FILE) loads a file");
    }
    return std::make_unique<NativeEngine>();
}

} // namespace sim
