#include "sim/engines/engines.h"
#include "sim/engines/arm_engine.h"
#include "sim/engines/native_engine.h"
#include "sim/cli/report.h"
#include "sim/cli/script.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {

namespace {

// Refuses a --program that is not a regular file within the program limit,
// before a byte of it is read (a folder, a FIFO, /dev/zero, a huge file).
void checkProgramFile(const std::string& path) {
    std::string name = "--program " + shown(path);
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        throw InputError(name + ": " + std::strerror(errno));
    }
    struct stat st;
    bool ok = fstat(fd, &st) == 0;
    close(fd);
    if (!ok || !S_ISREG(st.st_mode)) {
        throw InputError(name + ": not a regular file");
    }
    if (static_cast<uint64_t>(st.st_size) > PROGRAM_FILE_LIMIT) {
        throw InputError(name + ": " + std::to_string(st.st_size) +
                         " bytes, more than the program limit of " +
                         std::to_string(PROGRAM_FILE_LIMIT) + " bytes");
    }
}

} // namespace

std::unique_ptr<Engine> makeEngine(const Options& options) {
    if (!options.program.empty()) {
        checkProgramFile(options.program);
        auto engine = ArmEngine::fromFile(options.program, options.loadAddress,
                                          options.strict ? ArmMode::Strict : ArmMode::Fast);
        engine->setFastForward(options.fastForward);
        return engine;
    }
    if (options.strict) {
        throw InputError("--strict: only the ARM engine (--program FILE) has a strict mode");
    }
    if (!options.fastForward) {
        throw InputError("--no-fast-forward: only the ARM engine (--program FILE) runs a busy "
                         "wait it could skip");
    }
    if (options.loadAddress) {
        throw InputError("--load-address: only the ARM engine (--program FILE) loads a file");
    }
    return std::make_unique<NativeEngine>();
}

// The ARM engine's figures; the native engine runs on the host's own
// processor: it has no instruction counts to report, and says so.
void writeStats(Session& session, const std::string& file) {
    std::string text;
    if (auto* arm = dynamic_cast<ArmEngine*>(&session.engine())) {
        text = arm->statsJson() + "\n";
    } else {
        text = "{\"engine\": \"" + session.engine().name() + "\"}\n";
    }
    writeHostFile(file, std::vector<uint8_t>(text.begin(), text.end()), "--stats");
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
