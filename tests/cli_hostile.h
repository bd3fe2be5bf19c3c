// What the hostile-input tests of zorpa-sim share: the store's paths, files
// planted and programs written, the engines each case runs on, and a run
// waited for or watched from outside.
#ifndef ZORPA_TESTS_CLI_HOSTILE_H
#define ZORPA_TESTS_CLI_HOSTILE_H

#include "common/state_file.h"
#include "fixture.h"
#include "sim_run.h"
#include "small_disk.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace hostileTests {

using zt::runSim;
using zt::SimResult;

inline const std::string STATE = sim::STATE_FILE;
inline const std::string PROGRAM = "/documents/ndless/zorpa.tns";
inline const std::string STARTUP = "/documents/ndless/startup/zorpa.tns";
inline const std::string COPY = sim::STARTUP_COPY;

inline int lines(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// Writes `bytes` to a host file, making its folder.
inline void put(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A file that begins like a program and has `size` bytes (sparse).
inline void putLargeProgram(const std::string& path, off_t size) {
    put(path, std::string("PRG\0", 4));
    ASSERT_EQ(truncate(path.c_str(), size), 0);
}

enum class Plant { SymbolicLink, HardLink, Fifo, Folder };

// In the sanitizer build, LeakSanitizer lists the suppressions it used (the
// emulator's own leak) after a run on the ARM engine: not zorpa-sim's words.
inline const char QUIET_LEAK_CHECK[] = "LSAN_OPTIONS=print_suppressions=0";

// A script that launches and then presses `key` as often as a script may
// (10 lines of 1000), which runs for seconds.
inline std::string manyPresses(const std::string& key) {
    std::string script = "launch\n";
    for (int i = 0; i < 10; ++i) {
        script += "press " + key + " 1000\n";
    }
    return script;
}

// The engines a run is tried on, as options: the native build, and
// zorpa.tns under the ARM engine.
inline std::vector<std::string> engines() {
    std::vector<std::string> out = {""};
#ifdef ZORPA_TNS_PATH
    out.push_back(std::string("--program '") + ZORPA_TNS_PATH + "' ");
#endif
    return out;
}

// The same engines as words of an argument list.
inline std::vector<std::vector<std::string>> engineWords() {
    std::vector<std::vector<std::string>> out = {{}};
#ifdef ZORPA_TNS_PATH
    out.push_back({"--program", ZORPA_TNS_PATH});
#endif
    return out;
}

// Starts zorpa-sim with `args` in `dir`, with TMPDIR `tmp` when given.
inline pid_t startSim(const std::vector<std::string>& args, const std::string& dir,
                      const std::string& tmp = "") {
    std::string sim = zt::simPath();
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) {
            _exit(127);
        }
        if (!tmp.empty()) {
            setenv("TMPDIR", tmp.c_str(), 1);
        }
        std::vector<char*> argv = {const_cast<char*>(sim.c_str())};
        for (const auto& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        execv(sim.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

// Waits up to 20 s for `pid` to end; its wait status (a failure and a kill
// when it does not end).
inline int waitEnd(pid_t pid) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "zorpa-sim did not end";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status;
}

// Waits up to 20 s for `path` to exist.
inline bool appears(const std::string& path) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(path)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The store's part files (writes not yet closed) left in a host folder.
inline int partFiles(const std::string& folder) {
    int n = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder, ec)) {
        n += e.path().filename().string().rfind(".zorpa-part-", 0) == 0;
    }
    return n;
}

} // namespace hostileTests

#endif
