// An engine: what runs the program's instructions on the device model, one
// start at a time. The session above hands it each start; it knows nothing
// of sessions, scripts or front ends.
#ifndef ZORPA_SIM_ENGINES_ENGINE_H
#define ZORPA_SIM_ENGINES_ENGINE_H

#include "common/stand_in_program.h"
#include "sim/device/device.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// Runs one start of a program on a device, from its entry until it returns
// or the device halts it. Called on the program's own stack (the session
// switches to it and back, on the thread that drives the session).
class Engine {
  public:
    virtual ~Engine() = default;
    virtual std::string name() const = 0;
    // The bytes `launch` places as the program file.
    virtual std::vector<uint8_t> programFile() const = 0;
    // True when runProgram runs the bytes of the file it is given, so that
    // another program file in the store would run something else; false
    // when any program file stands for the engine's own program.
    virtual bool runsFileBytes() const { return true; }
    // `file` is the program file's bytes as the launcher read them. Throws
    // SetupError (the device halted first) when
    // the engine itself cannot start, which the session's caller is told.
    virtual void runProgram(Device& device, const std::vector<uint8_t>& file,
                            const std::vector<std::string>& argv) = 0;
    // A script command begins: an engine with an instruction budget per
    // command starts it afresh.
    virtual void beginCommand() {}
    // The instructions run so far over every start, up to date at each
    // device call; none for an engine that does not count them (native).
    virtual std::optional<uint64_t> instructionsRun() const { return std::nullopt; }
    // The seconds a real handheld would have taken for all of it so far: the
    // device's virtual time while the engine ran (sim/device/handheld_time.h
    // moves it with the instructions), up to date at each device call; none
    // for an engine that has no such measure (native).
    virtual std::optional<double> handheldSeconds() const { return std::nullopt; }
    // The engine's figures as JSON (--stats): only its name for an engine
    // that keeps none (native, which runs on the host's own processor).
    virtual std::string statsJson() const { return "{\"engine\": \"" + name() + "\"}"; }
};

} // namespace sim

#endif
