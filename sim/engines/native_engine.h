// The native engine: the program's own sources built for the host, loaded
// afresh for every start so that no global keeps a value from an earlier one
// (or, where nothing can be loaded at run time, linked in and its data
// restored before every start: native_engine_static.cpp).
//
// A program that never waits (a loop that reads no key, draws no frame and
// calls no service) runs on the host's processor and cannot be stopped from
// outside: the native engine has no hung state of its own. zorpa's own
// loops all wait, so this is reached only through a host bug; the ARM
// engine bounds any program file it runs.
#ifndef ZORPA_SIM_ENGINES_NATIVE_ENGINE_H
#define ZORPA_SIM_ENGINES_NATIVE_ENGINE_H

#include "sim/engines/engine.h"

namespace sim {

class NativeEngine : public Engine {
  public:
    // `module`: the program module (libzorpa-native.so); empty for the one
    // this build made. `programFile`: the bytes `launch` places as the
    // program file (any file that begins with "PRG\0" stands for the built-in
    // program; started as the startup copy at power-on, the program checks
    // that its file ends with the end marker of common/program_file.h, as
    // zorpa.tns does); empty for a short file that says so and ends so.
    explicit NativeEngine(std::string module = "", std::vector<uint8_t> programFile = {});
    ~NativeEngine() override;
    NativeEngine(const NativeEngine&) = delete;
    NativeEngine& operator=(const NativeEngine&) = delete;
    std::string name() const override { return "native"; }
    std::vector<uint8_t> programFile() const override;
    bool runsFileBytes() const override { return false; }
    void runProgram(Device& device, const std::vector<uint8_t>& file,
                    const std::vector<std::string>& argv) override;

  private:
    std::string module_;
    // A private copy of the module in memory (a memfd): the dynamic loader
    // keeps one instance of a file per process, and each engine needs
    // globals of its own. Nothing is left in $TMPDIR, however the process
    // ends.
    // A build that links the program in has no module (native_engine_static.cpp).
    [[maybe_unused]] int copyFd_ = -1;
    [[maybe_unused]] std::string copy_; // "/proc/self/fd/N" of copyFd_
    std::vector<uint8_t> programFile_;
};

// Where this build put the program module.
std::string defaultNativeModule();

} // namespace sim

#endif
