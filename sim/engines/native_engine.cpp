// The native engine's part that does not depend on how the program is
// linked: the program file it shows and the call of the program's entry.
// How each start finds the program's globals at their initial values is
// the build's choice: a module loaded afresh (native_engine_module.cpp) or
// the program linked in and its data restored (native_engine_static.cpp).
#include "sim/engines/native_engine.h"

#include "common/program_file.h"
#include "zorpa_version.h"

#include "sim/engines/native_run.h"

#include <cstdlib>

namespace sim {

namespace {
const int HALTED = -0x7fff; // what the program's entry returns for a halted program
} // namespace

// Any program file stands for the built-in program; this one says so. It
// ends with the end marker, as zorpa.tns does, so that the program's check of
// its own file finds it whole and a copy cut short not.
std::vector<uint8_t> NativeEngine::programFile() const {
    if (!programFile_.empty()) {
        return programFile_;
    }
    return standInProgramFile(
        "zorpa, native build: this file stands for the program on the simulated handheld\n",
        ZORPA_VERSION);
}

void runNative(NativeRunFunction run, Device& device, const std::vector<std::string>& argv) {
    std::vector<std::string> args = argv;
    std::vector<char*> ptrs;
    for (auto& a : args) {
        ptrs.push_back(a.data());
    }
    ptrs.push_back(nullptr);
    int result = run(&device, static_cast<int>(args.size()), ptrs.data());
    if (result != HALTED) {
        device.endBoot(result);
    }
}

} // namespace sim
