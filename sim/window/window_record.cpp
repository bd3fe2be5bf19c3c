/*
 * Records a session as a script that can be replayed, with a copy of its starting store and of
 * dropped files beside it, and picks the folder for screenshots. Recording prepares the store copy
 * first and then writes the script's header, which holds a replay command built from the same
 * derived paths. ScriptRecorder turns commands into script lines, holding the latest ones in a
 * queue while they may still merge. The queue must be finished before other text goes to the same
 * stream, or the lines would land out of order.
 */
#include "sim/window/window_record.h"
#include "sim/session/script.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace sim {

// Inside single quotes a POSIX shell takes every character literally except the quote itself, so
// each one closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// The suffix is simply appended, so a relative record gives a relative folder; callers that need a
// path valid from any directory pass an absolute one.
std::string recordedStore(const std::string& record) {
    return record + ".store";
}

std::string replayStore(const std::string& record) {
    return record + ".replay";
}

std::string keptFiles(const std::string& record) {
    return record + ".files";
}

std::string ownPath() {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? "zorpa-sim" : p.string();
}

std::string replayLine(const Options& o, const std::string& simPath) {
    const std::string record = fs::absolute(o.record).string();
    // The old replay folder must go first: cp -r into an existing folder would put the copy inside
    // it. The replay runs on this copy, so the recorded store stays as it was and the line can be
    // run again.
    std::string line = "rm -rf " + shellQuoted(replayStore(record)) + " && cp -r " +
                       shellQuoted(recordedStore(record)) + " " + shellQuoted(replayStore(record)) +
                       " && ";
    line += shellQuoted(simPath) + " --headless";
    line += " --model " + modelName(o.model);
    line += o.keypad == KeypadKind::Clickpad ? " --keypad clickpad" : " --keypad touchpad";
    if (o.clock != 0) {
        char b[24];
        std::snprintf(b, sizeof b, " --clock 0x%08X", o.clock);
        line += b;
    }
    if (o.freezeAt != 0) {
        line += " --freeze-at " + std::to_string(o.freezeAt);
    }
    if (!o.program.empty()) {
        line += " --program " + shellQuoted(fs::absolute(o.program).string());
    }
    // Unlike the clock and the freeze point, where 0 leaves the option out, this is an optional
    // value, so an address of 0 is still written.
    if (o.loadAddress) {
        char b[32];
        std::snprintf(b, sizeof b, " --load-address 0x%08X", *o.loadAddress);
        line += b;
    }
    return line + " --store " + shellQuoted(replayStore(record)) + " " + shellQuoted(record);
}

Recording::Recording(const Options& options, const std::string& simPath)
    : options_(options), simPath_(simPath) {
    const std::string copy = recordedStore(options_.record);
    std::error_code ec;
    fs::remove_all(keptFiles(options_.record), ec); // an earlier recording's
    fs::remove_all(copy, ec);
    fs::create_directories(copy, ec);
    if (!ec && !options_.store.empty() && fs::exists(options_.store)) {
        // The target folder already exists here, so the store's contents land directly in it. With
        // no store given, or none on disk, the copy stays empty.
        fs::copy(options_.store, copy, fs::copy_options::recursive, ec);
    }
    if (ec) {
        throw InputError("--record " + options_.record + ": cannot copy the store to " + copy +
                         ": " + ec.message());
    }
    begin();
}

void Recording::begin() {
    script_.close();
    // On the first call no file is open, so close() sets the fail bit; clear() removes it, and the
    // check after open() then tells only of the opening.
    script_.clear();
    script_.open(options_.record, std::ios::trunc);
    if (!script_) {
        throw InputError("--record " + options_.record + ": cannot write the file");
    }
    script_ << "# zorpa-sim window session, on the store it started with (copied to\n"
            << "# " << recordedStore(options_.record) << "); this replays it to the same screen "
            << "and store:\n"
            << "#   " << replayLine(options_, simPath_) << "\n";
    script_.flush();
}

void Recording::restart() {
    const std::string copy = recordedStore(options_.record);
    std::error_code ec;
    fs::remove_all(keptFiles(options_.record), ec);
    // Numbering starts at 1 again, which cannot clash because the kept files were just removed.
    kept_ = 0;
    fs::remove_all(copy, ec);
    fs::create_directories(copy, ec);
    try {
        begin();
    } catch (const InputError& e) {
        // A failed start is reported rather than thrown; the stream stays in its failed state, so
        // good() returns false.
        std::fprintf(stderr, "zorpa-sim: %s\n", e.what());
    }
}

void ScriptRecorder::write(const Command& command) {
    out_ << commandText(command) << "\n";
    out_.flush();
}

// Writes every held-back command that can no longer merge: only the last
// command can (a hold that a release turns into a press), and the one
// before it when it is a press of the key that last command holds.
void ScriptRecorder::flushSettled() {
    while (!pending_.empty()) {
        bool keep = false;
        if (pending_.size() == 1) {
            keep = pending_[0].kind == Command::Kind::Hold;
        } else if (pending_.size() == 2) {
            // With press A and hold A queued, a release of A would make it "press A 2", so both
            // wait. With press A and hold B, the press is written and only the hold stays.
            keep = pending_[0].kind == Command::Kind::Press &&
                   pending_[1].kind == Command::Kind::Hold && pending_[0].key == pending_[1].key;
        }
        if (keep) {
            return;
        }
        write(pending_.front());
        pending_.pop_front();
    }
}

void ScriptRecorder::add(const Command& command) {
    if (command.kind == Command::Kind::Release && !pending_.empty() &&
        pending_.back().kind == Command::Kind::Hold && pending_.back().key == command.key) {
        // The hold is replaced by a press: hold A, release A, hold A, release A ends as one queued
        // press with times 2. At PRESS_TIMES_MAX a new press is queued behind the full one
        // instead.
        pending_.pop_back();
        if (!pending_.empty() && pending_.back().kind == Command::Kind::Press &&
            pending_.back().key == command.key && pending_.back().times < PRESS_TIMES_MAX) {
            ++pending_.back().times;
        } else {
            Command press = command;
            press.kind = Command::Kind::Press;
            press.times = 1;
            pending_.push_back(press);
        }
        return; // a press may still grow
    }
    pending_.push_back(command);
    flushSettled();
}

void ScriptRecorder::note(const std::string& text) {
    // Emptying the queue first keeps the note in its place and stops presses on either side of it
    // from merging.
    finish();
    out_ << "# " << text << "\n";
    out_.flush();
}

void ScriptRecorder::finish() {
    while (!pending_.empty()) {
        write(pending_.front());
        pending_.pop_front();
    }
}

std::string Recording::keep(const std::string& name, const std::vector<uint8_t>& bytes) {
    // Plain letters in the kept name: the number makes it unique, and the
    // script quotes the folder's path when it needs to.
    std::string plain;
    // Works byte by byte on at most 64 bytes; slashes become underscores too, so the name cannot
    // leave the folder. A first file "a b/c.tns" is kept as "1-a_b_c.tns".
    for (char c : name.substr(0, 64)) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '.' || c == '-' || c == '_';
        plain.push_back(ok ? c : '_');
    }
    const std::string folder = keptFiles(fs::absolute(options_.record).string());
    const std::string file = folder + "/" + std::to_string(kept_ + 1) + "-" + plain;
    std::error_code ec;
    fs::create_directories(folder, ec);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Closed before the check, since buffered bytes may fail only when they are flushed.
    out.close();
    if (ec || !out) {
        keepFailed_ = true;
        throw SetupError("--record: cannot keep a copy of " + shown(name) + " in " + shown(file));
    }
    // Counted only on success, so a failed copy's number is used again.
    ++kept_;
    return file;
}

std::string shotsFolder(const Options& options) {
    if (!options.shots.empty()) {
        return options.shots;
    }
    const char* pictures = std::getenv("XDG_PICTURES_DIR");
    // A variable set to nothing counts as unset; otherwise the folder would be "/zorpa" at the
    // root.
    if (pictures != nullptr && *pictures != '\0') {
        return std::string(pictures) + "/zorpa";
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') {
        return std::string(home) + "/Pictures/zorpa";
    }
    return "";
}

} // namespace sim
