/*
 * Moves whole byte vectors between host files and memory over POSIX descriptors. Reading has two
 * layers: readBoundedFile reports failure through a HostFileProblem, and readHostFile applies the
 * program file limit and turns that reason into a SetupError. Writing is split likewise, with
 * writeWhole returning an errno and writeHostFile throwing. Each path closes the descriptor it
 * opened, while writeWhole leaves its caller's open.
 */
#include "sim/shared/host_file.h"
#include "sim/shared/errors.h"
#include "sim/shared/text.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {

std::optional<std::vector<uint8_t>> readBoundedFile(const std::string& path, size_t limit,
                                                    HostFileProblem& problem) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        problem = {HostFileProblem::Kind::CannotRead, errno, 0};
        return std::nullopt;
    }
    struct stat st;
    // Tests the open descriptor rather than the path, so the file checked is the one read even if
    // the path is replaced meanwhile.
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
            // errno is saved before close, which may overwrite it.
            problem = {HostFileProblem::Kind::CannotRead, errno, 0};
            close(fd);
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
        // Catches growth after fstat: with a limit of 2097152, a file of exactly that size passes,
        // but one more byte read makes 2097153 and is refused.
        if (bytes.size() > limit) {
            problem = {HostFileProblem::Kind::TooLarge, 0, bytes.size()};
            close(fd);
            return std::nullopt;
        }
    }
    close(fd);
    return bytes;
}

std::vector<uint8_t> readHostFile(const std::string& file, const std::string& what) {
    HostFileProblem why;
    auto bytes = readBoundedFile(file, PROGRAM_FILE_LIMIT, why);
    if (bytes) {
        return *bytes;
    }
    const std::string name = what + ": " + shown(file);
    switch (why.kind) {
    case HostFileProblem::Kind::NotRegular:
        throw SetupError(name + " is not a regular file");
    case HostFileProblem::Kind::TooLarge:
        throw SetupError(name + " has " + std::to_string(why.size) +
                         " bytes, more than the program file limit of " +
                         std::to_string(PROGRAM_FILE_LIMIT) + " bytes");
    case HostFileProblem::Kind::CannotRead:
        break;
    }
    throw SetupError(what + ": cannot read " + shown(file) + ": " + std::strerror(why.error));
}

int writeWhole(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A write returning 0 sets no errno, so EIO stands in and the loop cannot spin.
            return n < 0 ? errno : EIO;
        }
        // After 4 of 10 bytes, the next write starts at offset 4 and asks for 6.
        done += static_cast<size_t>(n);
    }
    return 0;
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
    // Back to blocking writes: on a full pipe, write would otherwise fail with EAGAIN, which
    // writeWhole returns as an error.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (int err = writeWhole(fd, bytes); err != 0) {
        close(fd);
        fail(err);
    }
    // close can report a delayed write error, so its result counts too.
    if (close(fd) != 0) {
        fail(errno);
    }
}

} // namespace sim
