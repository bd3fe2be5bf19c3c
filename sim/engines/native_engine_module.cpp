// The native engine on the desktop: the program as a module loaded afresh
// for every start, so that the next start finds every global at its
// initial value.
#include "sim/engines/native_engine.h"
#include "sim/engines/native_run.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {

std::string defaultNativeModule() {
    if (const char* env = std::getenv("ZORPA_NATIVE_MODULE")) {
        return env;
    }
    return ZORPA_NATIVE_MODULE_PATH;
}

namespace {

// Copies the module into a fresh memfd; returns its descriptor, or -1 with
// the reason in `why`.
int copyModuleToMemory(const std::string& module, std::string& why) {
    int in = open(module.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        why = std::strerror(errno);
        return -1;
    }
    int out = memfd_create("zorpa-native", MFD_CLOEXEC);
    if (out < 0) {
        why = std::string("memfd_create: ") + std::strerror(errno);
        close(in);
        return -1;
    }
    char chunk[65536];
    ssize_t n;
    while ((n = read(in, chunk, sizeof chunk)) > 0) {
        // A short write is followed by the one that says why (a file size
        // limit: "File too large").
        ssize_t done = 0;
        while (done < n) {
            ssize_t w = write(out, chunk + done, static_cast<size_t>(n - done));
            if (w <= 0) {
                break;
            }
            done += w;
        }
        if (done < n) {
            n = -1;
            break;
        }
    }
    if (n < 0) {
        why = std::strerror(errno);
        close(out);
        out = -1;
    }
    close(in);
    return out;
}

} // namespace

NativeEngine::NativeEngine(std::string module, std::vector<uint8_t> programFile)
    : module_(module.empty() ? defaultNativeModule() : std::move(module)),
      programFile_(std::move(programFile)) {
    std::string why;
    copyFd_ = copyModuleToMemory(module_, why);
    if (copyFd_ < 0) {
        throw std::runtime_error("cannot copy the program module " + module_ + ": " + why);
    }
    copy_ = "/proc/self/fd/" + std::to_string(copyFd_);
    void* handle = dlopen(copy_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        why = dlerror();
        close(copyFd_);
        throw std::runtime_error("cannot load the program module " + module_ + ": " + why);
    }
    dlclose(handle);
}

NativeEngine::~NativeEngine() {
    close(copyFd_);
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
    auto run = reinterpret_cast<NativeRunFunction>(dlsym(handle, "zorpaNativeRun"));
    if (run == nullptr) {
        dlclose(handle);
        device.halt(RunState::Fault, "the program module has no entry");
        return;
    }
    runNative(run, device, argv);
    dlclose(handle);
}

} // namespace sim
