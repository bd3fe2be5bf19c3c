#include "sim/engines.h"
#include "sim/native_engine.h"
#include "sim/script.h"

namespace sim {

std::unique_ptr<Engine> makeEngine(const Options& options) {
    if (!options.program.empty()) {
        throw InputError("--program: the ARM engine is not part of this build yet");
    }
    return std::make_unique<NativeEngine>();
}

} // namespace sim
