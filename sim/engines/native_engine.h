// The native engine: the program's own sources built for the host, loaded
// afresh for every start so that no global keeps a value from an earlier one.
#ifndef ZORPA_SIM_NATIVE_ENGINE_H
#define ZORPA_SIM_NATIVE_ENGINE_H

#include "sim/engines/session.h"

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
    void runProgram(Device& device, const std::vector<uint8_t>& file,
                    const std::vector<std::string>& argv) override;

  private:
    std::string module_;
    // A private copy of the module: the dynamic loader keeps one instance
    // of a file per process, and each engine needs globals of its own.
    std::string copy_;
    std::vector<uint8_t> programFile_;
};

// Where this build put the program module.
std::string defaultNativeModule();

} // namespace sim

#endif
