#include "sim/engines.h"
#include "sim/native_engine.h"
#include "sim/report.h"
#include "sim/script.h"

#include <fstream>

namespace sim {

std::unique_ptr<Engine> makeEngine(const Options& options) {
    if (!options.program.empty()) {
        throw InputError("--program: the ARM engine is not part of this build yet");
    }
    return std::make_unique<NativeEngine>();
}

// The native engine runs on the host's own processor: it has no
// instruction counts to report, and says so.
void writeStats(Session& session, const std::string& file) {
    std::ofstream out(file);
    out << "{\"engine\": \"" << session.engine().name() << "\"}\n";
}

} // namespace sim
