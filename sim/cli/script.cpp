/*
 * Turns the text of a run script into commands and plays them on a session. parseScript takes the
 * input line by line, splits each line into words, checks the number of arguments and their
 * values, and throws InputError with the script's name and line at the first mistake, so a caller
 * gets the whole list or nothing. runCommand then turns one parsed command into one call, and
 * runScript does this for a list in order. commandText goes the other way, from a command back to
 * script text.
 */
#include "sim/cli/script.h"

#include <sstream>

namespace sim {

namespace {

// Highest count `press` accepts, itself included: 100000 passes, 100001 is refused.
const int MAX_TIMES = 100000;

// Everything from the first '#' is dropped, even inside a word: "screenshot a#1.png" gives
// "screenshot" and "a". Without a '#', find() returns npos and substr keeps the whole line. A
// blank or comment line gives an empty list.
std::vector<std::string> words(const std::string& line) {
    std::string text = line.substr(0, line.find('#'));
    std::istringstream in(text);
    std::vector<std::string> out;
    std::string w;
    while (in >> w) {
        out.push_back(w);
    }
    return out;
}

std::string keyList() {
    std::string out;
    for (const auto& n : keyNames()) {
        out += (out.empty() ? "" : " ") + n;
    }
    return out;
}

} // namespace

// Reads decimal, or hex after 0x or 0X; a leading zero does not mean octal, so "010" is 10. `what`
// opens the error text.
uint32_t parseNumber(const std::string& text, const std::string& what) {
    if (text.empty()) {
        throw InputError(what + ": a number is missing");
    }
    size_t used = 0;
    unsigned long long v = 0;
    try {
        bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
        // stoull would accept a sign and wrap "-1" to a huge value, so a leading sign is refused
        // first; the throw lands in the catch below and gets the same message.
        if (text[0] == '-' || text[0] == '+') {
            throw std::invalid_argument("sign");
        }
        v = std::stoull(hex ? text.substr(2) : text, &used, hex ? 16 : 10);
        // Adds back the stripped prefix so that `used` compares with the full text: "0x1F" parses
        // 2 digits, plus 2 is 4, its size. "12ab" stops at 2 of 4 and is refused, as is a bare
        // "0x", read as decimal 0 with 1 of 2 used.
        used += hex ? 2 : 0;
    } catch (const std::exception&) {
        throw InputError(what + ": \"" + text + "\" is not a number");
    }
    if (used != text.size()) {
        throw InputError(what + ": \"" + text + "\" is not a number");
    }
    // Catches 4294967296 and up; past 64 bits stoull has already thrown, and the text was reported
    // as not a number.
    if (v > 0xFFFFFFFFull) {
        throw InputError(what + ": " + text + " does not fit in 32 bits");
    }
    return static_cast<uint32_t>(v);
}

std::vector<Command> parseScript(std::istream& in, const std::string& name) {
    std::vector<Command> out;
    std::string text;
    int lineNo = 0;
    while (std::getline(in, text)) {
        // Counted before blank lines are skipped, so the number matches what an editor shows.
        ++lineNo;
        auto w = words(text);
        if (w.empty()) {
            continue;
        }
        std::string where = name + ":" + std::to_string(lineNo);
        // Throws, so nothing after a fail() call runs; key() relies on this when it dereferences
        // `parsed`.
        auto fail = [&](const std::string& msg) { throw InputError(where + ": " + msg); };
        Command c;
        c.line = lineNo;
        const std::string& verb = w[0];
        auto arity = [&](size_t lo, size_t hi, const char* usage) {
            if (w.size() - 1 < lo || w.size() - 1 > hi) {
                fail(std::string("usage: ") + usage);
            }
        };
        auto key = [&](const std::string& k) {
            auto parsed = parseKey(k);
            if (!parsed) {
                fail("unknown key \"" + k + "\" (keys: " + keyList() + ")");
            }
            return *parsed;
        };
        if (verb == "launch") {
            arity(0, 0, "launch");
            c.kind = Command::Kind::Launch;
        } else if (verb == "power-on") {
            arity(0, 0, "power-on");
            c.kind = Command::Kind::PowerOn;
        } else if (verb == "reset") {
            arity(0, 0, "reset");
            c.kind = Command::Kind::Reset;
        } else if (verb == "run") {
            arity(0, 0, "run");
            c.kind = Command::Kind::Run;
        } else if (verb == "untouch") {
            arity(0, 0, "untouch");
            c.kind = Command::Kind::Untouch;
        } else if (verb == "press") {
            arity(1, 2, "press KEY [N]");
            c.kind = Command::Kind::Press;
            c.key = key(w[1]);
            if (w.size() == 3) {
                uint32_t n = 0;
                // parseNumber does not know the script, so its error is thrown again through
                // fail() to gain the name and line.
                try {
                    n = parseNumber(w[2], "count");
                } catch (const InputError& e) {
                    fail(e.what());
                }
                // Tested while still unsigned, so that the cast to int below cannot overflow.
                if (n < 1 || n > MAX_TIMES) {
                    fail("count must be 1.." + std::to_string(MAX_TIMES));
                }
                c.times = static_cast<int>(n);
            }
        } else if (verb == "hold" || verb == "release") {
            arity(1, 1, verb == "hold" ? "hold KEY" : "release KEY");
            c.kind = verb == "hold" ? Command::Kind::Hold : Command::Kind::Release;
            c.key = key(w[1]);
        } else if (verb == "touch") {
            arity(2, 2, "touch X Y");
            c.kind = Command::Kind::Touch;
            uint32_t x = 0, y = 0;
            try {
                x = parseNumber(w[1], "x");
                y = parseNumber(w[2], "y");
            } catch (const InputError& e) {
                fail(e.what());
            }
            // The pad's own units (hardware.md): 0..2327 across, 0..1690 up.
            if (x >= 0x0918 || y >= 0x069B) {
                fail("touch X Y: X must be below 2328 and Y below 1691");
            }
            // The range check above makes this narrowing lossless; without it 65536 would become
            // 0.
            c.x = static_cast<uint16_t>(x);
            c.y = static_cast<uint16_t>(y);
        } else if (verb == "install") {
            arity(1, 1, "install PATH");
            c.kind = Command::Kind::Install;
            c.file = w[1];
            // rfind from position 0 tests the prefix alone and does not search further along the
            // path.
            if (c.file.rfind("/documents/", 0) != 0 || c.file.find("/../") != std::string::npos ||
                c.file.size() > 127) {
                fail("install PATH: PATH must be a handheld path below /documents/ (at most "
                     "127 characters)");
            }
        } else if (verb == "screenshot") {
            arity(1, 1, "screenshot FILE.png");
            c.kind = Command::Kind::Screenshot;
            c.file = w[1];
        } else {
            fail("unknown command \"" + verb +
                 "\" (commands: launch power-on reset press hold release touch untouch run "
                 "screenshot install)");
        }
        out.push_back(c);
    }
    // getline ends the loop on a read error as it does at the end of input; without this test a
    // script cut short would pass as whole.
    if (in.bad()) {
        throw InputError(name + ": cannot read the script");
    }
    return out;
}

std::string commandText(const Command& c) {
    switch (c.kind) {
    case Command::Kind::Launch:
        return "launch";
    case Command::Kind::PowerOn:
        return "power-on";
    case Command::Kind::Reset:
        return "reset";
    case Command::Kind::Run:
        return "run";
    case Command::Kind::Untouch:
        return "untouch";
    case Command::Kind::Press:
        // A count of 1 is left out, so "press KEY 1" comes back as "press KEY".
        return "press " + keyName(c.key) + (c.times > 1 ? " " + std::to_string(c.times) : "");
    case Command::Kind::Hold:
        return "hold " + keyName(c.key);
    case Command::Kind::Release:
        return "release " + keyName(c.key);
    case Command::Kind::Touch:
        return "touch " + std::to_string(c.x) + " " + std::to_string(c.y);
    case Command::Kind::Screenshot:
        return "screenshot " + c.file;
    case Command::Kind::Install:
        return "install " + c.file;
    }
    return "";
}

void runCommand(Session& s, const Command& c,
                const std::function<void(const std::string&)>& screenshot) {
    s.engine().beginCommand(); // a budget of instructions for each command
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
    case Command::Kind::Touch:
        s.touch(c.x, c.y);
        break;
    case Command::Kind::Untouch:
        s.untouch();
        break;
    case Command::Kind::Screenshot:
        // The caller decides how a picture is written; the other commands go to the session.
        screenshot(c.file);
        break;
    case Command::Kind::Install:
        s.install(c.file);
        break;
    }
}

// An exception from one command ends the loop, and the commands after it do not run.
void runScript(Session& s, const std::vector<Command>& commands,
               const std::function<void(const std::string&)>& screenshot) {
    for (const auto& c : commands) {
        runCommand(s, c, screenshot);
    }
}

} // namespace sim
