// The host files the simulator reads and writes for the user (a file
// copied onto the handheld, a summary, a screenshot): whole, never blocked by
// a FIFO or a device, and failing with a message that names the path.
#ifndef ZORPA_SIM_SHARED_HOST_FILE_H
#define ZORPA_SIM_SHARED_HOST_FILE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// The largest program file the simulated launcher starts or copies, in
// bytes: 2 MiB, eight times zorpa.tns and well below the handheld's 32 MiB
// of SDRAM. A larger file is refused before it is read.
const size_t PROGRAM_FILE_LIMIT = 2u << 20;

// Why a bounded read failed: the file cannot be opened or read (`error`
// holds errno), is not a regular file, or has more than the bound (`size`
// holds the bytes seen).
struct HostFileProblem {
    enum class Kind { CannotRead, NotRegular, TooLarge } kind = Kind::CannotRead;
    int error = 0;
    uint64_t size = 0;
};

// The bytes of the regular file at `path`, at most `limit` of them, read
// without blocking (a FIFO with no writer, a device) and bounded before
// anything is read and while it is read (a file that grows meanwhile);
// nothing, with the reason in `problem`, otherwise.
std::optional<std::vector<uint8_t>> readBoundedFile(const std::string& path, size_t limit,
                                                    HostFileProblem& problem);

// The bytes of a host file `what` reads (a file copied onto the handheld,
// one dropped on the window): a regular file of at most PROGRAM_FILE_LIMIT
// bytes, opened without blocking (a FIFO with no writer, a device) and
// checked before anything is read. Throws SetupError naming it and why.
std::vector<uint8_t> readHostFile(const std::string& file, const std::string& what);

// Writes all of `bytes` to the open file `fd`, going on after a write that
// a signal cut short or that wrote part; 0, or the errno of the write that
// failed (EIO for one that wrote nothing).
int writeWhole(int fd, const std::vector<uint8_t>& bytes);

// Writes a file on the host for `what` (an option or a command), whole.
// Throws SetupError naming the path and the reason when it cannot.
void writeHostFile(const std::string& path, const std::vector<uint8_t>& bytes,
                   const std::string& what);

} // namespace sim

#endif
