// The host files the simulator reads and writes for the user (a file
// copied onto the handheld, a summary, a screenshot): whole, never blocked by
// a FIFO or a device, and failing with a message that names the path.
#ifndef ZORPA_SIM_SHARED_HOST_FILE_H
#define ZORPA_SIM_SHARED_HOST_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// The largest program file the simulated launcher starts or copies, in
// bytes: 2 MiB, eight times zorpa.tns and well below the handheld's 32 MiB
// of SDRAM. A larger file is refused before it is read.
const size_t PROGRAM_FILE_LIMIT = 2u << 20;

// The bytes of a host file `what` reads (a file copied onto the handheld,
// one dropped on the window): a regular file of at most PROGRAM_FILE_LIMIT
// bytes, opened without blocking (a FIFO with no writer, a device) and
// checked before anything is read. Throws SetupError naming it and why.
std::vector<uint8_t> readHostFile(const std::string& file, const std::string& what);

// Writes a file on the host for `what` (an option or a command), whole.
// Throws SetupError naming the path and the reason when it cannot.
void writeHostFile(const std::string& path, const std::vector<uint8_t>& bytes,
                   const std::string& what);

} // namespace sim

#endif
