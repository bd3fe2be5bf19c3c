// Choosing the engine a session runs the program on.
#ifndef ZORPA_SIM_ENGINES_ENGINES_H
#define ZORPA_SIM_ENGINES_ENGINES_H

#include "sim/engines/engine.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace sim {

// What chooses the engine: a program file for the ARM engine, where it is
// loaded and in which mode; no file: the native engine.
struct EngineOptions {
    std::string program; // handheld program file for the ARM engine
    std::optional<uint32_t> loadAddress;
    bool strict = false; // ARM engine: strict mode (alignment checked too)
};

// The ARM engine for a program file, else the native engine. Throws
// InputError for a program file that cannot be run, or an ARM engine's
// option without one.
std::unique_ptr<Engine> makeEngine(const EngineOptions& options);

} // namespace sim

#endif
