// Reading a host file named by the user, safely: it is opened without
// blocking (a FIFO with no writer, a device), must be a regular file, and is
// read only up to a bound, checked before anything is read and again while
// it is read (a file that grows meanwhile). A header only, for the
// simulator's layers that read host files.
#ifndef ZORPA_COMMON_HOST_FILE_H
#define ZORPA_COMMON_HOST_FILE_H

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zorpa {

// Why a bounded read failed: the file cannot be opened or read (`error`
// holds errno), is not a regular file, or has more than the bound (`size`
// holds the bytes seen).
struct HostFileProblem {
    enum class Kind { CannotRead, NotRegular, TooLarge } kind = Kind::CannotRead;
    int error = 0;
    uint64_t size = 0;
};

// The bytes of the regular file at `path`, at most `limit` of them; nothing,
// with the reason in `problem`, otherwise.
inline std::optional<std::vector<uint8_t>> readBoundedFile(const std::string& path, size_t limit,
                                                           HostFileProblem& problem) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        problem = {HostFileProblem::Kind::CannotRead, errno, 0};
        return std::nullopt;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        problem = {HostFileProblem::Kind::NotRegular, 0, 0};
        return std::nullopt;
    }
    if (static_cast<uint64_t>(st.st_size) > limit) {
        close(fd);
        problem = {HostFileProblem::Kind::TooLarge, 0, static_cast<uint64_t>(st.st_size)};
        return std::nullopt;
    }
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(st.st_size) + 1);
    uint8_t chunk[65536];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            problem = {HostFileProblem::Kind::CannotRead, errno, 0};
            close(fd);
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
        if (bytes.size() > limit) {
            problem = {HostFileProblem::Kind::TooLarge, 0, bytes.size()};
            close(fd);
            return std::nullopt;
        }
    }
    close(fd);
    return bytes;
}

} // namespace zorpa

#endif
