#include "sim/engines/native_engine.h"

#include "common/program_file.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <dlfcn.h>
#include <stdexcept>

namespace sim {

namespace {
using RunFunction = int (*)(Bus*, int, char**);
const int HALTED = -0x7fff; // what the module's entry returns for a halted program
} // namespace

std::string defaultNativeModule() {
    if (const char* env = std::getenv("ZORPA_NATIVE_MODULE")) {
        return env;
    }
    return ZORPA_NATIVE_MODULE_PATH;
}

NativeEngine::NativeEngine(std::string module, std::vector<uint8_t> programFile)
    : module_(module.empty() ? defaultNativeModule() : std::move(module)),
      programFile_(std::move(programFile)) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zorpa-native-XXXXXX.so").string();
    int fd = mkstemps(tmpl.data(), 3);
    if (fd < 0) {
        throw std::runtime_error("cannot make a copy of the program module");
    }
    close(fd);
    std::error_code ec;
    std::filesystem::copy_file(module_, tmpl, std::filesystem::copy_options::overwrite_existing,
                               ec);
    if (ec) {
        unlink(tmpl.c_str());
        throw std::runtime_error("cannot copy the program module " + module_ + ": " + ec.message());
    }
    copy_ = tmpl;
    void* handle = dlopen(copy_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::string why = dlerror();
        unlink(copy_.c_str());
        throw std::runtime_error("cannot load the program module " + module_ + ": " + why);
    }
    dlclose(handle);
}

NativeEngine::~NativeEngine() {
    unlink(copy_.c_str());
}

// Any program file stands for the built-in program; this one says so. It
// ends with the end marker, as zorpa.tns does, so that the program's check of
// its own file finds it whole and a copy cut short not.
std::vector<uint8_t> NativeEngine::programFile() const {
    if (!programFile_.empty()) {
        return programFile_;
    }
    std::string text = "PRG";
    text += '\0';
    text += "zorpa, native build: this file stands for the program on the simulated handheld\n";
    std::vector<uint8_t> file(text.begin(), text.end());
    for (int i = 0; i < PROGRAM_END_MARKER_BYTES; ++i) {
        file.push_back(static_cast<uint8_t>(PROGRAM_END_MARKER >> (8 * i)));
    }
    return file;
}

// Loads the module, runs main on the device and unloads it again, so that
// the next start finds every global at its initial value.
void NativeEngine::runProgram(Device& device, const std::vector<uint8_t>& file,
                              const std::vector<std::string>& argv) {
    (void)file;
    void* handle = dlopen(copy_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        device.halt(RunState::Fault, std::string("cannot load the program module: ") + dlerror());
        return;
    }
    auto run = reinterpret_cast<RunFunction>(dlsym(handle, "zorpaNativeRun"));
    if (run == nullptr) {
        dlclose(handle);
        device.halt(RunState::Fault, "the program module has no entry");
        return;
    }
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
    dlclose(handle);
}

} // namespace sim
