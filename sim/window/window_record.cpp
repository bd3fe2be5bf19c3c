/*
 * Writes a window session to disk so that it can be replayed, and picks the folder for
 * screenshots. A recording is a script file with folders beside it whose names are the script's
 * path plus a suffix. Its constructor first refuses places that would clash, then clears an
 * earlier recording's folders, copies the store and writes the header with the replay line.
 * Commands pass through a short queue that turns holds and releases into counted presses before
 * they reach the script, so the queue has to be emptied before anything else is written there.
 */
#include "sim/window/window_record.h"
#include "sim/session/script.h"

#include "sim/window/window_files.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace sim {

// A single quote cannot stand inside single quotes, so each one closes the quoting, adds an
// escaped quote and opens it again: it's becomes 'it'\''s'. Empty text gives '', which still
// counts as an argument.
std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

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
    // The bare name leaves it to the shell's PATH to find the program.
    return ec ? "zorpa-sim" : p.string();
}

std::string replayLine(const Options& o, const std::string& simPath) {
    // Absolute paths let the line be pasted in any folder.
    const std::string record = fs::absolute(o.record).string();
    // The old replay folder has to go first: cp -r into a folder that exists would put the copy
    // inside it. The replay then changes only this copy, so the recorded store can be replayed
    // again.
    std::string line = "rm -rf " + shellQuoted(replayStore(record)) + " && cp -r " +
                       shellQuoted(recordedStore(record)) + " " + shellQuoted(replayStore(record)) +
                       " && ";
    line += shellQuoted(simPath) + " --headless";
    const DeviceConfig& d = o.device;
    line += " --model " + modelName(d.model);
    line += d.keypad == KeypadKind::Clickpad ? " --keypad clickpad" : " --keypad touchpad";
    if (d.powerOnClock != 0) {
        char b[24];
        std::snprintf(b, sizeof b, " --clock 0x%08X", d.powerOnClock);
        line += b;
    }
    if (d.freezeAtMHz != 0) {
        line += " --freeze-at " + std::to_string(d.freezeAtMHz);
    }
    if (d.launcherRevision != LAUNCHER_REVISION_DEFAULT) {
        line += " --launcher-revision " + std::to_string(d.launcherRevision);
    }
    line += errorOptionsText(d.errors);
    if (!o.program.empty()) {
        line += " --program " + shellQuoted(fs::absolute(o.program).string());
    }
    if (o.loadAddress) {
        char b[32];
        std::snprintf(b, sizeof b, " --load-address 0x%08X", *o.loadAddress);
        line += b;
    }
    return line + " --store " + shellQuoted(replayStore(record)) + " " + shellQuoted(record);
}

namespace {

// The header's first line, by which a recording is known again.
const char HEADER[] = "# zorpa-sim window session";

// True when `a` is `b` or lies inside it (both absolute, without links).
bool within(const fs::path& a, const fs::path& b) {
    // Compares whole path components, so /a/store2 is not inside /a/store, though the text begins
    // alike. Running out of b's components first means that a is b or lies below it.
    auto [end, unused] = std::mismatch(b.begin(), b.end(), a.begin(), a.end());
    (void)unused;
    return end == b.end();
}

// True when the file at `path` is a recording's script: a regular file
// that begins with the header.
bool isRecording(const std::string& path) {
    std::error_code ec;
    // symlink_status does not follow a link, so a link to a recording does not count as one;
    // neither does a missing file.
    if (!fs::is_regular_file(fs::symlink_status(path, ec))) {
        return false;
    }
    std::ifstream in(path);
    std::string first;
    std::getline(in, first);
    // Only the start is compared, because begin() goes on with more text on the same line.
    return first.rfind(HEADER, 0) == 0;
}

// Refuses a recording whose folders beside it would take something that is
// not its own earlier recording, or that would lie in the store or hold it.
void checkRecordPlace(const Options& o) {
    const std::string name = "--record " + shown(o.record);
    const bool earlier = isRecording(o.record);
    std::error_code ec;
    for (const std::string& beside : {recordedStore(o.record), keptFiles(o.record)}) {
        auto st = fs::symlink_status(beside, ec);
        // A link is not a directory here either, so one in a folder's place is refused even beside
        // an earlier recording.
        if (fs::exists(st) && (!earlier || !fs::is_directory(st))) {
            throw InputError(name + ": " + shown(beside) +
                             " is there and is not this recording's; move it or record elsewhere");
        }
    }
    if (o.device.storeDir.empty() || !fs::exists(o.device.storeDir, ec)) {
        return;
    }
    // Links are resolved as far as the path exists, since the recording's own paths may not exist
    // yet.
    const fs::path store = fs::weakly_canonical(o.device.storeDir, ec);
    for (const std::string& mine : {o.record, recordedStore(o.record), keptFiles(o.record)}) {
        fs::path p = fs::weakly_canonical(fs::absolute(mine), ec);
        // Both directions matter: a copy inside the store would become part of what is copied, and
        // a store inside one of these folders would be deleted with it.
        if (!ec && (within(p, store) || within(store, p))) {
            throw InputError(name + ": " + shown(mine) + " would lie in the store " +
                             shown(o.device.storeDir) + " or hold it; record beside the store");
        }
    }
}

// Copies the store at `from` to the new folder `to` through the store's own
// walk: only its regular files and folders, never through a link, no deeper
// than the panel lists it. Throws InputError naming what failed.
void copyStore(const std::string& from, const std::string& to, const std::string& name) {
    FileStore store(from);
    std::string failed;
    store.walk("/", STORE_WALK_DEPTH, [&](const FileStore::Entry& e) {
        std::error_code ec;
        // After the first failure the remaining entries are passed over, so the error names the
        // first thing that went wrong.
        if (!failed.empty() || !(e.folder || e.regular)) {
            return;
        }
        if (e.folder) {
            // Makes one level only, so the walk has to give a folder before its contents.
            fs::create_directory(to + e.path, ec);
        } else {
            std::string why;
            auto bytes = store.readAll(e.path, &why);
            std::ofstream out(to + e.path, std::ios::binary);
            if (bytes) {
                out.write(reinterpret_cast<const char*>(bytes->data()),
                          static_cast<std::streamsize>(bytes->size()));
            }
            // Closed before the test, so that a failure to write out the last buffered bytes is
            // noticed too.
            out.close();
            if (!bytes || !out) {
                failed = bytes ? shown(to + e.path) + ": cannot write" : why;
            }
        }
        if (ec) {
            failed = shown(to + e.path) + ": " + ec.message();
        }
    });
    if (!failed.empty()) {
        throw InputError(name + ": cannot copy the store: " + failed);
    }
}

} // namespace

Recording::Recording(const Options& options, const std::string& simPath)
    : options_(options), simPath_(simPath) {
    // Has to come before the removals below, which delete whatever lies at those paths.
    checkRecordPlace(options_);
    const std::string copy = recordedStore(options_.record);
    std::error_code ec;
    fs::remove_all(keptFiles(options_.record), ec); // an earlier recording's
    fs::remove_all(copy, ec);
    fs::create_directories(copy, ec);
    if (ec) {
        throw InputError("--record " + options_.record + ": cannot copy the store to " + copy +
                         ": " + ec.message());
    }
    if (!options_.device.storeDir.empty() && fs::exists(options_.device.storeDir)) {
        copyStore(options_.device.storeDir, copy, "--record " + shown(options_.record));
    }
    begin();
}

void Recording::begin() {
    script_.close();
    // Closing a stream that was not open sets its fail bit, as on the first call; this clears it,
    // along with errors left from before a restart.
    script_.clear();
    script_.open(options_.record, std::ios::trunc);
    if (!script_) {
        throw InputError("--record " + options_.record + ": cannot write the file");
    }
    script_ << HEADER << ", on the store it started with (copied to\n"
            << "# " << recordedStore(options_.record) << "); this replays it to the same screen "
            << "and store:\n"
            << "#   " << replayLine(options_, simPath_) << "\n";
    script_.flush();
}

void Recording::restart() {
    const std::string copy = recordedStore(options_.record);
    std::error_code ec;
    fs::remove_all(keptFiles(options_.record), ec);
    kept_ = 0;
    fs::remove_all(copy, ec);
    fs::create_directories(copy, ec);
    try {
        begin();
    } catch (const InputError& e) {
        // Reported, not thrown: the session goes on, and the failed stream makes good() false.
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
            // Example: with "press A" and "hold A" waiting, a release of A would make "press A"
            // twice, so both stay. If B is held instead, the press is written and only the hold
            // waits.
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
        pending_.pop_back();
        // At PRESS_TIMES_MAX a new press is begun beside the full one.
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
    // Held-back commands go out first, or the note would land ahead of them.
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
    for (char c : name.substr(0, 64)) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '.' || c == '-' || c == '_';
        // Works byte by byte: as the first file kept, "my game.tns" becomes 1-my_game.tns.
        plain.push_back(ok ? c : '_');
    }
    const std::string folder = keptFiles(fs::absolute(options_.record).string());
    const std::string file = folder + "/" + std::to_string(kept_ + 1) + "-" + plain;
    std::error_code ec;
    fs::create_directories(folder, ec);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (ec || !out) {
        // Stays set, so good() is false from here on; the number is not used up.
        keepFailed_ = true;
        throw SetupError("--record: cannot keep a copy of " + shown(name) + " in " + shown(file));
    }
    ++kept_;
    return file;
}

std::string shotsFolder(const Options& options) {
    if (!options.shots.empty()) {
        return options.shots;
    }
    const char* pictures = std::getenv("XDG_PICTURES_DIR");
    // A variable set to nothing counts as unset; otherwise the folder would be /zorpa at the root.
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
