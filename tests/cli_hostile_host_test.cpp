// zorpa-sim against the host's limits, as a user meets them: signals while
// it runs and while it saves, an empty TMPDIR, a full disk, a file size
// limit, a read-only disk, a second session on one store, and a program's
// oversized ELF beside it. Each leaves the old bytes and says so once.
#include "tests/cli_hostile.h"

#include "common/state_file.h"
#include "fixture.h"
#include "sim_run.h"
#include "small_disk.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace hostileTests;

// Files in a folder, by name.
std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        out.push_back(e.path().filename().string());
    }
    return out;
}

// An ending signal removes the temporary store, and the native program
// module never was a file there; the process ends by that signal. Every
// signal whose default ends a process does so, the less usual ones too.
TEST(CliHostile, SignalsLeaveNothingBehind) {
    for (int sig :
         {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGPROF, SIGRTMIN + 2}) {
        SCOPED_TRACE(sig);
        zt::TempDir dir;
        std::string tmp = dir.path() + "/tmp";
        std::filesystem::create_directory(tmp);
        put(dir.path() + "/long.txt", manyPresses("right"));
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            setenv("TMPDIR", tmp.c_str(), 1);
            std::string sim = zt::simPath();
            std::string script = dir.path() + "/long.txt";
            execl(sim.c_str(), sim.c_str(), script.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (entries(tmp).empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        for (const auto& name : entries(tmp)) {
            EXPECT_EQ(name.rfind("zorpa-store-", 0), 0u) << name;
        }
        kill(pid, sig);
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                ADD_FAILURE() << "zorpa-sim did not end on the signal";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_TRUE(entries(tmp).empty());
    }
    // A reader that goes away ends the trace's run with a message, and the
    // temporary store goes too. Each Var saves the word, which the trace
    // tells: the next line after the reader has gone meets the closed pipe.
    zt::TempDir dir;
    std::string tmp = dir.path() + "/tmp";
    std::filesystem::create_directory(tmp);
    SimResult r = runSim("--trace - | head -1", dir.path(), "launch\\npress var 1000\\n",
                         "TMPDIR='" + tmp + "'");
    EXPECT_EQ(lines(r.out), 1) << r.out;
    EXPECT_TRUE(entries(tmp).empty());
}

// A signal at any instant of a run that saves the word over and over leaves
// the state file with the old record or the new one, never cut short, and
// no part file beside it; on both engines, under each ending signal.
TEST(CliHostile, SignalsDuringSavesKeepTheRecord) {
    for (const auto& engine : engineWords()) {
        SCOPED_TRACE(engine.empty() ? "native" : "arm");
        zt::TempDir dir;
        std::vector<std::string> args = engine;
        args.insert(args.end(), {"--store", "store", "saves.txt"});
        put(dir.path() + "/once.txt", "launch\npress var\npress esc\n");
        put(dir.path() + "/saves.txt", manyPresses("var"));
        std::vector<std::string> once = engine;
        once.insert(once.end(), {"--store", "store", "once.txt"});
        ASSERT_EQ(waitEnd(startSim(once, dir.path())), 0);
        const std::string state = dir.path() + "/store" + STATE;
        const std::string saved = zt::readText(state);
        ASSERT_EQ(saved.size(), 20u);
        int step = 0;
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
            for (int k = 0; k < 5; ++k, ++step) {
                SCOPED_TRACE(std::to_string(sig) + " after " + std::to_string(step));
                pid_t pid = startSim(args, dir.path());
                ASSERT_GT(pid, 0);
                std::this_thread::sleep_for(std::chrono::milliseconds(120 + 61 * step));
                kill(pid, sig);
                int status = waitEnd(pid);
                EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
                EXPECT_EQ(zt::readText(state), saved);
                EXPECT_EQ(partFiles(dir.path() + "/store"), 0);
            }
        }
    }
}

// TMPDIR set but empty names no folder: the temporary store goes in /tmp.
TEST(CliHostile, EmptyTmpdirMeansTmp) {
    zt::TempDir dir;
    SimResult r = runSim("-", dir.path(), "launch\\npress esc\\n", "TMPDIR=");
    EXPECT_EQ(r.status, 0) << r.out;
}

// On a disk that is full, an install or a copy fails with one line and
// exit status 2, and leaves the old bytes where there were some, nothing
// where there were none, and no part file.
TEST(CliHostile, FullDiskLeavesTheOldBytes) {
    zt::SmallDisk disk(1024);
    if (!disk.available()) {
        GTEST_SKIP() << disk.why();
    }
    zt::TempDir host;
    put(host.path() + "/in.tns", std::string("PRG\0", 4) + std::string(5000, 'x'));
    const std::string store = disk.path() + "/store";
    const std::string fresh = "/documents/ndless/fresh.tns";
    put(store + STARTUP, "old bytes");
    disk.fill();
    const std::string cases[] = {"install " + STARTUP, "copy " + host.path() + "/in.tns " + STARTUP,
                                 "copy " + host.path() + "/in.tns " + fresh};
    for (const std::string& c : cases) {
        SCOPED_TRACE(c);
        SimResult r = runSim("--store store -", disk.path(), c + "\\n");
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_NE(r.out.find("No space left on device"), std::string::npos) << r.out;
        EXPECT_EQ(lines(r.out), 1) << r.out;
        EXPECT_EQ(zt::readText(store + STARTUP), "old bytes");
        EXPECT_FALSE(std::filesystem::exists(store + fresh));
        EXPECT_EQ(partFiles(store), 0);
    }
}

// A save on a full disk: the program's write fails as the handheld's would,
// the old record stays, and the run says so with exit status 2; on both
// engines.
TEST(CliHostile, SaveOnAFullDiskSaysSo) {
    for (const std::string& engine : engines()) {
        SCOPED_TRACE(engine);
        zt::SmallDisk disk(2048);
        if (!disk.available()) {
            GTEST_SKIP() << disk.why();
        }
        const std::string save = "launch\\npress var\\npress esc\\n";
        ASSERT_EQ(runSim(engine + "--store store -", disk.path(), save).status, 0);
        const std::string state = disk.path() + "/store" + STATE;
        const std::string saved = zt::readText(state);
        ASSERT_EQ(saved.size(), 20u);
        disk.fill();
        SimResult r = runSim(engine + "--store store -", disk.path(), save, QUIET_LEAK_CHECK);
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_NE(r.out.find("cannot write \"" + STATE + "\": No space left on device"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(lines(r.out), 1) << r.out;
        EXPECT_EQ(zt::readText(state), saved);
        EXPECT_EQ(partFiles(disk.path() + "/store"), 0);
    }
}

// Under a file size limit (ulimit -f) a write that passes it fails with a
// message instead of ending the run by SIGXFSZ; the temporary store goes and
// no cut-short file stays.
TEST(CliHostile, FileSizeLimitSaysSo) {
    for (const std::string& engine : engines()) {
        SCOPED_TRACE(engine);
        zt::TempDir dir;
        std::string tmp = dir.path() + "/tmp";
        std::filesystem::create_directory(tmp);
        put(dir.path() + "/big.tns", std::string("PRG\0", 4) + std::string(300000, 'x'));
        put(dir.path() + "/copy.txt", "copy big.tns " + STARTUP + "\n");
        SimResult r = runSim(engine + "--store store copy.txt", dir.path(), "",
                             "ulimit -f 100 && TMPDIR='" + tmp + "'");
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_NE(r.out.find("File too large"), std::string::npos) << r.out;
        EXPECT_EQ(lines(r.out), 1) << r.out;
        EXPECT_FALSE(std::filesystem::exists(dir.path() + "/store" + STARTUP));
        EXPECT_EQ(partFiles(dir.path() + "/store"), 0);
        r = runSim(engine + "copy.txt", dir.path(), "", "ulimit -f 100 && TMPDIR='" + tmp + "'");
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_TRUE(entries(tmp).empty());
    }
}

// A store on a read-only disk: a search begun at power-on cannot record its
// progress, and the run says so instead of freezing at every boot in
// silence; on both engines.
TEST(CliHostile, ReadOnlyDiskSaysSo) {
    for (const std::string& engine : engines()) {
        SCOPED_TRACE(engine);
        zt::SmallDisk disk(2048);
        if (!disk.available()) {
            GTEST_SKIP() << disk.why();
        }
        ASSERT_EQ(
            runSim(engine + "--store store -", disk.path(), "install " + STARTUP + "\\n").status,
            0);
        disk.makeReadOnly();
        SimResult r = runSim(engine + "--store store --freeze-at 204 -", disk.path(), "power-on\\n",
                             QUIET_LEAK_CHECK);
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_NE(r.out.find("Read-only file system"), std::string::npos) << r.out;
        EXPECT_EQ(lines(r.out), 1) << r.out;
    }
}

// One session a store: a second run on a store in use is refused with one
// line and exit status 2; once the first has ended, the store is free.
TEST(CliHostile, OneSessionAStore) {
    zt::TempDir dir;
    put(dir.path() + "/long.txt", manyPresses("right"));
    pid_t pid = startSim({"--store", "store", "long.txt"}, dir.path());
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(appears(dir.path() + "/store" + PROGRAM));
    SimResult r = runSim("--store store -", dir.path(), "launch\\n");
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find("is in use by another session"), std::string::npos) << r.out;
    EXPECT_EQ(lines(r.out), 1) << r.out;
    kill(pid, SIGTERM);
    waitEnd(pid);
    r = runSim("--store store -", dir.path(), "launch\\npress esc\\n");
    EXPECT_EQ(r.status, 0) << r.out;
}

#ifdef ZORPA_TNS_PATH
// The ELF file beside a --program file is read for its symbols only when it
// is a regular file of bounded size: a FIFO or /dev/zero there neither
// blocks nor grows.
TEST(CliHostile, ElfBesideTheProgramIsBounded) {
    for (bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "FIFO" : "/dev/zero");
        zt::TempDir dir;
        std::filesystem::copy_file(ZORPA_TNS_PATH, dir.path() + "/p.tns");
        std::string elf = dir.path() + "/p.elf";
        ASSERT_EQ(fifo ? mkfifo(elf.c_str(), 0600) : symlink("/dev/zero", elf.c_str()), 0);
        SimResult r = runSim("--program p.tns -", dir.path(), "launch\\npress esc\\n");
        EXPECT_EQ(r.status, 0) << r.out;
    }
}
#endif

} // namespace
