#include "sim/session/script.h"

#include "sim/session/saved_state.h"
#include "sim/device/handheld_map.h"
#include "sim/shared/text.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <sstream>

namespace sim {

namespace {

// A carriage return counts as a blank, so lines ending in CR LF parse like the others. The line
// feed is missing because readLine has already taken it off.
bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// A byte a script word spells as \xNN: a control byte (a line break, a tab).
bool control(char c) {
    auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
}

int hexValue(char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
}

} // namespace

// Strict, so that a slip shows: a quote inside an unquoted word, a closing
// quote not followed by a blank, another escape, or no closing quote is a
// problem.
std::string splitWords(const std::string& line, std::vector<std::string>& out) {
    size_t i = 0;
    const size_t n = line.size();
    while (i < n) {
        if (blank(line[i])) {
            ++i;
            continue;
        }
        if (line[i] == '#') {
            break;
        }
        std::string w;
        if (line[i] != '"') {
            for (; i < n && !blank(line[i]) && line[i] != '#'; ++i) {
                if (line[i] == '"') {
                    return "a quote may only begin a word";
                }
                w.push_back(line[i]);
            }
            out.push_back(w);
            continue;
        }
        for (++i;; ++i) {
            if (i >= n) {
                return "the quote is not closed on its line";
            }
            if (line[i] == '"') {
                break;
            }
            if (line[i] == '\\') {
                int hi = i + 3 < n && line[i + 1] == 'x' ? hexValue(line[i + 2]) : -1;
                int lo = hi >= 0 ? hexValue(line[i + 3]) : -1;
                if (lo >= 0) {
                    w.push_back(static_cast<char>(hi << 4 | lo));
                    i += 3;
                    continue;
                }
                if (i + 1 >= n || (line[i + 1] != '"' && line[i + 1] != '\\')) {
                    return "in quotes a backslash may only stand before \", \\ or xNN";
                }
                ++i;
            }
            w.push_back(line[i]);
        }
        ++i; // the closing quote
        if (i < n && !blank(line[i])) {
            return "a closing quote must end its word";
        }
        out.push_back(w);
    }
    return "";
}

// As it stands when it reads back so, else quoted, control bytes as \xNN.
std::string spelled(const std::string& w) {
    bool plain = !w.empty();
    for (char c : w) {
        plain = plain && !blank(c) && !control(c) && c != '#' && c != '"';
    }
    if (plain) {
        return w;
    }
    static const char digits[] = "0123456789abcdef";
    std::string out = "\"";
    for (char c : w) {
        if (control(c)) {
            auto u = static_cast<unsigned char>(c);
            out += std::string("\\x") + digits[u >> 4] + digits[u & 15];
            continue;
        }
        if (c == '"' || c == '\\') {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    return out + "\"";
}

namespace {

std::string keyList() {
    std::string out;
    for (const auto& n : keyNames()) {
        out += (out.empty() ? "" : " ") + n;
    }
    return out;
}

} // namespace

bool handheldPathBelow(const std::string& path, const std::string& below) {
    if (path.rfind(below, 0) != 0 || path.size() <= below.size() ||
        path.size() > HANDHELD_PATH_CHARS || path.find('\0') != std::string::npos) {
        return false;
    }
    size_t start = below.size();
    while (start <= path.size()) {
        size_t end = std::min(path.find('/', start), path.size());
        std::string part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") {
            return false;
        }
        start = end + 1;
    }
    return true;
}

namespace {

// Reads one line of at most SCRIPT_LINE_BYTES bytes (without its end);
// false at the end of the input. A longer line sets `tooLong`.
bool readLine(std::istream& in, std::string& line, bool& tooLong) {
    line.clear();
    tooLong = false;
    // Kept as int_type, not char, so that a byte 0xFF in the script is not mistaken for the end of
    // the input.
    std::istream::int_type c;
    bool any = false;
    while ((c = in.get()) != std::istream::traits_type::eof()) {
        // Tells a last line without a line feed, which still counts, from the true end: "a\nb"
        // gives two lines, "a\n" gives one.
        any = true;
        if (c == '\n') {
            return true;
        }
        // Tested after the line feed and before the push, so a line of exactly 1024 bytes passes
        // and the next byte sets the flag. The rest of a long line stays unread, so the caller
        // must stop there, as parseScript does by throwing.
        if (line.size() >= SCRIPT_LINE_BYTES) {
            tooLong = true;
            return true;
        }
        line.push_back(static_cast<char>(c));
    }
    return any;
}

// How the words after a command's verb are read and spelled back.
enum class Shape {
    Bare,     // none
    KeyTimes, // KEY [N]
    Key,      // KEY
    Point,    // X Y, in the pad's units
    File,     // one file: on the host, or a handheld path below `below`
    HostFile, // a host file, then a handheld path below `below`
};

// One row a command: its verb, kind, the shape of its words and its usage.
// In the order the unknown command's message lists them.
struct Verb {
    const char* verb;
    Command::Kind kind;
    Shape shape;
    const char* usage;
    const char* below; // where its handheld path lies; null for none or a host file
};
const Verb VERBS[] = {
    {"launch", Command::Kind::Launch, Shape::Bare, "launch", nullptr},
    {"power-on", Command::Kind::PowerOn, Shape::Bare, "power-on", nullptr},
    {"reset", Command::Kind::Reset, Shape::Bare, "reset", nullptr},
    {"press", Command::Kind::Press, Shape::KeyTimes, "press KEY [N]", nullptr},
    {"hold", Command::Kind::Hold, Shape::Key, "hold KEY", nullptr},
    {"release", Command::Kind::Release, Shape::Key, "release KEY", nullptr},
    {"touch", Command::Kind::Touch, Shape::Point, "touch X Y", nullptr},
    {"untouch", Command::Kind::Untouch, Shape::Bare, "untouch", nullptr},
    {"run", Command::Kind::Run, Shape::Bare, "run", nullptr},
    {"screenshot", Command::Kind::Screenshot, Shape::File, "screenshot FILE.png", nullptr},
    {"install", Command::Kind::Install, Shape::File, "install PATH", "/documents/"},
    {"remove", Command::Kind::Remove, Shape::File, "remove PATH", "/"},
    {"copy", Command::Kind::Copy, Shape::HostFile, "copy HOSTFILE PATH", "/documents/"},
    {"save-state", Command::Kind::SaveState, Shape::File, "save-state FILE", nullptr},
    {"load-state", Command::Kind::LoadState, Shape::File, "load-state FILE", nullptr},
};

// Every verb, in the rows' order, separated by blanks.
std::string verbList() {
    std::string out;
    for (const auto& v : VERBS) {
        out += (out.empty() ? "" : " ") + std::string(v.verb);
    }
    return out;
}

// The words of a command that names a file: a screenshot's or a state's on
// the host, the others' in the store, and a copy's on both. `fail` throws.
void parseFileWords(const Verb& v, const std::vector<std::string>& w, Command& c,
                    const std::function<void(const std::string&)>& fail) {
    const bool host = v.shape == Shape::HostFile;
    if (w.size() != (host ? 3u : 2u)) {
        fail(std::string("usage: ") + v.usage);
    }
    c.host = host ? w[1] : "";
    c.file = w.back();
    if (host && c.host.empty()) {
        fail(std::string(v.usage) + ": HOSTFILE is empty");
    }
    // A NUL would end the name the store and the host see: refused, not cut.
    if (c.host.find('\0') != std::string::npos || c.file.find('\0') != std::string::npos) {
        fail(std::string(v.usage) + ": a file name may not hold a NUL");
    }
    if (v.kind == Command::Kind::Install || v.kind == Command::Kind::Copy) {
        const std::string launcher =
            std::string(PROGRAM_PATH).substr(0, std::string(PROGRAM_PATH).rfind('/'));
        if (c.file == launcher || c.file == STARTUP_DIR) {
            fail(std::string(v.usage) + ": " + shown(c.file) +
                 " is the launcher's folder, not a file");
        }
    }
    if (v.below != nullptr && !handheldPathBelow(c.file, v.below)) {
        fail(std::string(v.usage) + ": PATH must be a handheld path below " + v.below +
             " (at most " + std::to_string(HANDHELD_PATH_CHARS) + " characters)");
    }
}

// One script command from its words, read as its verb's row says; `where`
// ("script.txt:3") starts every message. Throws InputError.
Command parseCommand(const std::vector<std::string>& w, const std::string& where, int lineNo) {
    auto fail = [&](const std::string& msg) { throw InputError(where + ": " + msg); };
    Command c;
    c.line = lineNo;
    c.where = where;
    const auto* v = std::find_if(std::begin(VERBS), std::end(VERBS),
                                 [&](const Verb& row) { return w[0] == row.verb; });
    if (v == std::end(VERBS)) {
        fail("unknown command " + shown(w[0]) + " (commands: " + verbList() + ")");
    }
    auto arity = [&](size_t lo, size_t hi) {
        if (w.size() - 1 < lo || w.size() - 1 > hi) {
            fail(std::string("usage: ") + v->usage);
        }
    };
    auto key = [&](const std::string& k) {
        auto parsed = parseKey(k);
        if (!parsed) {
            fail("unknown key " + shown(k) + " (keys: " + keyList() + ")");
        }
        return *parsed;
    };
    // A number of the command, its message prefixed with `where`.
    auto number = [&](const std::string& text, const char* what, uint32_t lo, uint32_t hi) {
        try {
            return parseNumber(text, what, lo, hi);
        } catch (const InputError& e) {
            fail(e.what());
        }
        return lo; // not reached: fail throws
    };
    c.kind = v->kind;
    switch (v->shape) {
    case Shape::Bare:
        arity(0, 0);
        break;
    case Shape::KeyTimes:
        arity(1, 2);
        c.key = key(w[1]);
        if (w.size() == 3) {
            c.times = static_cast<int>(number(w[2], "count", 1, PRESS_TIMES_MAX));
        }
        break;
    case Shape::Key:
        arity(1, 1);
        if (w[1] == "cat") {
            // CAT is no key the program reads: the launcher looks at it as a
            // program starts.
            c.kind =
                c.kind == Command::Kind::Hold ? Command::Kind::HoldCat : Command::Kind::ReleaseCat;
        } else {
            c.key = key(w[1]);
        }
        break;
    case Shape::Point:
        arity(2, 2);
        // The pad's own units (docs/handheld.md, "Facts the simulator leans
        // on"): 0..2327 across, 0..1690 up.
        c.x = static_cast<uint16_t>(number(w[1], "touch X", 0, hw::PAD_WIDTH - 1u));
        c.y = static_cast<uint16_t>(number(w[2], "touch Y", 0, hw::PAD_HEIGHT - 1u));
        break;
    case Shape::File:
    case Shape::HostFile:
        parseFileWords(*v, w, c, fail);
        break;
    }
    return c;
}

} // namespace

std::vector<Command> parseScript(std::istream& in, const std::string& rawName) {
    // A plain name stays as it is, for the usual file:line form.
    bool plain = rawName.size() <= 200 && std::all_of(rawName.begin(), rawName.end(),
                                                      [](char c) { return c >= 0x20 && c < 0x7F; });
    // Other names are escaped by shown, so control characters in a name do not reach the messages
    // raw.
    std::string name = plain ? rawName : shown(rawName);
    std::vector<Command> out;
    std::string text;
    int lineNo = 0;
    int presses = 0;
    bool tooLong = false;
    while (readLine(in, text, tooLong)) {
        ++lineNo;
        std::string where = name + ":" + std::to_string(lineNo);
        auto fail = [&](const std::string& msg) { throw InputError(where + ": " + msg); };
        // Must come before the words are split, because the text of a line that is too long has
        // been cut.
        if (tooLong) {
            fail("the line is longer than " + std::to_string(SCRIPT_LINE_BYTES) + " bytes");
        }
        // Blank and comment lines count towards this limit too.
        if (lineNo > SCRIPT_LINES) {
            fail("a script holds at most " + std::to_string(SCRIPT_LINES) + " lines");
        }
        std::vector<std::string> w;
        std::string problem = splitWords(text, w);
        if (!problem.empty()) {
            fail(problem);
        }
        if (w.empty()) {
            continue;
        }
        out.push_back(parseCommand(w, where, lineNo));
        // Refers into `out` and is good only until the next push_back, hence taken afresh for each
        // line.
        const Command& c = out.back();
        bool keyDown = c.kind == Command::Kind::Press || c.kind == Command::Kind::Hold ||
                       c.kind == Command::Kind::Touch;
        // Hold and touch leave times at 1, so `press KEY 3`, a hold and a touch add up to 5.
        // Releases are not counted. The total is checked after each command and one command adds
        // at most 1000, so the int cannot overflow.
        presses += keyDown ? c.times : 0;
        if (presses > SCRIPT_PRESSES) {
            fail("a script presses keys at most " + std::to_string(SCRIPT_PRESSES) +
                 " times in all");
        }
    }
    // A read error ends the loop just as the end of the input does. Without this test, a script
    // cut short by one would be returned as if it were complete.
    if (in.bad()) {
        throw InputError(name + ": cannot read the script");
    }
    return out;
}

std::string commandText(const Command& c) {
    if (c.kind == Command::Kind::HoldCat || c.kind == Command::Kind::ReleaseCat) {
        return c.kind == Command::Kind::HoldCat ? "hold cat" : "release cat";
    }
    const auto* v = std::find_if(std::begin(VERBS), std::end(VERBS),
                                 [&](const Verb& row) { return c.kind == row.kind; });
    if (v == std::end(VERBS)) {
        return ""; // every kind has its row
    }
    std::string out = v->verb;
    switch (v->shape) {
    case Shape::Bare:
        break;
    case Shape::KeyTimes:
        out += " " + keyName(c.key) + (c.times > 1 ? " " + std::to_string(c.times) : "");
        break;
    case Shape::Key:
        out += " " + keyName(c.key);
        break;
    case Shape::Point:
        out += " " + std::to_string(c.x) + " " + std::to_string(c.y);
        break;
    case Shape::File:
        out += " " + spelled(c.file);
        break;
    case Shape::HostFile:
        out += " " + spelled(c.host) + " " + spelled(c.file);
        break;
    }
    return out;
}

bool spellable(const Command& c) {
    std::istringstream in(commandText(c) + "\n");
    try {
        auto back = parseScript(in, "");
        // The size test catches a line feed in a path: "/documents/a\nrun" is written without
        // quotes and reads back as two commands, install and run. Kind and both names are compared
        // directly; key, count and coordinates are compared through the text.
        return back.size() == 1 && back[0].kind == c.kind && back[0].file == c.file &&
               back[0].host == c.host && commandText(back[0]) == commandText(c);
    } catch (const InputError&) {
        return false;
    }
}

void runCommand(Session& s, const Command& c,
                const std::function<void(const std::string&)>& screenshot) {
    SessionRecord& record = s.record();
    if (c.kind == Command::Kind::LoadState) {
        SavedState state;
        try {
            state = readStateFile(c.file);
        } catch (const InputError& e) {
            throw SetupError(e.what());
        }
        placeStateStore(s, state);
        replayState(s, state, c.file, nullptr, screenshot);
        return;
    }
    if (!record.begun) {
        record.begun = true;
        record.store = storeContents(s.device().store().root());
    }
    s.engine().beginCommand(); // a budget of instructions for each command
    s.beginCommand();
    bool kept = c.kind != Command::Kind::Screenshot && c.kind != Command::Kind::SaveState;
    if (kept) {
        record.running = commandText(c); // held in it, a saved state holds it
    }
    // Cleared however the command ends: a failed one is no longer under way.
    struct Done {
        SessionRecord& r;
        ~Done() { r.running.clear(); }
    } done{record};
    std::vector<uint8_t> copied;
    switch (c.kind) {
    case Command::Kind::Launch:
        s.launch();
        break;
    case Command::Kind::PowerOn:
        s.powerOn();
        break;
    case Command::Kind::Reset:
        s.reset();
        break;
    case Command::Kind::Run:
        s.run();
        break;
    case Command::Kind::Press:
        s.press(c.key, c.times);
        break;
    case Command::Kind::Hold:
        s.hold(c.key);
        break;
    case Command::Kind::Release:
        s.release(c.key);
        break;
    case Command::Kind::HoldCat:
    case Command::Kind::ReleaseCat:
        s.device().holdCat(c.kind == Command::Kind::HoldCat);
        break;
    case Command::Kind::Touch:
        s.touch(c.x, c.y);
        break;
    case Command::Kind::Untouch:
        s.untouch();
        break;
    case Command::Kind::Screenshot:
        screenshot(c.file);
        break;
    case Command::Kind::Install:
        s.install(c.file);
        break;
    case Command::Kind::Remove:
        s.remove(c.file);
        break;
    case Command::Kind::Copy:
        if (c.bytes) {
            s.copyBytes(*c.bytes, c.file);
            copied = *c.bytes;
        } else {
            copied = s.copyIn(c.host, c.file);
        }
        break;
    case Command::Kind::SaveState:
        writeStateFile(c.file, stateOf(s));
        break;
    case Command::Kind::LoadState:
        break;
    }
    if (kept) {
        record.lines.push_back(commandText(c));
    }
    if (c.kind == Command::Kind::Copy) {
        record.copies.push_back(std::move(copied));
    }
}

void runScript(Session& s, const std::vector<Command>& commands,
               const std::function<void(const std::string&)>& screenshot) {
    for (const auto& c : commands) {
        try {
            runCommand(s, c, screenshot);
        } catch (const SetupError& e) {
            // The first failure ends the script, and what earlier commands did stays done. An
            // error from a line inside a loaded state is reported at the script's load-state line.
            throw InputError(c.where + ": " + e.what());
        }
    }
}

} // namespace sim
