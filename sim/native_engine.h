// The native engine: the program's own sources built for the host, loaded
// afresh for every start so that no global keeps a value from an earlier one.
#ifndef ZORPA_SIM_NATIVE_ENGINE_H
#define ZORPA_SIM_NATIVE_ENGINE_H

#include "sim/session.h"

namespace sim {

class NativeEngine : public Engine {
  public:
    // `module`: the program module (libzorpa-native.so); empty for the one
    // this build made.
    explicit NativeEngine(std::string module = "");
    std::string name() const override { return "native"; }
    std::vector<uint8_t> programFile() const override;
    void runProgram(Device& device, const std::vector<uint8_t>& file,
                    const std::vector<std::string>& argv) override;

  private:
    std::string module_;
};

// Where this build put the program module.
std::string defaultNativeModule();

} // namespace sim

#endif
