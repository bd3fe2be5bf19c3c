// zorpa-sim under hostile and careless input, as a user runs it: planted
// links, FIFOs and folders in the store, another program in the store,
// oversized files and scripts, writes that fail, malformed numbers and
// names, and faults told once. Nothing outside the store changes, nothing
// runs past its time bound, and no failure ends with exit status 0 (signals
// and the host's limits: cli_hostile_host_test.cpp).
#include "tests/cli_hostile.h"

#include "common/state_file.h"
#include "fixture.h"
#include "sim_run.h"
#include "small_disk.h"

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <sstream>
#include <unistd.h>

namespace {

using namespace hostileTests;

// Runs one plant kind against one store path at a time, 16 runs in all. A link at the path leads
// out to a file beside the store, so a write that followed it would change that file. A FIFO or
// folder cannot be written as a regular file at all. A run passes when it ends with status 2,
// names the store path and leaves the outside file's bytes and time as they were.
TEST(CliHostile, PlantedEntriesLeaveTheOutsideAloneAndSaySo) {
    struct Target {
        std::string path;
        std::string script;
        std::string args;
    };
    // Each script makes the run write the path it is paired with: Var saves the state, launch puts
    // the program in the store, install writes the startup file, and a power-on with a freezing
    // clock writes the startup copy. A pair whose script never touched its path would end with
    // status 0 and fail the test.
    const Target targets[] = {
        {STATE, "launch\\npress var\\npress esc\\n", ""},
        {PROGRAM, "launch\\n", ""},
        {STARTUP, "install " + STARTUP + "\\npower-on\\n", ""},
        {COPY, "install " + STARTUP + "\\npower-on\\n", "--freeze-at 204"},
    };
    for (Plant what : {Plant::SymbolicLink, Plant::HardLink, Plant::Fifo, Plant::Folder}) {
        for (const Target& t : targets) {
            SCOPED_TRACE(std::to_string(static_cast<int>(what)) + " at " + t.path);
            zt::TempDir dir;
            std::string outside = dir.path() + "/outside";
            put(outside, "outside bytes");
            // Access and modification time both go back to second 1000000000, so that a write
            // shows in the time even if it puts the same bytes back.
            struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, outside.c_str(), old, 0), 0);
            // The store path begins with a slash, so plain joining gives a host path inside the
            // folder that `--store store` names from the working directory.
            std::string at = dir.path() + "/store" + t.path;
            // Makes the parents and leaves the last name free: each of the four calls below fails
            // with EEXIST if something is already there.
            std::filesystem::create_directories(std::filesystem::path(at).parent_path());
            // The four calls share one convention, 0 for success, so a single check covers them.
            // The hard link needs both names on one file system, which holds as both lie in the
            // same temporary folder. It looks like any regular file except for its link count of
            // 2, so a check of the file type does not find it.
            int planted = what == Plant::SymbolicLink ? symlink(outside.c_str(), at.c_str())
                          : what == Plant::HardLink   ? link(outside.c_str(), at.c_str())
                          : what == Plant::Fifo       ? mkfifo(at.c_str(), 0600)
                                                      : mkdir(at.c_str(), 0700);
            ASSERT_EQ(planted, 0);

            // Opening a FIFO for reading or for writing waits until the other end is opened, and
            // nothing here opens it. A run that opened the planted one in the plain way would hang
            // instead of reporting.
            SimResult r = runSim("--store store " + t.args + " -", dir.path(), t.script);
            EXPECT_EQ(r.status, 2) << r.out;
            EXPECT_NE(r.out.find(t.path), std::string::npos) << r.out;
            struct stat st {};
            ASSERT_EQ(stat(outside.c_str(), &st), 0);
            EXPECT_EQ(zt::readText(outside), "outside bytes");
            // Must come from a stat made after the run. Equal bytes alone would not rule out a
            // rewrite with the same content.
            EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
        }
    }
}

// --program is what runs: another program file in the store (here one
// that faults at once, or not a program at all) is replaced, and the trace
// says so.
TEST(CliHostile, ProgramOptionIsWhatRuns) {
    struct Case {
        std::string program; // --program, empty for the native build
        std::string inStore;
    };
    // The native case plants text without the program head, so the replacement has to happen even
    // when the file could not be taken for a program.
    std::vector<Case> cases = {{"", "not a program"}};
#ifdef ZORPA_TNS_PATH
    // The head is given with its length of 4 because a string built from the bare literal would
    // stop at the NUL and hold 3 bytes. The 64 bytes of 0xFF after it make 16 words, so the file
    // looks like a program and cannot be told apart by its head.
    cases.push_back({ZORPA_TNS_PATH, std::string("PRG\0", 4) + std::string(64, '\xFF')});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        zt::TempDir dir;
        put(dir.path() + "/store" + PROGRAM, c.inStore);
        std::string args = c.program.empty() ? "" : "--program '" + c.program + "' ";
        SimResult r = runSim(args + "--store store --summary s.json --trace -", dir.path(),
                             "launch\\npress esc\\n");
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("is not the program file this run uses; replaced"), std::string::npos)
            << r.out;
        // Exit status 0 and the trace line show the replacement was reported. The summary shows
        // that the program which then ran came back, which the planted bytes could not have done.
        std::string summary = zt::readText(dir.path() + "/s.json");
        EXPECT_NE(summary.find("\"state\": \"returned\""), std::string::npos) << summary;
    }
}

// Program files and scripts are bounded before they are read whole.
TEST(CliHostile, InputIsBounded) {
    zt::TempDir dir;
    // 3 << 20 is 3145728 bytes, above the limit of 2097152. Both large files are sparse, so even
    // the one of 1 << 30 bytes takes next to no disk space.
    putLargeProgram(dir.path() + "/big.tns", 3 << 20);
    putLargeProgram(dir.path() + "/store/documents/ndless/startup/big.tns", 1 << 30);
    std::string many;
    for (int i = 0; i <= 100000; ++i) {
        many += "run\n";
    }
    put(dir.path() + "/many.txt", many);
    std::string deep = dir.path() + "/deep/documents/ndless/startup";
    // Forty nested folders go far past the bound of 8, so a walk that did not count its depth
    // would reach the bottom and report nothing.
    for (int i = 0; i < 40; ++i) {
        deep += "/d";
    }
    std::filesystem::create_directories(deep);
    struct Case {
        std::string args, input, message;
    };
    // /dev/zero has no end and never gives a newline. As a program it has to be refused by its
    // file type, and as a script by the length of its first line, or the run would read for ever.
    // The cases share one folder, but the two that need a store name different ones, so neither
    // sees the other's files.
    const Case cases[] = {
        {"--program big.tns -", "launch\\n", "more than the program limit of 2097152 bytes"},
        {"--program /dev/zero -", "launch\\n", "\"/dev/zero\": not a regular file"},
        {"/dev/zero", "", "/dev/zero:1: the line is longer than 1024 bytes"},
        {"many.txt", "", "many.txt:100001: a script holds at most 100000 lines"},
        {"--store store --freeze-at 204 -", "power-on\\n",
         "big.tns\" not started: \"/documents/ndless/startup/big.tns\" has 1073741824 bytes"},
        {"--store deep -", "power-on\\n", "/d\" lies more than 8 folders deep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        SimResult r = runSim(c.args, dir.path(), c.input);
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        EXPECT_EQ(lines(r.out), 1) << r.out;
    }
    // With --freeze-at 204 a power-on copies a startup program before starting it. The oversized
    // one must be refused ahead of that step, so no copy may exist.
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/store" + COPY));
}

// Every write that fails says which and why, with exit status 2.
TEST(CliHostile, FailedWritesSaySo) {
    struct Case {
        std::string name;
        // Gets the path of a store that does not exist yet, so each setup makes the folders it
        // needs. A fatal assertion inside leaves the lambda alone: the failure is recorded and the
        // case still runs.
        std::function<void(const std::string& store)> setup;
        std::string args, script, message;
    };
    auto none = [](const std::string&) {};
    // /dev/full can be opened, but each write to it fails with ENOSPC, which gives a full disk
    // without filling one. The nowhere/ paths fail earlier, at the open, since their folder is
    // missing. Together they cover both points at which an output file can fail.
    const Case cases[] = {
        {"install onto a link",
         [](const std::string& s) {
             std::filesystem::create_directories(s + "/documents/ndless/startup");
             ASSERT_EQ(symlink("/etc/hostname", (s + STARTUP).c_str()), 0);
         },
         "", "install " + STARTUP, "is a symbolic link"},
        {"install onto a folder",
         [](const std::string& s) { std::filesystem::create_directories(s + STARTUP); }, "",
         "install " + STARTUP, "\"" + STARTUP + "\" is a folder, not a regular file"},
        {"startup folder a file",
         [](const std::string& s) { put(s + "/documents/ndless/startup", "x"); }, "",
         "install " + STARTUP, "\"/documents/ndless/startup\" is a regular file, not a folder"},
        {"ndless a file", [](const std::string& s) { put(s + "/documents/ndless", "x"); }, "",
         "launch", "launch: cannot write \"/documents/ndless\" is a regular file"},
        {"summary to a full disk", none, "--summary /dev/full", "launch",
         "--summary: cannot write \"/dev/full\": No space left on device"},
        {"summary to no folder", none, "--summary nowhere/s.json", "launch",
         "--summary: cannot write \"nowhere/s.json\": No such file or directory"},
        {"stats to a full disk", none, "--stats /dev/full", "launch",
         "--stats: cannot write \"/dev/full\": No space left on device"},
        {"screenshot to no folder", none, "", "launch\\nscreenshot nowhere/s.png",
         "<stdin>:2: screenshot: cannot write \"nowhere/s.png\": No such file or directory"},
        {"end screenshot to a full disk", none, "--screenshot /dev/full", "launch",
         "--screenshot: cannot write \"/dev/full\": No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zt::TempDir dir;
        c.setup(dir.path() + "/store");
        // The table's scripts leave out the last line end, and it is added here. It is spelled as
        // a backslash and an n, as in the other scripts given on standard input, and reaches the
        // simulator as a line end.
        SimResult r = runSim("--store store " + c.args + " -", dir.path(), c.script + "\\n");
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        EXPECT_EQ(lines(r.out), 1) << r.out;
    }
}

// A script's copy reads only a regular host file within the program limit,
// never blocking on a FIFO or a device; its copy and removal go no further
// than the store's own files. Each refusal names the path, exit status 2.
TEST(CliHostile, CopyAndRemoveRefuseWhatTheyCannotDo) {
    struct Case {
        std::string name;
        std::function<void(const std::string& dir)> setup;
        std::string script, message;
    };
    const std::string link = "/documents/ndless/a.tns";
    // Plants a link inside the store to a file outside it. The checks after each run look for that
    // outside file, so cases that use this setup also prove that the target kept its bytes and the
    // link stayed.
    auto plantLink = [link](const std::string& d) {
        put(d + "/outside", "outside bytes");
        std::filesystem::create_directories(d + "/store/documents/ndless");
        ASSERT_EQ(symlink((d + "/outside").c_str(), (d + "/store" + link).c_str()), 0);
    };
    const Case cases[] = {
        {"a FIFO", [](const std::string& d) { ASSERT_EQ(mkfifo((d + "/f").c_str(), 0600), 0); },
         "copy f /documents/f.tns", "<stdin>:1: copy: \"f\" is not a regular file"},
        {"a device", [](const std::string&) {}, "copy /dev/zero /documents/z.tns",
         "copy: \"/dev/zero\" is not a regular file"},
        {"a folder", [](const std::string& d) { std::filesystem::create_directory(d + "/sub"); },
         "copy sub /documents/s.tns", "copy: \"sub\" is not a regular file"},
        {"too large", [](const std::string& d) { putLargeProgram(d + "/big.tns", 3 << 20); },
         "copy big.tns /documents/big.tns",
         "copy: \"big.tns\" has 3145728 bytes, more than the program file limit of 2097152"},
        {"missing", [](const std::string&) {}, "copy gone.tns /documents/g.tns",
         "copy: cannot read \"gone.tns\": No such file or directory"},
        {"onto a link", plantLink, "copy /etc/hostname " + link,
         "copy: cannot write \"" + link + "\" is a symbolic link"},
        {"remove a link", plantLink, "remove " + link,
         "remove: the store refuses \"" + link + "\" is a symbolic link"},
        {"remove through a link",
         [](const std::string& d) {
             // The folder x behind the link is empty, so a removal that followed the link would
             // succeed. The refusal therefore has to come from the link in the middle of the path,
             // not from the folder's content.
             std::filesystem::create_directories(d + "/real/x");
             std::filesystem::create_directories(d + "/store/documents");
             ASSERT_EQ(symlink((d + "/real").c_str(), (d + "/store/documents/l").c_str()), 0);
         },
         "remove /documents/l/x", "\"/documents/l\" is a symbolic link"},
        {"remove what is not there", [](const std::string&) {}, "remove /documents/none.tns",
         "remove: \"/documents/none.tns\": no such file or folder"},
        {"remove a full folder",
         [](const std::string& d) { put(d + "/store/documents/full/x.tns", "x"); },
         "remove /documents/full", "remove: \"/documents/full\" is a folder that is not empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zt::TempDir dir;
        c.setup(dir.path());
        SimResult r = runSim("--store store -", dir.path(), c.script + "\\n");
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        EXPECT_EQ(lines(r.out), 1) << r.out;
        // Present just in the cases that planted the link. is_symlink looks at the entry itself,
        // so it fails if the refused command removed the link or put a regular file in its place.
        if (std::filesystem::exists(dir.path() + "/outside")) {
            EXPECT_EQ(zt::readText(dir.path() + "/outside"), "outside bytes");
            EXPECT_TRUE(std::filesystem::is_symlink(dir.path() + "/store" + link));
        }
        if (std::filesystem::exists(dir.path() + "/real")) {
            EXPECT_TRUE(std::filesystem::exists(dir.path() + "/real/x"));
        }
    }
    // The superuser reads a file whatever its mode, so for that user the copy would succeed and
    // the case would prove nothing.
    if (geteuid() != 0) {
        zt::TempDir dir;
        put(dir.path() + "/secret.tns", "PRG");
        chmod((dir.path() + "/secret.tns").c_str(), 0);
        SimResult r = runSim("--store store -", dir.path(), "copy secret.tns /documents/s.tns\\n");
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_NE(r.out.find("copy: cannot read \"secret.tns\": Permission denied"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(lines(r.out), 1) << r.out;
    }
}

// A read-only store: nothing the launcher or an install needs can be written.
TEST(CliHostile, ReadOnlyStoreSaysSo) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "permissions do not bind the superuser";
    }
    zt::TempDir dir;
    std::filesystem::create_directories(dir.path() + "/store/documents/ndless");
    // Mode 0555 still lets the folder be listed and entered, but no entry can be made in it. Both
    // scripts need a new file right there: launch puts zorpa.tns in it, install a.tns.
    chmod((dir.path() + "/store/documents/ndless").c_str(), 0555);
    for (const char* script : {"launch\\n", "install /documents/ndless/a.tns\\n"}) {
        SimResult r = runSim("--store store -", dir.path(), script);
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_NE(r.out.find("Permission denied"), std::string::npos) << r.out;
    }
    // Gives write permission back, without which entries in the folder could not be removed.
    chmod((dir.path() + "/store/documents/ndless").c_str(), 0755);
}

// One strict parser for every number, the words that stop a clock or
// freeze every boot refused alike, and input shown escaped and cut short.
TEST(CliHostile, NumbersAndNamesAreStrict) {
    zt::TempDir dir;
    std::filesystem::create_directory(dir.path() + "/real");
    // The link's target is relative and is resolved from the link's own folder, so it leads to
    // `real` beside it. That folder must still be empty after the loop, which shows that no store
    // was made through the link.
    ASSERT_EQ(symlink("real", (dir.path() + "/lnk").c_str()), 0);
    struct Case {
        std::string args, input, message;
    };
    // The number cases are ones the C library parsers take in part or in a surprising way.
    // strtoull skips the space in " -18446744073709551615" and negates modulo 2^64, giving 1;
    // 0x100000000 is 2^32, one past the largest 32-bit value. In `lnk/.` the last part makes even
    // lstat follow the link and report a folder, so the link has to be looked for part by part.
    // The value of 100000 bytes stays below the 128 KiB Linux commonly allows for one argument.
    const Case cases[] = {
        {"--clock 0x0x10", "", "--clock: \"0x0x10\" is not a number"},
        {"--clock ' 5'", "", "--clock: \" 5\" is not a number"},
        {"--clock ' -18446744073709551615'", "", "is not a number"},
        {"--clock 0", "", "--clock 0x00000000: the word stops a clock"},
        {"--clock 1", "", "--clock 0x00000001: the word stops a clock"},
        {"--clock 0xFFFFFF01", "", "(Base 48 MHz, CPU 0 MHz, AHB 0 MHz)"},
        {"--model grey --clock 0x00141000", "", "the word stops a clock of the grey model"},
        {"--freeze-at 132", "", "power-on CPU frequency of 132 MHz, every boot would freeze"},
        {"--model grey --freeze-at 90", "", "every boot would freeze"},
        {"--load-address 0 --program x.tns", "", "--load-address: \"0\" is out of range"},
        {"--program . -", "launch\\n", "--program \".\": not a regular file"},
        {"--store lnk/. -", "launch\\n", "\"lnk\" is a symbolic link"},
        {"--store lnk/sub -", "launch\\n", "\"lnk\" is a symbolic link"},
        {"--model \"$(printf 'a\\033b')\"", "", "--model: \"a\\x1Bb\" is not"},
        {"--model " + std::string(100000, 'x'), "", "\"... (100000 bytes) is not"},
        {"-", "fly\\0away\\n", "<stdin>:1: unknown command \"fly\\x00away\""},
        {"--errors-at 186 --error-kind flips", "",
         "--error-kind: \"flips\" is not buffer, memory, carry or weak-cell"},
        {"--error-kind carry", "", "--error-kind, --error-seed and --error-tries need --errors-at"},
        {"--errors-at 186 --error-every 0", "", "--error-every: \"0\" is out of range (1.."},
        {"--errors-at 186 --error-every 0x100000000", "", "does not fit in 32 bits"},
        {"--errors-at 186 --error-every -5", "", "--error-every: \"-5\" is not a number"},
        {"--errors-at 186 --error-rate 5 --error-every 1000", "", "not both"},
        {"--errors-at 186 --error-kind carry -", "launch\\n",
         "--error-kind carry: the native engine runs no ARM instructions"},
        {"--errors-at 186 --error-kind memory -", "launch\\n",
         "--error-kind memory: the native engine runs the program's code"},
    };
    for (const Case& c : cases) {
        // Cut to 60 characters, or a failure in the case with the 100000-byte value would print
        // all of it.
        SCOPED_TRACE(c.args.substr(0, 60));
        SimResult r = runSim(c.args, dir.path(), c.input);
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        EXPECT_EQ(lines(r.out), 1) << r.out;
        // One line can still be very long. The bound catches a message that repeats the whole
        // value instead of a piece with its length.
        EXPECT_LT(r.out.size(), 400u);
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path() + "/real"));
    SimResult r = runSim("-", dir.path(), "launch\\n", "TMPDIR=/nonexistent");
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find("cannot make a temporary store in TMPDIR \"/nonexistent\""),
              std::string::npos)
        << r.out;
}

// Empty option values, a NUL in a quoted path, a folder as the script, a
// launcher folder as an install's target and a script that asks for more
// presses than its bound: each refused with one line and exit status 2.
TEST(CliHostile, EmptyValuesAndOddInputAreRefused) {
    zt::TempDir dir;
    std::filesystem::create_directory(dir.path() + "/folder");
    std::string many;
    for (int i = 0; i < 11; ++i) {
        many += "press up 1000\n";
    }
    put(dir.path() + "/many.txt", many);
    struct Case {
        std::string args, input, message;
    };
    // The quotes '' reach the program as an argument of no characters, which differs from a
    // missing one: the next word must not be taken as the value. For `- < folder` the shell opens
    // the folder for reading without complaint, and the failure comes at the first read.
    const Case cases[] = {
        {"--program '' -", "launch\\n", "--program: the value is empty"},
        {"--summary '' -", "launch\\n", "--summary: the value is empty"},
        {"--screenshot '' -", "launch\\n", "--screenshot: the value is empty"},
        {"--stats '' -", "launch\\n", "--stats: the value is empty"},
        {"--record '' -", "launch\\n", "--record: the value is empty"},
        {"--shots '' -", "launch\\n", "--shots: the value is empty"},
        {"--store store -", "install \"/documents/a\\0b.tns\"\\n",
         "<stdin>:1: install PATH: a file name may not hold a NUL"},
        {"-", "copy \"a\\0b\" /documents/a.tns\\n",
         "<stdin>:1: copy HOSTFILE PATH: a file name may not hold a NUL"},
        {"- < folder", "", "<stdin>: the script is a folder"},
        {"-", "install /documents/ndless\\n",
         "<stdin>:1: install PATH: \"/documents/ndless\" is the launcher's folder"},
        {"-", "copy many.txt /documents/ndless/startup\\n",
         "<stdin>:1: copy HOSTFILE PATH: \"/documents/ndless/startup\" is the launcher's folder"},
        {"-", "press up 100000\\n", "<stdin>:1: count: \"100000\" is out of range (1..1000)"},
        {"many.txt", "", "many.txt:11: a script presses keys at most 10000 times in all"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args + " " + c.input);
        SimResult r = runSim(c.args, dir.path(), c.input);
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        EXPECT_EQ(lines(r.out), 1) << r.out;
    }
    // A path cut at its NUL would turn /documents/a\0b.tns into /documents/a. No such file may
    // appear in the store.
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/store/documents/a"));
    // --help to a full disk says so.
    std::string cmd = "'" + zt::simPath() + "' --help > /dev/full 2> '" + dir.path() + "/err'";
    // Goes through the shell because both streams are redirected: standard output to the device
    // that is always full, the error stream to a file read below. Buffered output may meet the
    // error as late as its last flush, so the exit status has to take that flush into account.
    int status = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    std::string err = zt::readText(dir.path() + "/err");
    EXPECT_NE(err.find("cannot write the standard output: No space left on device"),
              std::string::npos)
        << err;
    EXPECT_EQ(lines(err), 1) << err;
}

// A program file of ARM instruction words.
void putProgram(const std::string& path, const std::vector<uint32_t>& words) {
    // The length of 4 keeps the NUL of the head, which a plain literal would drop.
    std::string bytes("PRG\0", 4);
    for (uint32_t w : words) {
        // Writes each word with its lowest byte first, whatever the host's byte order: 0xE12FFF1E
        // becomes 1E FF 2F E1.
        for (int i = 0; i < 4; ++i) {
            bytes.push_back(static_cast<char>(w >> (8 * i)));
        }
    }
    put(path, bytes);
}

// Lines of `text` that hold `part`.
int linesWith(const std::string& text, const std::string& part) {
    int n = 0;
    std::istringstream in(text);
    // Counts a line once even if it holds the part twice, and takes in a last line without a
    // newline, which the shared lines() does not count.
    for (std::string line; std::getline(in, line);) {
        n += line.find(part) != std::string::npos ? 1 : 0;
    }
    return n;
}

// A fault the device finds is told in one line, with where the program was;
// the trace tells it once more, once. Store paths in the trace are escaped.
TEST(CliHostile, FaultsAndPathsAreToldOnceAndPrintable) {
    zt::TempDir dir;
    // Wait for interrupt on the grey model with no timer set: the device faults.
    putProgram(dir.path() + "/idle.tns", {0xEE070F90u, 0xE12FFF1Eu});
    // --trace takes no value; the "-" after it is the script on standard input. Both rounds run
    // the same program, so the difference in the counts below is the trace's own line.
    for (const std::string trace : {"", "--trace "}) {
        SCOPED_TRACE(trace);
        SimResult r =
            runSim("--model grey --program idle.tns " + trace + "-", dir.path(), "launch\\n");
        // Status 1 stands for a program that faulted, as against the 2 of a run that was refused
        // or could not write.
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_EQ(linesWith(r.out, "idle with no interrupt"), trace.empty() ? 1 : 2) << r.out;
        EXPECT_EQ(linesWith(r.out, "the program was at pc 0x"), 1) << r.out;
        EXPECT_EQ(linesWith(r.out, "zorpa-sim:"), 1) << r.out;
    }
    put(dir.path() + "/f", "x");
    // The file name holds ESC ]0;x BEL, which many terminals take as an order to set the window
    // title, so printing it raw would act on the user's screen. The removal names the same bytes
    // and has to succeed, so escaping may change what is shown but not the name used in the store.
    SimResult r = runSim("--trace -", dir.path(),
                         "copy f \"/documents/a\\033]0;x\\007.tns\"\\nremove "
                         "\"/documents/a\\033]0;x\\007.tns\"\\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find('\033'), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\007'), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("file copied in: /documents/a\\x1B]0;x\\x07.tns"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("file removed: /documents/a\\x1B]0;x\\x07.tns"), std::string::npos)
        << r.out;
}

// A program fault is the run's status even when later commands run
// normally, and the summary keeps it; a fault of another program in the
// store is not named with zorpa's symbols (they describe zorpa's image only).
TEST(CliHostile, AFaultEarlierInTheRunIsItsStatus) {
#ifndef ZORPA_TNS_PATH
    GTEST_SKIP() << "no zorpa.tns: the handheld toolchain (arm-none-eabi-g++) is absent";
#else
    zt::TempDir dir;
    putProgram(dir.path() + "/bad.tns", {0xE7F000F0u}); // permanently undefined
    const std::string program = std::string("--program '") + ZORPA_TNS_PATH + "' ";
    // The power-on starts bad.tns from the startup folder and it faults. The script then removes
    // it and launches zorpa, which runs normally. That success comes last and must not hide the
    // earlier status 1.
    SimResult r = runSim(program + "--summary out.json -", dir.path(),
                         "copy bad.tns /documents/ndless/startup/bad.tns\npower-on\n"
                         "remove /documents/ndless/startup/bad.tns\nlaunch\n");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(linesWith(r.out, "zorpa-sim: fault: boot 1: "), 1) << r.out;
    // The file holds a single instruction and it faults, so the offset is 0 and the line appears
    // once.
    EXPECT_EQ(linesWith(r.out, "image offset 0x00000000, loaded at"), 1) << r.out;
    EXPECT_EQ(r.out.find(", in "), std::string::npos) << r.out;
    std::string summary = zt::readText(dir.path() + "/out.json");
    EXPECT_NE(summary.find("\"faults\": 1, \"fault\": \"boot 1: "), std::string::npos) << summary;
#endif
}

// An address space too small for the ARM emulator's translation buffer
// (ulimit -v) is no program fault: one line, and the status of a setup that
// fails. The native engine needs no such room.
TEST(CliHostile, NoRoomForTheEmulatorIsASetupError) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
#else
    zt::TempDir dir;
    putProgram(dir.path() + "/ret.tns", {0xE12FFF1Eu}); // bx lr
    // ulimit -v counts in KiB, so the limit is about 1 GB. The last `sh` fills $0, and the words
    // that follow become "$@", the command to run. exec replaces the shell with that command, so
    // the limit and the exit status are the simulator's own.
    const std::string limited = "sh -c 'ulimit -v 1000000 && exec \"$@\"' sh";
    SimResult r = runSim("--program ret.tns -", dir.path(), "launch\\n", limited);
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find("<stdin>:1: the ARM emulator cannot start: it reserves"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(lines(r.out), 1) << r.out;
    // The same limit with the native engine has to succeed. This shows that the limit leaves room
    // for the simulator itself, and that the failure above comes from the emulator's reservation.
    r = runSim("-", dir.path(), "launch\\n", limited);
    EXPECT_EQ(r.status, 0) << r.out;
#endif
}

} // namespace
