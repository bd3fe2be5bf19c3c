// zorpa-sim: the simulated handheld, driven by a script or a window. The
// program above both front ends: it reads the command line, makes the
// session, hands it to the command line's runner or to the window, and
// writes what was asked for at the end.
#include "common/temp_folder.h"
#include "sim/cli/headless.h"
#include "sim/cli/options.h"
#include "sim/engines/engines.h"
#include "sim/session/narrate.h"
#include "sim/session/report.h"
#include "sim/session/session.h"
#include "sim/window/window.h"
#include "zorpa_version.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace {

// The temporary store to remove however the process ends, guarded by its
// mutex: the signal thread and the trace may end the process from any thread.
// A plain array, so that no destructor at exit races a late signal.
std::mutex tempMutex;
char tempStore[4096];

// Removes the temporary store, once.
void removeTempStore() {
    std::lock_guard<std::mutex> lock(tempMutex);
    if (tempStore[0] != 0) {
        std::error_code ignored;
        std::filesystem::remove_all(tempStore, ignored);
        tempStore[0] = 0;
    }
}

// Ends the process at once with `code`, after the store write in progress
// and the removal of the temporary store.
[[noreturn]] void endNow(int code) {
    sim::endStoreWrites();
    removeTempStore();
    std::_Exit(code);
}

// The signals whose default action ends the process, but for those that
// tell of a fault in the process itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGABRT, SIGTRAP, SIGSYS), which must end it at once, and SIGPIPE and
// SIGXFSZ, which are ignored.
void addEndingSignals(sigset_t& set) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF,
                    SIGXCPU, SIGIO, SIGPWR, SIGSTKFLT}) {
        sigaddset(&set, sig);
    }
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) {
        sigaddset(&set, sig);
    }
}

// The signals that end a run. They are blocked on every thread and taken by
// one thread of their own, which lets the store write in progress finish,
// drops the writes not yet closed (each file keeps its old bytes), removes
// the temporary files and then ends the process by the same signal, so the
// caller sees how it ended. A broken pipe is not among them: it shows as a
// failed write, which says so; nor is a file size limit, which shows as a
// write that fails with "File too large".
void takeEndingSignals() {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    sigset_t set;
    sigemptyset(&set);
    addEndingSignals(set);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set] {
        int sig = 0;
        while (sigwait(&set, &sig) != 0) {
        }
        sim::endStoreWrites();
        removeTempStore();
        std::signal(sig, SIG_DFL);
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, sig);
        pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
        raise(sig);
        std::_Exit(128 + sig);
    }).detach();
}

// Prints one trace line. A reader gone (--trace | head) or a full disk
// ends the run, saying so.
void traceLine(const std::string& text) {
    if (std::printf("%s\n", text.c_str()) < 0 || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "zorpa-sim: --trace: cannot write the standard output: %s\n",
                     std::strerror(errno));
        endNow(2);
    }
}

// A fresh temporary store, registered for removal; a clear error when the
// temporary folder is missing.
std::unique_ptr<sim::TempFolder> makeTempStore() {
    std::unique_ptr<sim::TempFolder> temp;
    try {
        temp = std::make_unique<sim::TempFolder>("zorpa-store-");
    } catch (const std::exception&) {
        const char* dir = std::getenv("TMPDIR");
        std::string where = dir != nullptr && *dir != 0 ? "TMPDIR " + sim::shown(dir) : "/tmp";
        throw sim::InputError("cannot make a temporary store in " + where +
                              " (it must be a folder one can write in; or give --store DIR)");
    }
    std::lock_guard<std::mutex> lock(tempMutex);
    // A path that does not fit is not cut short (that would name another
    // folder): the store is then removed by its owner only.
    if (temp->path().size() < sizeof tempStore) {
        std::snprintf(tempStore, sizeof tempStore, "%s", temp->path().c_str());
    }
    return temp;
}

// The folder that keeps the window's handheld files between runs, so that a
// saved word survives as it does on a handheld: one for each model, as each
// is a handheld of its own (a word saved on one model would freeze or stop
// another at its power-on).
std::string userStore(sim::Model model) {
    const char* data = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    std::string base = data != nullptr && *data != 0 ? data
                       : home != nullptr             ? std::string(home) + "/.local/share"
                                                     : std::string();
    if (base.empty()) {
        throw sim::InputError("--store: no HOME to keep the handheld's files in; give --store DIR");
    }
    return base + "/zorpa/stores/" + sim::modelName(model);
}

// The outputs asked for at the end of a run, then the exit status: 2 when
// the simulator refused or could not do something, 1 when the program
// faulted at any point of the run, else 0.
int finish(sim::Session& session, const sim::Options& o, const sim::Narrator& narrator) {
    sim::Device& device = session.device();
    if (!o.screenshot.empty()) {
        sim::writeScreen(device, o.screenshot, "--screenshot");
    }
    if (!o.stats.empty()) {
        sim::writeStats(session, o.stats);
    }
    if (!o.summary.empty()) {
        std::string text = sim::summaryJson(device, narrator.errorsFound()) + "\n";
        sim::writeHostFile(o.summary, std::vector<uint8_t>(text.begin(), text.end()), "--summary");
    }
    if (session.problems() > 0) {
        std::string more = session.problems() > 1
                               ? " (and " + std::to_string(session.problems() - 1) + " more)"
                               : "";
        std::fprintf(stderr, "zorpa-sim: %s%s\n", session.firstProblem().c_str(), more.c_str());
        return 2;
    }
    // A fault is the run's outcome even when later commands ran normally.
    if (device.faults() > 0) {
        std::string more = device.faults() > 1
                               ? " (the last of " + std::to_string(device.faults()) + " faults)"
                               : "";
        std::fprintf(stderr, "zorpa-sim: fault: %s%s\n", device.faultReason().c_str(),
                     more.c_str());
        return 1;
    }
    return 0;
}

int run(sim::Options o) {
    if (!o.record.empty() && (o.headless || !o.script.empty())) {
        throw sim::InputError("--record: only a window session can be recorded");
    }
    if (!o.shots.empty() && (o.headless || !o.script.empty())) {
        throw sim::InputError("--shots: only the window takes screenshots (use --screenshot)");
    }
    // Without a script the window opens, with its own defaults: the
    // zorpa.tns this build made, and a store that persists.
    bool window = o.script.empty() && !o.headless && sim::windowAvailable();
    if (window) {
        if (o.program.empty() && std::filesystem::exists(ZORPA_BUILT_TNS)) {
            o.program = ZORPA_BUILT_TNS;
        }
        if (o.device.storeDir.empty()) {
            o.device.storeDir = userStore(o.device.model);
            sim::checkStoreFolder(o.device.storeDir);
        }
    } else if (!o.record.empty()) {
        throw sim::InputError("--record: no display to open the window on");
    }
    // Read and check the whole script before anything runs.
    std::vector<sim::Command> commands;
    if (!o.script.empty()) {
        commands = sim::readScript(o.script);
    }
    auto engine = sim::makeEngine(o);
    sim::checkErrorEngine(o.device.errors, *engine);

    std::unique_ptr<sim::TempFolder> temp;
    sim::DeviceConfig config = o.device;
    if (config.storeDir.empty()) {
        temp = makeTempStore();
        config.storeDir = temp->path();
    }
    std::unique_ptr<sim::Session> session;
    try {
        session = std::make_unique<sim::Session>(config, std::move(engine));
    } catch (const std::runtime_error& e) {
        throw sim::InputError(std::string("--store: ") + e.what());
    }
    // The summary names the errors the program's self-check found, which
    // only a narrator tells: one follows every run, traced or not.
    sim::Device& device = session->device();
    sim::Narrator found(device);
    device.addObserver([&found](const sim::Event& e) { found.tell(e); });
    if (window) {
        // The window's driver tells the trace itself, on its thread, which
        // runs the program.
        int rc = sim::runWindow(*session, o);
        if (rc != 0) {
            return rc;
        }
    } else {
        sim::runHeadless(*session, o, commands, traceLine);
    }
    found.finish();
    return finish(*session, o, found);
}

} // namespace

int main(int argc, char** argv) {
    takeEndingSignals();
    try {
        sim::Options o = sim::parseOptions(std::vector<std::string>(argv + 1, argv + argc));
        int rc = 0;
        bool written = true; // a write that fails loses its errno to nothing after it
        if (o.help) {
            written = std::fputs(sim::helpText().c_str(), stdout) >= 0;
        } else if (o.version) {
            written = std::printf("zorpa-sim %s\n", ZORPA_VERSION) >= 0;
        } else {
            rc = run(o);
        }
        if (!written || std::fflush(stdout) != 0 || std::ferror(stdout)) {
            std::fprintf(stderr, "zorpa-sim: cannot write the standard output: %s\n",
                         std::strerror(errno));
            return 2;
        }
        return rc;
    } catch (const sim::InputError& e) {
        std::fprintf(stderr, "zorpa-sim: %s\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zorpa-sim: %s\n", e.what());
        return 2;
    }
}
