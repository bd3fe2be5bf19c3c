// --program on the desktop: the ARM engine on the file.
#include "sim/engines/arm_engine.h"
#include "sim/engines/engines.h"
#include "sim/shared/errors.h"
#include "sim/shared/host_file.h"
#include "sim/shared/text.h"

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

std::unique_ptr<Engine> makeArmEngine(const EngineOptions& options) {
    checkProgramFile(options.program);
    auto engine = ArmEngine::fromFile(options.program, options.loadAddress,
                                      options.strict ? ArmMode::Strict : ArmMode::Fast);
    engine->setFastForward(options.fastForward);
    return engine;
}

} // namespace sim
