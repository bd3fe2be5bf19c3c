#include "sim/window/window_files.h"

#include "common/state_file.h"
#include "sim/session/narrate.h"
#include "sim/session/session.h"

#include <algorithm>
#include <filesystem>
#include <optional>

namespace sim {

namespace {

// The launcher's folder, where a dropped program goes unless it goes into
// the startup folder.
const char NDLESS_DIR[] = "/documents/ndless";

bool startsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

// A state file is read for its record when it is about that size; any
// other file only for its signature.
const size_t HEAD_BYTES = 64;

// What the file at `path` is, in words, from its first bytes (nothing when
// it cannot be read): the state file as its record, the program files by
// where they lie.
std::string describe(const std::string& path, const std::optional<std::vector<uint8_t>>& bytes,
                     Model model) {
    if (!bytes) {
        return "unreadable";
    }
    if (path == STATE_FILE) {
        auto r = decodeStateFile(*bytes);
        return r ? "state file: " + recordText(model, *r)
                 : "state file, not a " + std::to_string(STATE_FILE_BYTES) + "-byte record";
    }
    bool program = isProgramFile(*bytes);
    if (path == STARTUP_COPY) {
        return program ? "the search's copy of the program" : "search copy, not a program";
    }
    if (startsWith(path, std::string(STARTUP_DIR) + "/")) {
        return program ? "startup program" : "in the startup folder, not a program";
    }
    if (path == PROGRAM_PATH) {
        return program ? "the program (F2 starts it)" : "not a program";
    }
    return program ? "program" : "file";
}

// The panel's line of a file the walk met.
StoreFile storeFileOf(const FileStore::Entry& e, Model model) {
    // An empty file reads as empty; a head is missing only for what cannot
    // be read.
    bool read = e.regular && (e.size == 0 || !e.head.empty());
    auto head = read ? std::optional<std::vector<uint8_t>>(e.head) : std::nullopt;
    return StoreFile{e.path, e.size, describe(e.path, head, model)};
}

// True when `a` comes before `b` in the walk's order: depth first, each
// folder's names in byte order, so a folder's files come where its name
// sorts ("/d/a/x" before "/d/a.tns"): '/' ranks below every other byte.
bool walkOrder(const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) {
            auto rank = [](char c) { return c == '/' ? -1 : static_cast<unsigned char>(c); };
            return rank(a[i]) < rank(b[i]);
        }
    }
    return a.size() < b.size();
}

// Changes at more paths than this list the whole store again, which costs
// about as much.
const size_t UPDATED_PATHS_MOST = 256;

} // namespace

std::vector<StoreFile> listStoreFiles(const FileStore& store, Model model) {
    std::vector<StoreFile> out;
    store.walk(
        "/", STORE_WALK_DEPTH,
        [&](const FileStore::Entry& e) {
            if (!e.folder) {
                out.push_back(storeFileOf(e, model));
            }
        },
        nullptr, HEAD_BYTES);
    return out;
}

void updateStoreFiles(std::vector<StoreFile>& files, const FileStore& store, Model model,
                      const std::set<std::string>& changed) {
    if (changed.size() > UPDATED_PATHS_MOST) {
        files = listStoreFiles(store, model);
        return;
    }
    auto before = [](const StoreFile& f, const std::string& p) { return walkOrder(f.path, p); };
    for (const auto& path : changed) {
        // What the path was: a file, or a folder with files below it.
        auto at = std::lower_bound(files.begin(), files.end(), path, before);
        auto end = at;
        while (end != files.end() && (end->path == path || end->path.rfind(path + "/", 0) == 0)) {
            ++end;
        }
        at = files.erase(at, end);
        // What it is now, within the walk's depth (a file is listed in at
        // most STORE_WALK_DEPTH + 1 path components).
        auto parts = static_cast<int>(std::count(path.begin(), path.end(), '/'));
        auto entry = parts <= STORE_WALK_DEPTH + 1 ? store.entryAt(path, HEAD_BYTES) : std::nullopt;
        if (entry && !entry->folder) {
            files.insert(at, storeFileOf(*entry, model));
        }
    }
}

bool emptyStore(FileStore& store) {
    store.closeAll();
    // Files as they are met, folders once their content is gone, each
    // through the store so that the log tells it.
    store.walk(
        "/", STORE_WALK_DEPTH,
        [&](const FileStore::Entry& e) {
            if (!e.folder) {
                store.remove(e.path);
            }
        },
        [&](const FileStore::Entry& e) { store.removeDir(e.path); });
    auto left = store.list("/");
    return left && left->empty();
}

std::string dropTargetFor(const std::string& hostFile, bool intoStartup, std::string* why) {
    std::filesystem::path p(hostFile);
    std::string name = p.filename().string();
    std::vector<uint8_t> bytes;
    try {
        // Read as a copy reads it: never waiting on a FIFO or a device.
        bytes = readHostFile(hostFile, "drop");
    } catch (const SetupError& e) {
        if (why != nullptr) {
            *why = e.what();
        }
        return "";
    }
    if (!isProgramFile(bytes)) {
        if (why != nullptr) {
            *why = name + " is not a program file (.tns beginning PRG)";
        }
        return "";
    }
    if (p.extension() != ".tns") {
        name += ".tns"; // the handheld lists only .tns documents
    }
    return std::string(intoStartup ? STARTUP_DIR : NDLESS_DIR) + "/" + name;
}

} // namespace sim
