#include "sim/engines/engines.h"
#include "sim/engines/arm_engine.h"
#include "sim/engines/native_engine.h"
#include "sim/cli/report.h"
#include "sim/cli/script.h"

#include <fstream>

namespace sim {

std::unique_ptr<Engine> makeEngine(const Options& options) {
    if (!options.program.empty()) {
        return ArmEngine::fromFile(options.program, options.loadAddress,
                                   options.strict ? ArmMode::Strict : ArmMode::Fast);
    }
    if (options.strict) {
        throw InputError("--strict: only the ARM engine (--program FILE) has a strict mode");
    }
    if (options.loadAddress) {
        throw InputError("--load-address: only the ARM engine (--program FILE) loads a file");
    }
    return std::make_unique<NativeEngine>();
}

// The ARM engine's figures; the native engine runs on the host's own
// processor: it has no instruction counts to report, and says so.
void writeStats(Session& session, const std::string& file) {
    std::ofstream out(file);
    if (auto* arm = dynamic_cast<ArmEngine*>(&session.engine())) {
        out << arm->statsJson() << "\n";
    } else {
        out << "{\"engine\": \"" << session.engine().name() << "\"}\n";
    }
}

} // namespace sim
