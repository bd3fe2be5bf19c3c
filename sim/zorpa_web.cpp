// The browser page's program: the simulated handheld for sim/web/'s page.
// Like zorpa_sim.cpp for the desktop, it sits above the front ends: it reads
// zorpa-sim's options (the page gives them from its query), makes the
// session and runs the page's commands on it, each one a line of the
// script language, as the user's keys and the query's script= give them.
//
// The page calls the C functions below (exported by sim/web/CMakeLists.txt)
// one at a time on the browser's thread; between calls the program waits on
// its own stack (program_stack_fiber.cpp). Every text returned stays valid
// until the next call.
#include "common/png.h"
#include "sim/cli/options.h"
#include "sim/engines/engines.h"
#include "sim/session/narrate.h"
#include "sim/session/report.h"
#include "sim/session/script.h"
#include "sim/session/session.h"
#include "sim/window/window_keys.h"
#include "sim/window/window_speed.h"
#include "zorpa_version.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Where the page keeps the stores, one folder a model, as the desktop does:
// the page mounts IndexedDB there (page.js).
const char STORES[] = "/stores";

// The page's one handheld: its options, session and narrator.
struct Page {
    sim::Options options;
    std::unique_ptr<sim::Session> session;
    std::unique_ptr<sim::Narrator> narrator;
    // Identical lines in a row told as one with a count, as the trace does;
    // the last line is let out at the end of each command.
    sim::LineFolder folder;
    int observer = 0;
    std::string log; // narrated lines not yet taken by the page, one a line
};

std::unique_ptr<Page> gPage; // the open handheld; none before zorpaWebOpen
std::string gError;          // the last call's one-line error, as zorpa-sim says it
std::string gText;           // the last text returned to the page
std::vector<uint8_t> gRgba;  // the last frame returned, RGBA

// The page's pause, step and speed, kept as the desktop window keeps them
// (window_driver.h): the session's pacer holds the program at each screen it
// shows, on the program's stack, and sleeps there (asyncify) so that the
// browser draws and answers meanwhile.
struct Pace {
    bool paused = false;    // the handheld is held at its next screen
    int steps = 0;          // screens a paused handheld may still show
    bool runToWait = false; // a paused handheld runs on until it waits
    bool held = false;      // the program is held at a screen now
    sim::Speed speed = sim::Speed::One;
    uint64_t screens = 0; // screens shown since the page was loaded
    uint64_t frames = 0;  // of them, the program's frames
    double lastFrame = 0; // when the last one was let go, emscripten_get_now() ms
};
Pace gPace;

// How long a held program sleeps between looks at the page's buttons, ms.
const int HOLD_LOOK_MS = 20;

// Splits the page's text into lines (the options' words, a script's lines).
std::vector<std::string> lines(const char* text) {
    std::vector<std::string> out;
    std::istringstream in(text != nullptr ? text : "");
    std::string line;
    while (std::getline(in, line)) {
        out.push_back(line);
    }
    return out;
}

// Runs `body`, keeping the error it throws as zorpa-sim prints it; returns
// zorpa-sim's exit status for it (0, or 2).
template <typename Body> int guarded(Body body) {
    gError.clear();
    try {
        body();
        return 0;
    } catch (const std::exception& e) {
        gError = std::string("zorpa-sim: ") + e.what();
        return 2;
    }
}

// Adds lines to the page's log as they are let out.
void logLines(Page& page, const std::vector<sim::Told>& told) {
    for (const auto& line : told) {
        page.log += sim::toldLine(line) + "\n";
    }
}

// Tells the narrator's lines to the page's log, folded.
void tell(const std::vector<sim::Told>& told) {
    logLines(*gPage, gPage->folder.add(told));
}

// The screen now into gRgba, 320x240 RGBA pixels drawn as zorpa-sim's
// screenshots are (common/png.h); gRgba left as it was when there is none.
void takeScreen() {
    const sim::Device& device = gPage->session->device();
    auto image = sim::frameToImage(device.frame(), device.frameBytes());
    if (!image) {
        return;
    }
    size_t pixels = static_cast<size_t>(image->width) * image->height;
    gRgba.resize(4 * pixels);
    for (size_t i = 0; i < pixels; ++i) {
        gRgba[4 * i] = image->pixels[3 * i];
        gRgba[4 * i + 1] = image->pixels[3 * i + 1];
        gRgba[4 * i + 2] = image->pixels[3 * i + 2];
        gRgba[4 * i + 3] = 255;
    }
}

// Sleeps on the program's stack until `due` (emscripten_get_now() ms) or a
// change of speed, in short sleeps so that a change is seen at once.
void sleepUntil(double due, sim::Speed at) {
    for (double now = emscripten_get_now(); now < due && gPace.speed == at;
         now = emscripten_get_now()) {
        emscripten_sleep(static_cast<unsigned>(std::min(due - now, double(HOLD_LOOK_MS))) + 1);
    }
}

// The session's pacer for the page's commands, as the desktop window's on
// the native engine (window_pace.cpp): each screen shown is drawn on the
// page, held while paused (until a step), and then kept to the speed's frame
// rate: a program's frame a frame time after the last, a screen drawn on
// straight a whole frame time from now, so that it can be seen.
void pace(bool programFrame) {
    ++gPace.screens;
    if (programFrame) {
        ++gPace.frames;
    }
    gPace.held = gPace.paused && gPace.steps == 0 && !gPace.runToWait;
    takeScreen();
    // The page draws it and tells the log and the pace so far (page.js).
    EM_ASM({ Module.zorpaScreen($0); }, gRgba.data());
    while (gPace.paused && gPace.steps == 0 && !gPace.runToWait) {
        emscripten_sleep(HOLD_LOOK_MS);
    }
    gPace.held = false;
    if (gPace.paused && !gPace.runToWait && gPace.steps > 0) {
        --gPace.steps;
    }
    double cap = sim::frameCap(gPace.speed);
    if (cap > 0) {
        double from = programFrame ? gPace.lastFrame : emscripten_get_now();
        sleepUntil(from + 1000 / cap, gPace.speed);
    }
    gPace.lastFrame = emscripten_get_now();
}

void closePage() {
    if (gPage && gPage->session) {
        gPage->session->setPacer(nullptr); // the program unwinds at once
        gPage->session->device().removeObserver(gPage->observer);
    }
    gPage.reset();
}

// The session for the options, as zorpa-sim makes it for a script, on the
// page's store for the model (emptied first when `fresh`).
void openPage(const std::vector<std::string>& args, bool fresh) {
    sim::Options o = sim::parseOptions(args);
    if (!o.device.storeDir.empty()) {
        throw sim::InputError("--store: the page keeps each model's files in the browser");
    }
    if (!o.script.empty()) {
        throw sim::InputError("--script: the page runs the commands of its script= instead");
    }
    o.device.storeDir = std::string(STORES) + "/" + sim::modelName(o.device.model);
    auto engine = sim::makeEngine(o);
    sim::checkErrorEngine(o.device.errors, *engine);
    std::error_code ec;
    if (fresh) {
        std::filesystem::remove_all(o.device.storeDir, ec);
    }
    std::filesystem::create_directories(o.device.storeDir, ec);
    if (ec) {
        throw sim::InputError("--store: cannot make " + o.device.storeDir + ": " + ec.message());
    }
    auto page = std::make_unique<Page>();
    page->options = o;
    try {
        page->session = std::make_unique<sim::Session>(o.device, std::move(engine));
    } catch (const std::runtime_error& e) {
        throw sim::InputError(std::string("--store: ") + e.what());
    }
    sim::Device& device = page->session->device();
    page->narrator = std::make_unique<sim::Narrator>(device);
    Page* p = page.get();
    page->observer = device.addObserver(
        [p](const sim::Event& e) { logLines(*p, p->folder.add(p->narrator->tell(e))); });
    gPage = std::move(page);
}

// Runs a script's commands, each as zorpa-sim's script runner does; the
// program's screens paced by the page's speed, pause and steps when `paced`.
void runLines(const std::string& text, const std::string& name, bool paced) {
    if (!gPage) {
        throw sim::InputError("no handheld is open");
    }
    gPage->session->setPacer(paced ? std::function<void(bool)>(pace) : nullptr);
    std::istringstream in(text);
    std::vector<sim::Command> commands = sim::parseScript(in, name);
    sim::Session& session = *gPage->session;
    auto screenshot = [&](const std::string& file) {
        sim::writeScreen(session.device(), file, "screenshot");
    };
    try {
        for (const auto& c : commands) {
            try {
                sim::runCommand(session, c, screenshot);
            } catch (const sim::SetupError& e) {
                throw sim::InputError(c.where + ": " + e.what());
            }
            if (c.kind == sim::Command::Kind::Install || c.kind == sim::Command::Kind::Copy) {
                tell(gPage->narrator->tellCopiedIn(c.file));
            }
        }
    } catch (...) {
        logLines(*gPage, gPage->folder.flush());
        throw;
    }
    tell(gPage->narrator->finish());
    logLines(*gPage, gPage->folder.flush());
}

// The pace as the page shows it, as JSON.
std::string paceJson() {
    std::ostringstream out;
    out << "{\"paused\":" << (gPace.paused ? "true" : "false")
        << ",\"held\":" << (gPace.held ? "true" : "false") << ",\"speed\":\""
        << sim::speedName(gPace.speed) << "\",\"frameCap\":" << sim::frameCap(gPace.speed)
        << ",\"screens\":" << gPace.screens << ",\"frames\":" << gPace.frames << "}";
    return out.str();
}

} // namespace

extern "C" {

// Opens the handheld for zorpa-sim's options, one word a line, on the
// model's store in /stores, emptied first if `fresh`. Returns 0, or 2 with
// the error in zorpaWebError.
EMSCRIPTEN_KEEPALIVE int zorpaWebOpen(const char* args, int fresh) {
    closePage();
    return guarded([&] { openPage(lines(args), fresh != 0); });
}

// The open handheld's store folder; empty when none is open.
EMSCRIPTEN_KEEPALIVE const char* zorpaWebStore() {
    gText = gPage ? gPage->options.device.storeDir : std::string();
    return gText.c_str();
}

// Runs script lines (`name` names them in errors, as a script file's name
// does), paced by the page's pause, steps and speed when `paced` (the user's
// keys and buttons), else as zorpa-sim runs a script (the query's). A run
// runs on until the program waits once a step asked it to. Returns 0, or 2
// with the error in zorpaWebError.
EMSCRIPTEN_KEEPALIVE int zorpaWebRun(const char* script, const char* name, int paced) {
    int status = guarded([&] { runLines(script != nullptr ? script : "", name, paced != 0); });
    gPace.runToWait = false;
    return status;
}

// Pause (1) or go on (0): a paused handheld is held at its next screen.
EMSCRIPTEN_KEEPALIVE void zorpaWebSetPaused(int paused) {
    gPace.paused = paused != 0;
    if (!gPace.paused) {
        gPace.steps = 0;
        gPace.runToWait = false;
    }
}

// While paused: lets the handheld show its next screen, or (`untilWait`)
// run until the program waits for a key.
EMSCRIPTEN_KEEPALIVE void zorpaWebStep(int untilWait) {
    if (!gPace.paused) {
        return;
    }
    if (untilWait != 0) {
        gPace.runToWait = true;
    } else {
        ++gPace.steps;
    }
}

// One speed slower (-1) or faster (+1), staying at the ends.
EMSCRIPTEN_KEEPALIVE void zorpaWebChangeSpeed(int by) {
    gPace.speed = by < 0 ? sim::slower(gPace.speed) : sim::faster(gPace.speed);
}

// The pace: paused, held at a screen now, the speed's name and frame cap (0:
// none), and the screens and program frames shown so far, as JSON.
EMSCRIPTEN_KEEPALIVE const char* zorpaWebPace() {
    gText = paceJson();
    return gText.c_str();
}

// The last call's error, as zorpa-sim prints it; empty when it succeeded.
EMSCRIPTEN_KEEPALIVE const char* zorpaWebError() {
    return gError.c_str();
}

// The screen as 320x240 RGBA pixels, rows from the top, drawn as zorpa-sim's
// screenshots are (common/png.h); null when no handheld is open.
EMSCRIPTEN_KEEPALIVE const uint8_t* zorpaWebFrame() {
    if (!gPage) {
        return nullptr;
    }
    gRgba.clear();
    takeScreen();
    return gRgba.empty() ? nullptr : gRgba.data();
}

// The narrated lines since the last call, one a line.
EMSCRIPTEN_KEEPALIVE const char* zorpaWebTakeLog() {
    gText.clear();
    if (gPage) {
        gText.swap(gPage->log);
    }
    return gText.c_str();
}

// zorpa-sim's --summary of the handheld now, as JSON.
EMSCRIPTEN_KEEPALIVE const char* zorpaWebSummary() {
    gText = gPage ? sim::summaryJson(gPage->session->device(), gPage->narrator->errorsFound())
                  : std::string("null");
    return gText.c_str();
}

// The names of the keys, as scripts spell them, one a line.
EMSCRIPTEN_KEEPALIVE const char* zorpaWebKeys() {
    gText.clear();
    for (const auto& name : sim::keyNames()) {
        gText += name + "\n";
    }
    return gText.c_str();
}

// The desktop window's host keys as the browser names them, one a line
// (sim/window/window_keys.h, webKeyMap): the page's keyboard map.
EMSCRIPTEN_KEEPALIVE const char* zorpaWebKeyMap() {
    static const std::string map = sim::webKeyMap();
    return map.c_str();
}

// zorpa-sim's --help text and version, for the page's help.
EMSCRIPTEN_KEEPALIVE const char* zorpaWebHelp() {
    gText = std::string("zorpa-sim ") + ZORPA_VERSION + "\n\n" + sim::helpText();
    return gText.c_str();
}

// Closes the handheld: the program switched off, the store's lock let go.
EMSCRIPTEN_KEEPALIVE void zorpaWebClose() {
    closePage();
}

} // extern "C"
