// Running zorpa-sim as a user does, from the tests: with a shell word list,
// in a folder, with standard input, and always under a time bound so that a
// hang fails the test instead of blocking it. ZORPA_SIM in the environment
// names another zorpa-sim to try the same cases on.
#ifndef ZORPA_TESTS_SIM_RUN_H
#define ZORPA_TESTS_SIM_RUN_H

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

namespace zt {

// Seconds a run of zorpa-sim may take before `timeout` ends it (status 124).
const int SIM_SECONDS = 60;

struct SimResult {
    int status;      // exit status; 124 when the time bound ended it; -1 for a signal
    std::string out; // standard output and error together
};

// The zorpa-sim under test.
inline std::string simPath() {
    const char* other = std::getenv("ZORPA_SIM");
    return other != nullptr && *other != 0 ? other : ZORPA_SIM_PATH;
}

// Runs zorpa-sim with `args` (a shell word list) in `dir`, `input` (printf
// %b escapes) on its standard input, `env` (shell assignments) before it.
inline SimResult runSim(const std::string& args, const std::string& dir = "/tmp",
                        const std::string& input = "", const std::string& env = "") {
    std::string cmd = "cd '" + dir + "' && ";
    if (!input.empty()) {
        cmd += "printf '%b' '" + input + "' | ";
    }
    cmd += env + " timeout -s KILL " + std::to_string(SIM_SECONDS) + " '" + simPath() + "' " +
           args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    SimResult r{-1, ""};
    if (p == nullptr) {
        return r;
    }
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) {
        r.out.append(buf.data(), n);
    }
    int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // timeout -s KILL reports the killed child as 128 + 9.
    if (r.status == 137) {
        r.status = 124;
    }
    return r;
}

inline std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace zt

#endif
