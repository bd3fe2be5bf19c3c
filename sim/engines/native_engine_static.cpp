// The native engine where nothing can be loaded at run time (the browser's
// page): the program is linked into the simulator, and before every start
// its initialised data is put back as it was before the first one and its
// zeroed data zeroed, so that each start finds every global at its initial
// value, as a freshly loaded module would.
//
// The program's data is found between markers linked around its objects:
// program_data_begin.cpp first and program_data_end.cpp last, the linker
// keeping its inputs' data in their order (sim/web/CMakeLists.txt;
// docs/simulator.md). The program has no static constructors, so its data
// at the first start is the linked image.
#include "sim/engines/native_engine.h"
#include "sim/engines/native_run.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>

extern "C" {
extern char zorpaProgramDataBegin[];
extern char zorpaProgramDataEnd[];
extern char zorpaProgramBssBegin[];
extern char zorpaProgramBssEnd[];
int zorpaNativeRun(sim::Bus* bus, int argc, char** argv);
}
// Three of the program's globals (platform/services.cpp, display/panel.cpp,
// platform/touchpad.cpp), which must lie between the markers.
extern int32_t _hwtype;
extern int32_t m;
extern uint8_t touchpad_info_cached;

namespace sim {

namespace {

// The program's initialised data as linked, kept before anything ran.
std::vector<char>& linkedData() {
    static std::vector<char> data;
    return data;
}

// True when `p` lies in the program's data between the markers.
bool inProgramData(const void* p) {
    auto at = [](const void* q) { return reinterpret_cast<uintptr_t>(q); };
    return (at(p) > at(zorpaProgramDataBegin) && at(p) < at(zorpaProgramDataEnd)) ||
           (at(p) > at(zorpaProgramBssBegin) && at(p) < at(zorpaProgramBssEnd));
}

// Keeps the linked data the first time; fails loudly when the markers are
// not around the program (a link that put its inputs in another order).
void keepLinkedData() {
    if (!inProgramData(&_hwtype) || !inProgramData(&m) || !inProgramData(&touchpad_info_cached)) {
        throw std::runtime_error("the program's data is not between its markers");
    }
    std::vector<char>& data = linkedData();
    if (data.empty()) {
        data.assign(zorpaProgramDataBegin, zorpaProgramDataEnd);
    }
}

// Every global of the program back at its initial value.
void restoreProgramData() {
    const std::vector<char>& data = linkedData();
    std::memcpy(zorpaProgramDataBegin, data.data(), data.size());
    std::memset(zorpaProgramBssBegin, 0,
                static_cast<size_t>(zorpaProgramBssEnd - zorpaProgramBssBegin));
}

} // namespace

NativeEngine::NativeEngine(std::string module, std::vector<uint8_t> programFile)
    : module_(std::move(module)), programFile_(std::move(programFile)) {
    if (!module_.empty()) {
        throw std::runtime_error("cannot load the program module " + module_ +
                                 ": this build links the program in");
    }
    keepLinkedData();
}

NativeEngine::~NativeEngine() = default;

// One program in the process: a session's start restores its globals, so
// two sessions must not run their programs interleaved (the page has one).
void NativeEngine::runProgram(Device& device, const std::vector<uint8_t>& file,
                              const std::vector<std::string>& argv) {
    (void)file;
    restoreProgramData();
    runNative(&zorpaNativeRun, device, argv);
}

std::string defaultNativeModule() {
    return "";
}

} // namespace sim
