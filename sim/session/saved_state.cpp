#include "sim/session/saved_state.h"

#include "sim/session/saved_state_options.h"
#include "sim/session/script.h"
#include "sim/shared/host_file.h"
#include "sim/shared/host_rename.h"
#include "sim/shared/text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {

const char STATE_HEADER[] = "zorpa-state 2";
const char STATE_HEADER_1[] = "zorpa-state 1";

bool isStateHeader(const std::string& firstLine) {
    return firstLine == STATE_HEADER || firstLine == STATE_HEADER_1;
}

bool isStateFile(const std::string& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    char head[sizeof STATE_HEADER + 1] = {};
    ssize_t n = 0;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        n = ::read(fd, head, sizeof head - 1);
    }
    ::close(fd);
    std::string first(head, n > 0 ? static_cast<size_t>(n) : 0);
    first = first.substr(0, first.find('\n'));
    return isStateHeader(first);
}

namespace {

namespace fs = std::filesystem;

// The folder a state's store lies in.
const char STATE_TOP[] = "/documents";

// True for a handheld path a state may name: that folder itself, or a path
// below it as a script names one (handheldPathBelow). Any other byte is
// written as a script word spells it (spelled), so it comes back the same.
bool isStatePath(const std::string& p) {
    return p == STATE_TOP || handheldPathBelow(p, std::string(STATE_TOP) + "/");
}

std::string hexOf(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Capitals give -1 as well, since hexOf writes lower case; parseEntry takes a negative result as a
// bad digit.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// True for a record's line of a `copy`, which a version 2 state follows
// with the bytes it copied.
bool isCopyLine(const std::string& line) {
    return line.rfind("copy ", 0) == 0;
}

} // namespace

std::vector<StoreEntry> storeContents(const std::string& storeDir) {
    std::vector<StoreEntry> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(storeDir, ec), end; !ec && it != end;
         it.increment(ec)) {
        auto status = it->symlink_status(ec);
        StoreEntry e;
        e.path = "/" + fs::relative(it->path(), storeDir).generic_string();
        if (fs::is_directory(status)) {
            e.folder = true;
        } else if (fs::is_regular_file(status)) {
            // Only what a state can hold is read: a larger file (a store may
            // hold gigabytes) is noted by its size, and a save refuses it.
            uint64_t size = it->file_size(ec);
            if (ec || size > PROGRAM_FILE_LIMIT) {
                e.unreadSize = ec ? UINT64_MAX : size;
                ec.clear();
            } else {
                std::ifstream in(it->path(), std::ios::binary);
                e.bytes.assign(std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>());
            }
        } else {
            continue;
        }
        // Every entry, so that a save refuses a name a state cannot hold
        // rather than leave it out.
        out.push_back(std::move(e));
    }
    std::sort(out.begin(), out.end(),
              [](const StoreEntry& a, const StoreEntry& b) { return a.path < b.path; });
    return out;
}

SavedState stateOf(Session& session) {
    const DeviceConfig& c = session.device().config();
    SavedState s;
    s.device = c;
    s.device.storeDir.clear(); // the session's own, not the state's
    const SessionRecord& r = session.record();
    s.store = r.begun ? r.store : storeContents(session.device().store().root());
    s.lines = r.lines;
    s.copies = r.copies;
    if (!r.running.empty()) {
        // Held inside a command (the window's pause): the command and the
        // screen of it the program is held at.
        s.lines.push_back(r.running);
        s.pausedAt = session.screensThisCommand();
    }
    return s;
}

void writeStateFile(const std::string& file, const SavedState& s) {
    for (const auto& e : s.store) {
        if (!isStatePath(e.path)) {
            throw SetupError("save-state: " + shown(file) + ": the store holds " + shown(e.path) +
                             ", which a state cannot name (a handheld path below /documents/ of "
                             "at most " +
                             std::to_string(HANDHELD_PATH_CHARS) + " characters)");
        }
        if (e.unreadSize != 0 || e.bytes.size() > PROGRAM_FILE_LIMIT) {
            throw SetupError("save-state: " + shown(file) + ": the store held " + shown(e.path) +
                             ", larger than the " + std::to_string(PROGRAM_FILE_LIMIT) +
                             " bytes a state holds of a file");
        }
    }
    std::ostringstream out;
    out << STATE_HEADER << "\n" << stateOptionLines(s.device);
    if (s.pausedAt != 0) {
        out << "paused-at " << s.pausedAt << "\n";
    }
    for (const auto& e : s.store) {
        if (e.folder) {
            out << "dir " << spelled(e.path) << "\n";
        } else {
            out << "file " << spelled(e.path) << " " << e.bytes.size() << " " << hexOf(e.bytes)
                << "\n";
        }
    }
    size_t copy = 0;
    for (const auto& l : s.lines) {
        out << "line " << l << "\n";
        if (isCopyLine(l) && copy < s.copies.size()) {
            const std::vector<uint8_t>& bytes = s.copies[copy++];
            out << "bytes " << bytes.size() << " " << hexOf(bytes) << "\n";
        }
    }
    out << "end\n";
    if (out.tellp() > static_cast<std::streamoff>(SAVED_STATE_BYTES)) {
        throw SetupError("save-state: " + shown(file) + ": the state would be larger than the " +
                         std::to_string(SAVED_STATE_BYTES >> 20) + " MiB a state file may hold");
    }
    // Only a regular file is replaced: a FIFO, a device node (as root,
    // /dev/null), a folder or a link there is left as it is.
    struct stat st {};
    bool present = ::lstat(file.c_str(), &st) == 0;
    if (present && !S_ISREG(st.st_mode)) {
        throw SetupError("save-state: " + shown(file) + " is not a regular file");
    }
    // A fresh temporary beside it (mkstemp: O_CREAT | O_EXCL, so a link
    // planted there is never written through), then renamed over the file;
    // over nothing at all when there was none (RENAME_NOREPLACE), so that
    // what appears there meanwhile is not replaced either.
    std::string beside = file + ".XXXXXX";
    int fd = ::mkstemp(beside.data());
    const std::string text = out.str();
    bool written = fd >= 0;
    for (size_t done = 0; written && done < text.size();) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        written = n > 0;
        done += written ? static_cast<size_t>(n) : 0;
    }
    written = fd >= 0 && ::close(fd) == 0 && written;
    if (!written || renameInto(beside, file, present) != 0) {
        if (fd >= 0) {
            std::remove(beside.c_str());
        }
        throw SetupError("save-state: cannot write " + shown(file));
    }
}

namespace {

// A file's bytes from the words "SIZE HEX", at most PROGRAM_FILE_LIMIT of
// them; `fail` throws.
std::vector<uint8_t> parseBytes(std::istringstream& words,
                                const std::function<void(const std::string&)>& fail) {
    std::string size, hex;
    words >> size >> hex;
    uint64_t n = 0;
    if (!readNumber(size, 0, PROGRAM_FILE_LIMIT, n).empty()) {
        fail("a file's size must be a number up to " + std::to_string(PROGRAM_FILE_LIMIT));
    }
    if (hex.size() != n * 2) {
        fail("a file's bytes do not match its size");
    }
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) {
        int hi = hexDigit(hex[2 * i]), lo = hexDigit(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) {
            fail("a file's bytes are not lower-case hexadecimal");
        }
        bytes[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return bytes;
}

// One store entry from the text after "dir " or "file ": the path as a
// script word (quoted with escapes when it needs to be), then a file's size
// and bytes; `fail` throws.
StoreEntry parseEntry(const std::string& kind, const std::string& rest,
                      const std::function<void(const std::string&)>& fail) {
    StoreEntry e;
    e.folder = kind == "dir";
    std::vector<std::string> w;
    std::string problem = splitWords(rest, w);
    if (!problem.empty()) {
        fail("a store path: " + problem);
    }
    if (w.size() != (e.folder ? 1u : 3u)) {
        fail(e.folder ? "a folder's line is \"dir PATH\""
                      : "a file's line is \"file PATH SIZE HEX\"");
    }
    e.path = w[0];
    if (!isStatePath(e.path)) {
        fail("a store path must lie below /documents/ (at most " +
             std::to_string(HANDHELD_PATH_CHARS) + " characters)");
    }
    if (e.folder) {
        return e;
    }
    std::istringstream words(w[1] + " " + w[2]);
    e.bytes = parseBytes(words, fail);
    return e;
}

} // namespace

namespace {

// A state's lines as commands, each copy with its bytes when the state
// carries them. Throws SetupError naming the file.
std::vector<Command> stateCommands(const SavedState& state, const std::string& file) {
    std::string text;
    for (const auto& l : state.lines) {
        text += l + "\n";
    }
    std::istringstream in(text);
    std::vector<Command> lines;
    try {
        lines = parseScript(in, "state");
    } catch (const InputError& e) {
        throw SetupError(std::string("load-state: ") + shown(file) + ": " + e.what());
    }
    size_t copy = 0;
    for (auto& l : lines) {
        if (l.kind == Command::Kind::SaveState || l.kind == Command::Kind::LoadState ||
            l.kind == Command::Kind::Screenshot) {
            throw SetupError("load-state: " + shown(file) +
                             ": a state's lines may not save, load or take screenshots");
        }
        if (l.kind == Command::Kind::Copy && state.version >= 2) {
            if (copy >= state.copies.size()) {
                throw SetupError("load-state: " + shown(file) + ": a copy without its bytes");
            }
            l.bytes = std::make_shared<const std::vector<uint8_t>>(state.copies[copy++]);
        }
    }
    return lines;
}

} // namespace

namespace {

// Refuses a store that cannot be put in place as it stands: a path named
// twice, or an entry inside a file. `fail` throws.
void checkStoreEntries(const std::vector<StoreEntry>& store,
                       const std::function<void(const std::string&)>& fail) {
    std::set<std::string> files, paths;
    for (const auto& e : store) {
        if (!paths.insert(e.path).second) {
            fail("the store path " + shown(e.path) + " is named twice");
        }
        if (!e.folder) {
            files.insert(e.path);
        }
    }
    for (const auto& e : store) {
        for (size_t slash = e.path.find('/', 1); slash != std::string::npos;
             slash = e.path.find('/', slash + 1)) {
            std::string outer = e.path.substr(0, slash);
            if (files.count(outer) != 0) {
                fail(shown(e.path) + " lies inside the file " + shown(outer));
            }
        }
    }
}

} // namespace

SavedState readStateFile(const std::string& file) {
    auto fail = [&](const std::string& why) {
        throw InputError("load-state: " + shown(file) + ": " + why);
    };
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) {
        fail("not a readable file");
    }
    if (fs::file_size(file, ec) > SAVED_STATE_BYTES) {
        fail("larger than " + std::to_string(SAVED_STATE_BYTES >> 20) + " MiB");
    }
    std::ifstream in(file, std::ios::binary);
    std::string line;
    if (!std::getline(in, line) || !isStateHeader(line)) {
        fail(std::string("not a saved state (its first line must be \"") + STATE_HEADER +
             "\" or \"" + STATE_HEADER_1 + "\", the versions that load)");
    }
    SavedState s;
    s.version = line == STATE_HEADER_1 ? 1 : 2;
    bool bytesDue = false; // a version 2 copy line was read: its bytes come next
    int lineNo = 1;
    bool ended = false;
    while (!ended && std::getline(in, line)) {
        ++lineNo;
        auto failHere = [&](const std::string& why) {
            fail("line " + std::to_string(lineNo) + ": " + why);
        };
        if (line.find('\0') != std::string::npos) {
            failHere("a NUL in the line");
        }
        std::istringstream words(line);
        std::string word;
        words >> word;
        std::string rest = line.size() > word.size() + 1 ? line.substr(word.size() + 1) : "";
        if (bytesDue != (word == "bytes")) {
            failHere(bytesDue ? "a copy line without the bytes it copied"
                              : "bytes that follow no copy line");
        }
        if (word == "end") {
            ended = true;
        } else if (word == "line") {
            if (s.lines.size() >= STATE_LINES || rest.size() > SCRIPT_LINE_BYTES) {
                failHere("too many or too long command lines");
            }
            s.lines.push_back(rest);
            bytesDue = s.version >= 2 && isCopyLine(rest);
        } else if (word == "bytes") {
            s.copies.push_back(parseBytes(words, failHere));
            bytesDue = false;
        } else if (word == "paused-at" && s.version >= 2) {
            uint64_t at = 0;
            if (!readNumber(rest, 1, UINT64_MAX, at).empty()) {
                failHere("bad paused-at value " + shown(rest.substr(0, 40)));
            }
            s.pausedAt = at;
        } else if (word == "dir" || word == "file") {
            if (s.store.size() >= STATE_ENTRIES) {
                failHere("more than " + std::to_string(STATE_ENTRIES) + " store entries");
            }
            s.store.push_back(parseEntry(word, rest, failHere));
        } else if (!readStateOption(word, rest, s.device, failHere)) {
            failHere("unknown entry " + shown(word.substr(0, 40)));
        }
    }
    if (!ended) {
        fail("cut short (no \"end\" line)");
    }
    if (s.pausedAt != 0 && s.lines.empty()) {
        fail("paused inside a command, but it holds none");
    }
    // The whole state is checked before a caller empties a store for it:
    // its store can be put in place and its lines are commands it may run.
    checkStoreEntries(s.store, fail);
    try {
        stateCommands(s, file);
    } catch (const SetupError& e) {
        throw InputError(e.what());
    }
    return s;
}

void placeStateStore(Session& session, const SavedState& s) {
    auto refuse = [](const std::string& why) { throw SetupError("load-state: " + why); };
    std::string options = stateOptionsRefusal(session.device().config(), s);
    if (!options.empty()) {
        refuse(options);
    }
    if (session.record().begun && !session.record().lines.empty()) {
        refuse("a state loads only before any other command runs");
    }
    for (const auto& e : storeContents(session.device().store().root())) {
        if (!e.folder) {
            refuse("the store already holds files (" + shown(e.path) + "); use an empty store");
        }
    }
    FileStore& store = session.device().store();
    for (const auto& e : s.store) {
        bool placed = e.folder ? (store.isDir(e.path) || store.makeDir(e.path))
                               : store.writeAll(e.path, e.bytes);
        if (!placed) {
            refuse("cannot place " + shown(e.path) + " in the store");
        }
    }
    session.record() = SessionRecord{true, s.store, {}, {}, {}};
}

void replayState(Session& session, const SavedState& state, const std::string& file,
                 const std::function<void(bool)>& heldPacer,
                 const std::function<void(const std::string&)>& screenshot) {
    std::vector<Command> lines = stateCommands(state, file);
    std::function<void(bool)> before = session.pacer();
    // Put back however the replay ends.
    struct PutBack {
        Session& s;
        std::function<void(bool)> pacer;
        ~PutBack() { s.setPacer(std::move(pacer)); }
    } putBack{session, before};
    session.setPacer(nullptr);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i + 1 == lines.size() && state.pausedAt != 0 && heldPacer) {
            // Unpaced to the held screen, then the window's from there on.
            session.setPacer([&session, &heldPacer, at = state.pausedAt](bool programFrame) {
                if (session.screensThisCommand() >= at) {
                    heldPacer(programFrame);
                }
            });
        }
        runCommand(session, lines[i], screenshot);
    }
}

} // namespace sim
