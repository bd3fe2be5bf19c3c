// zorpa-sim as a user runs it: its errors for bad input, and the search
// rehearsal from the example script in one command.
#include "app/state.h"
#include "fixture.h"
#include "sim/session/script.h"
#include "sim_run.h"
#include "zorpa_version.h"

#include <fstream>
#include <sstream>

namespace {

using zt::readText;
using zt::runSim;
using Result = zt::SimResult;

TEST(Cli, BadInputIsRefusedBeforeAnythingRuns) {
    zt::TempDir dir;
    std::ofstream(dir.path() + "/bad-command.txt") << "launch\n\nfly away\n";
    std::ofstream(dir.path() + "/bad-key.txt") << "# a comment\npress jump\n";
    std::ofstream(dir.path() + "/bad-count.txt") << "press up 0x\n";
    std::ofstream(dir.path() + "/bad-touch.txt") << "touch 5000 1\n";
    std::ofstream(dir.path() + "/extra.txt") << "run now\n";
    std::filesystem::create_directory(dir.path() + "/real");
    std::filesystem::create_directory_symlink(dir.path() + "/real", dir.path() + "/link");
    struct Case {
        const char* args;
        const char* message;
    };
    const Case cases[] = {
        {"--model blue", "--model: \"blue\" is not colour, grey, cm, cx-w or cx2"},
        {"--keypad", "--keypad: a value is missing"},
        {"--clock 12z", "--clock: \"12z\" is not a number"},
        {"--clock 0x100000000", "does not fit in 32 bits"},
        {"--freeze-at -3", "--freeze-at: \"-3\" is not a number"},
        {"--errors-at 132", "--errors-at 132: at or below the power-on CPU frequency of 132 MHz"},
        {"--error-rate 50", "--error-rate, --error-every, --error-kind, --error-seed and "
                            "--error-tries need --errors-at"},
        {"--errors-at 186 --error-rate 0", "--error-rate: \"0\" is out of range (1..100)"},
        {"--errors-at 186 --error-tries 1,,3", "--error-tries: a number is missing"},
        {"--errors-at 186 --error-tries 1,", "--error-tries: a number is missing"},
        {"--errors-at 186 --error-tries 0", "--error-tries: \"0\" is out of range"},
        {"--frobnicate", "\"--frobnicate\": unknown option"},
        {"missing.txt", "\"missing.txt\": cannot open the script: No such file"},
        {"bad-command.txt", "bad-command.txt:3: unknown command \"fly\""},
        {"bad-key.txt", "bad-key.txt:2: unknown key \"jump\""},
        {"bad-count.txt", "bad-count.txt:1: count: \"0x\" is not a number"},
        {"bad-touch.txt", "bad-touch.txt:1: touch X: \"5000\" is out of range (0..2327)"},
        {"extra.txt", "extra.txt:1: usage: run"},
        {"a.txt b.txt", "only one script"},
        {"--store link", "\"link\" is a symbolic link"},
        {"--store real/../x", "may not be given with \"..\""},
        {"--store bad-key.txt", "not a folder"},
        {"--load-address 0x10000002", "multiple of 4"},
        {"--headless --shots pictures", "--shots: only the window takes screenshots"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        Result r = runSim(c.args, dir.path());
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << "one line: " << r.out;
    }
    // Nothing ran: no store was made for the refused runs.
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/x"));
}

// The commands on the store and the quoting of words: what a line reads
// as, or the one error naming it; what reads back spells the same again.
TEST(Cli, ScriptWordsAndStoreCommands) {
    using Kind = sim::Command::Kind;
    struct Good {
        std::string line;
        Kind kind;
        std::string host, file;
    };
    const Good good[] = {
        {"remove /documents/ndless/zorpa.cfg.tns", Kind::Remove, "",
         "/documents/ndless/zorpa.cfg.tns"},
        {"remove /x", Kind::Remove, "", "/x"},
        {"copy a.tns /documents/ndless/a.tns", Kind::Copy, "a.tns", "/documents/ndless/a.tns"},
        {"copy \"my dir/a b.tns\" \t\"/documents/my docs/a b.tns\"", Kind::Copy, "my dir/a b.tns",
         "/documents/my docs/a b.tns"},
        {"install \"/documents/nd#less/x.tns\"  # a comment", Kind::Install, "",
         "/documents/nd#less/x.tns"},
        {"copy \"q\\\"uote\\\\.tns\" /documents/q.tns", Kind::Copy, "q\"uote\\.tns",
         "/documents/q.tns"},
        {"copy back\\slash /documents/b.tns", Kind::Copy, "back\\slash", "/documents/b.tns"},
    };
    for (const auto& g : good) {
        SCOPED_TRACE(g.line);
        std::istringstream in(g.line + "\n");
        auto commands = sim::parseScript(in, "t");
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_EQ(commands[0].kind, g.kind);
        EXPECT_EQ(commands[0].host, g.host);
        EXPECT_EQ(commands[0].file, g.file);
        EXPECT_TRUE(sim::spellable(commands[0])) << sim::commandText(commands[0]);
    }
    sim::Command spaced;
    spaced.kind = Kind::Copy;
    spaced.host = "/my dir/a \"b\".tns";
    spaced.file = "/documents/a#b.tns";
    EXPECT_EQ(sim::commandText(spaced), "copy \"/my dir/a \\\"b\\\".tns\" \"/documents/a#b.tns\"");
    // Control bytes (a line break, a tab) are spelled as \xNN in quotes.
    spaced.host = "line\nbreak\tand\x7f";
    EXPECT_EQ(sim::commandText(spaced),
              "copy \"line\\x0abreak\\x09and\\x7f\" \"/documents/a#b.tns\"");
    EXPECT_TRUE(sim::spellable(spaced));
    spaced.host = std::string(sim::SCRIPT_LINE_BYTES, 'h');
    EXPECT_FALSE(sim::spellable(spaced));

    struct Bad {
        std::string line, message;
    };
    const Bad bad[] = {
        {"remove", "t:1: usage: remove PATH"},
        {"remove /a /b", "t:1: usage: remove PATH"},
        {"copy a.tns", "t:1: usage: copy HOSTFILE PATH"},
        {"copy a b c", "t:1: usage: copy HOSTFILE PATH"},
        {"remove documents/x", "t:1: remove PATH: PATH must be a handheld path below /"},
        {"remove /", "PATH must be a handheld path below /"},
        {"remove /documents/../x", "PATH must be a handheld path below /"},
        {"remove /documents//x", "PATH must be a handheld path below /"},
        {"install /documents/..", "install PATH: PATH must be a handheld path below /documents/"},
        {"copy a.tns /tmp/x.tns", "copy HOSTFILE PATH: PATH must be a handheld path below "
                                  "/documents/"},
        {"copy \"\" /documents/x.tns", "t:1: copy HOSTFILE PATH: HOSTFILE is empty"},
        {"copy \"a.tns /documents/x.tns", "t:1: the quote is not closed on its line"},
        {"remove \"/documents/x # y", "t:1: the quote is not closed on its line"},
        {"copy a\"b /documents/x.tns", "t:1: a quote may only begin a word"},
        {"remove \"/documents/x\"y", "t:1: a closing quote must end its word"},
        {"remove \"/documents/\\x\"", "t:1: in quotes a backslash may only stand before"},
        {"frobnicate", "(commands: launch power-on reset press hold release touch untouch run "
                       "screenshot install remove copy save-state load-state)"},
        {"save-state", "t:1: usage: save-state FILE"},
        {"load-state a b", "t:1: usage: load-state FILE"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.line);
        std::istringstream in(b.line + "\n");
        try {
            sim::parseScript(in, "t");
            ADD_FAILURE() << "accepted";
        } catch (const sim::InputError& e) {
            EXPECT_NE(std::string(e.what()).find(b.message), std::string::npos) << e.what();
        }
    }
}

// Every verb's command spells back as the line it was read from: one table
// of verbs reads and writes them.
TEST(Cli, EveryCommandSpellsBackAsItReads) {
    for (const char* line :
         {"launch", "power-on", "reset", "press up", "press var 3", "hold shift", "release shift",
          "touch 0 1690", "untouch", "run", "screenshot a.png", "install /documents/a.tns",
          "remove /documents", "copy a /documents/a", "save-state s", "load-state s"}) {
        SCOPED_TRACE(line);
        std::istringstream in(std::string(line) + "\n");
        auto commands = sim::parseScript(in, "t");
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_EQ(sim::commandText(commands[0]), line);
    }
}

// A power-on word runs unless it stops a clock (Base 0 MHz or a zero
// divider), as the device and the program have it: a CPU or AHB figure that
// only rounds down to 0 whole MHz runs, there and here.
TEST(Cli, AWordWhoseFiguresOnlyRoundToZeroRuns) {
    zt::TempDir dir;
    for (const char* word : {"0x00008008", "0xFFFFFFFF"}) {
        SCOPED_TRACE(word);
        Result r =
            runSim(std::string("--clock ") + word + " --summary s.json -", dir.path(), "launch\\n");
        ASSERT_EQ(r.status, 0) << r.out;
        const std::string summary = readText(dir.path() + "/s.json");
        EXPECT_NE(summary.find(std::string("\"clock\": \"") + word), std::string::npos) << summary;
    }
}

// Files copied in and removed by a script leave the store as a user would
// have made it by hand, and the trace tells both.
TEST(Cli, ScriptCopiesAndRemovesFiles) {
    zt::TempDir dir;
    std::filesystem::create_directory(dir.path() + "/notes dir");
    std::ofstream(dir.path() + "/notes dir/a b.tns") << "PRGx";
    std::ofstream(dir.path() + "/n.txt") << "notes";
    // The order matters: the startup program is removed before its folder, because a folder that
    // is not empty is refused. The folder "my docs" is not made by a line of its own, so the copy
    // has to create it. The power-on comes last and must work with the startup folder gone.
    std::ofstream(dir.path() + "/s.txt")
        << "install /documents/ndless/startup/zorpa.tns\n"
           "copy \"notes dir/a b.tns\" \"/documents/my docs/a b.tns\"\n"
           "copy n.txt /documents/n.txt # a comment\n"
           "remove /documents/ndless/startup/zorpa.tns\n"
           "remove /documents/ndless/startup\n"
           "power-on\n";
    // The second argument is the folder the simulator runs in, so the store, the script and the
    // host files inside the script are all named relative to it.
    Result r = runSim("--store store --trace s.txt", dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string store = dir.path() + "/store/documents";
    EXPECT_EQ(readText(store + "/my docs/a b.tns"), "PRGx");
    EXPECT_EQ(readText(store + "/n.txt"), "notes");
    // Checked after the power-on, so it also shows that starting up does not bring the removed
    // folder back.
    EXPECT_FALSE(std::filesystem::exists(store + "/ndless/startup"));
    EXPECT_NE(r.out.find("file copied in: /documents/my docs/a b.tns"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("file removed: /documents/ndless/startup/zorpa.tns"), std::string::npos)
        << r.out;
}

// A held Var writes the state file in every poll cycle: the trace tells the
// run of identical writes as one line with its count, and, with no window,
// names no window key.
TEST(Cli, TraceFoldsRepeatedLinesAndNamesNoWindowKey) {
    zt::TempDir dir;
    std::ofstream(dir.path() + "/s.txt") << "install /documents/ndless/startup/zorpa.tns\n"
                                            "remove /documents/ndless/startup/zorpa.tns\n"
                                            "launch\nhold var\nrun\nrelease var\nrun\n";
    Result r = runSim("--store store --trace s.txt", dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string written = "[boot 1] file written x";
    size_t at = r.out.find(written);
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(written, at + 1), std::string::npos) << r.out;
    EXPECT_GT(std::stoi(r.out.substr(at + written.size())), 1) << r.out;
    EXPECT_NE(r.out.find(": /documents/ndless/zorpa.cfg.tns (20 bytes)", at), std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("F5"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("runs at every power-on\n"), std::string::npos) << r.out;
}

TEST(Cli, HelpTellsEveryOptionAndCommand) {
    Result r = runSim("--help");
    EXPECT_EQ(r.status, 0);
    for (const char* word : {"--model",
                             "--keypad",
                             "--store",
                             "--clock",
                             "--freeze-at",
                             "--errors-at",
                             "--error-rate",
                             "--error-seed",
                             "--error-tries",
                             "--program",
                             "--screenshot",
                             "--summary",
                             "--trace",
                             "--stats",
                             "--record",
                             "--shots",
                             "--version",
                             "launch",
                             "power-on",
                             "reset",
                             "press KEY [N]",
                             "hold KEY",
                             "touch X Y",
                             "run",
                             "screenshot FILE.png",
                             "install PATH",
                             "remove PATH",
                             "copy HOSTFILE PATH"}) {
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
    }
}

// --version prints the one version of the build (the file VERSION), alone,
// and ends with 0 before anything runs, whatever else the line holds.
TEST(Cli, VersionNamesTheBuildsVersion) {
    // The last row names a script that does not exist, yet the run must succeed: the version is
    // printed before the script is opened.
    for (const char* args : {"--version", "--model grey --version", "--version /no/such/script"}) {
        SCOPED_TRACE(args);
        Result r = runSim(args);
        EXPECT_EQ(r.status, 0);
        // Compares the whole output, so an extra line or warning would fail. ZORPA_VERSION has to
        // be a string literal for the three pieces to join.
        EXPECT_EQ(r.out, "zorpa-sim " ZORPA_VERSION "\n");
    }
}

// The summary of a CX II run gives its clock as unknown, never a word
// decoded under the colour model's rules.
TEST(Cli, CxIiSummaryHasNoClock) {
    zt::TempDir dir;
    Result r = runSim("--model cx2 --summary s.json -", dir.path(), "launch\npress esc\n");
    EXPECT_EQ(r.status, 0) << r.out;
    // rfind at position 0 ties the match to the very start of the file. The test therefore also
    // holds the order of the four clock fields and their spacing, and a field added before them
    // would fail it.
    EXPECT_EQ(readText(dir.path() + "/s.json")
                  .rfind("{\"clock\": null, \"base_mhz\": null, "
                         "\"cpu_mhz\": null, \"ahb_mhz\": null, ",
                         0),
              0u);
}

// The search rehearsal of the README in one command: the summary and the
// state file it leaves match the worked example (result Base 192 MHz).
TEST(Cli, SearchRehearsalFromTheExampleScript) {
    zt::TempDir dir;
    std::string script = std::string(ZORPA_SOURCE_PATH) + "/examples/search.txt";
    // The script path is absolute and quoted for the shell, while the store, the summary and the
    // picture the script takes are relative and land in the temporary folder.
    Result r =
        runSim("--freeze-at 204 --store store --summary summary.json --trace '" + script + "'",
               dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    std::string summary = readText(dir.path() + "/summary.json");
    EXPECT_NE(summary.find("\"clock\": \"0x00302002\""), std::string::npos) << summary;
    // Three boots go with two freezes: the first start and one more after each freeze.
    EXPECT_NE(summary.find("\"boots\": 3"), std::string::npos) << summary;
    EXPECT_NE(summary.find("\"freezes\": 2"), std::string::npos) << summary;
    EXPECT_NE(summary.find("\"state\": \"returned\""), std::string::npos) << summary;
    EXPECT_NE(summary.find("\"exit_code\": 0"), std::string::npos) << summary;
    std::ifstream state(dir.path() + "/store/documents/ndless/zorpa.cfg.tns", std::ios::binary);
    // Starts as zeros, so a missing or short file leaves plain values to compare and not leftover
    // memory.
    StateRecord rec{};
    state.read(reinterpret_cast<char*>(&rec), sizeof rec);
    // The count is the smaller of the record's size and the file's, so 20 fails if the file is cut
    // short or if the structure read here no longer has that size.
    EXPECT_EQ(state.gcount(), 20);
    EXPECT_EQ(rec.config, 0x00302002);
    EXPECT_EQ(rec.phase, 0);
    // The ceiling kept is the 204 MHz at which the run froze, while the result stays below it at
    // 192.
    EXPECT_EQ(rec.baseCeiling, 204);
    EXPECT_TRUE(std::filesystem::exists(dir.path() + "/search-done.png"));
    EXPECT_NE(r.out.find("freeze: clock 0x00313002 at 204 MHz"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("file removed: /documents/ndless/startup/z/z.tns"), std::string::npos);
}

// Each kind of silent error is told as it is made, in the trace's words,
// and in the summary with its kind (the buffer's, the default, as before).
TEST(Cli, ErrorKindsAreToldInTheTraceAndTheSummary) {
    struct Case {
        std::string options;
        const char* told;
        const char* kind; // in the summary's list; "" for none
    };
    std::vector<Case> cases = {
        {"--error-every 5", "memory error: bit ", ""},
    };
#ifdef ZORPA_TNS_PATH
    const std::string program = std::string("--program '") + ZORPA_TNS_PATH + "' ";
    cases.push_back({program + "--error-kind carry --error-every 1000000",
                     "carry error: the add or subtract with carry at ", "\"kind\": \"carry\""});
    cases.push_back({program + "--error-kind memory --error-every 20000000 --error-seed 2",
                     "memory error: bit ", "\"kind\": \"memory\""});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        zt::TempDir dir;
        std::string script = std::string(ZORPA_SOURCE_PATH) + "/examples/search-errors.txt";
        Result r = runSim("--errors-at 186 --freeze-at 204 " + c.options +
                              " --store store --summary summary.json --trace '" + script + "'",
                          dir.path());
        EXPECT_NE(r.status, 2) << r.out;
        std::string summary = readText(dir.path() + "/summary.json");
        EXPECT_NE(r.out.find(c.told), std::string::npos) << r.out;
        size_t list = summary.find("\"bits_flipped\": [{");
        ASSERT_NE(list, std::string::npos) << summary;
        if (*c.kind != 0) {
            EXPECT_NE(summary.find(c.kind, list), std::string::npos) << summary;
        } else {
            EXPECT_EQ(summary.find("\"kind\"", list), std::string::npos) << summary;
        }
    }
}

// The README's rehearsal with errors below the freeze, on both models: one
// boot, no freeze, the first error found at the first Base that errs
// believed at once, the result two steps below it but never slower than the
// power-on word (on the grey-scale model, whose search begins at the
// power-on word's CPU, one step below, at the power-on word itself), and
// the trace telling each flip and the error found.
TEST(Cli, SearchWithErrorsSettlesBelowThemWithoutAReset) {
    struct Case {
        const char* options;
        const char* word;
        int32_t erring;
        int32_t settled; // Base MHz
    };
    const Case cases[] = {
        {"--errors-at 186 --freeze-at 204", "0x002EA002", 186, 174},
        {"--model grey --errors-at 93 --freeze-at 102", "0x00141002", 186, 180},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        zt::TempDir dir;
        std::string script = std::string(ZORPA_SOURCE_PATH) + "/examples/search-errors.txt";
        Result r = runSim(std::string(c.options) +
                              " --store store --summary summary.json --trace '" + script + "'",
                          dir.path());
        ASSERT_EQ(r.status, 0) << r.out;
        std::string summary = readText(dir.path() + "/summary.json");
        EXPECT_NE(summary.find(std::string("\"clock\": \"") + c.word + "\""), std::string::npos)
            << summary;
        EXPECT_NE(summary.find("\"base_mhz\": " + std::to_string(c.settled)), std::string::npos)
            << summary;
        EXPECT_NE(summary.find("\"boots\": 1, \"freezes\": 0"), std::string::npos) << summary;
        std::string found = std::to_string(c.erring);
        EXPECT_NE(summary.find("\"errors_found_at_base_mhz\": [" + found + "]"), std::string::npos)
            << summary;
        EXPECT_NE(r.out.find("The self-check found an error at Base " + found + " MHz"),
                  std::string::npos);
        EXPECT_NE(r.out.find("memory error: bit "), std::string::npos);
        EXPECT_TRUE(std::filesystem::exists(dir.path() + "/search-errors-done.png"));
    }
}

// The same script on the same store gives the same bytes.
TEST(Cli, RunsAreDeterministic) {
    zt::TempDir dir;
    std::string script = "launch\\npress down\\npress plus\\npress enter\\npress var\\n";
    std::string out[2];
    for (int i = 0; i < 2; ++i) {
        // Each run gets a folder and a store of its own. With a shared store the second run would
        // start from the state the first one saved and could rightly differ.
        std::string run = dir.path() + "/run" + std::to_string(i);
        std::filesystem::create_directory(run);
        // The paths are relative, so both runs get the same arguments although their folders
        // differ.
        Result r = runSim("--model grey --keypad clickpad --store store --screenshot s.png "
                          "--summary summary.json -",
                          run, script);
        ASSERT_EQ(r.status, 0) << r.out;
        // Joins the picture, the summary and the saved state into one string, so a single
        // comparison covers them. A time of day or the name of the run's folder in one of them
        // would make the two strings differ.
        out[i] = readText(run + "/s.png") + readText(run + "/summary.json") +
                 readText(run + "/store/documents/ndless/zorpa.cfg.tns");
    }
    EXPECT_EQ(out[0], out[1]);
}

} // namespace

// The launcher's revision is one of a state's options: a state saved on a
// launcher before the Zehn format loads only on that launcher, and says so.
TEST(Cli, AStateKeepsItsLauncherRevision) {
    zt::TempDir dir;
    const std::string run = "--headless --model cx-w --store store ";
    ASSERT_EQ(zt::runSim(run + "--launcher-revision 1999 -", dir.path(), "launch\\nsave-state s\\n")
                  .status,
              0);
    std::filesystem::remove_all(dir.path() + "/store");
    zt::SimResult other = zt::runSim(run + "-", dir.path(), "load-state s\\n");
    EXPECT_EQ(other.status, 2) << other.out;
    EXPECT_NE(other.out.find("--launcher-revision 1999 (here "), std::string::npos) << other.out;
    std::filesystem::remove_all(dir.path() + "/store");
    zt::SimResult same =
        zt::runSim(run + "--launcher-revision 1999 -", dir.path(), "load-state s\\n");
    EXPECT_EQ(same.status, 0) << same.out;
}
