#include "sim/shared/host_file.h"
#include "sim/shared/errors.h"
#include "sim/shared/text.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {

// The bytes of a host file `what` copies in: a regular file of at most
// PROGRAM_FILE_LIMIT bytes. It is opened without blocking (a FIFO with no
// writer, a device) and checked before anything is read; a file that grows
// past the limit meanwhile is refused too. Throws SetupError naming it.
std::vector<uint8_t> readHostFile(const std::string& file, const std::string& what) {
    const std::string name = what + ": " + shown(file);
    int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        throw SetupError(what + ": cannot read " + shown(file) + ": " + std::strerror(errno));
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        throw SetupError(name + " is not a regular file");
    }
    auto tooLarge = [&](uint64_t size) {
        close(fd);
        return SetupError(name + " has " + std::to_string(size) +
                          " bytes, more than the program file limit of " +
                          std::to_string(PROGRAM_FILE_LIMIT) + " bytes");
    };
    if (static_cast<uint64_t>(st.st_size) > PROGRAM_FILE_LIMIT) {
        throw tooLarge(static_cast<uint64_t>(st.st_size));
    }
    std::vector<uint8_t> bytes(PROGRAM_FILE_LIMIT + 1);
    size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            int err = errno;
            close(fd);
            throw SetupError(what + ": cannot read " + shown(file) + ": " + std::strerror(err));
        }
        if (n == 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    if (got > PROGRAM_FILE_LIMIT) {
        throw tooLarge(got);
    }
    close(fd);
    bytes.resize(got);
    return bytes;
}

void writeHostFile(const std::string& path, const std::vector<uint8_t>& bytes,
                   const std::string& what) {
    auto fail = [&](int err) {
        throw SetupError(what + ": cannot write " + shown(path) + ": " + std::strerror(err));
    };
    // Not blocked by a FIFO that nobody reads.
    int fd =
        open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        fail(errno);
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            int err = n < 0 ? errno : EIO;
            close(fd);
            fail(err);
        }
        done += static_cast<size_t>(n);
    }
    if (close(fd) != 0) {
        fail(errno);
    }
}

} // namespace sim
