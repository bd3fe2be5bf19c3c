#include "sim/window/window_files.h"

#include "common/state_file.h"
#include "sim/session/narrate.h"
#include "sim/session/session.h"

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

} // namespace

std::vector<StoreFile> listStoreFiles(const FileStore& store, Model model) {
    std::vector<StoreFile> out;
    store.walk(
        "/", STORE_WALK_DEPTH,
        [&](const FileStore::Entry& e) {
            if (e.folder) {
                return;
            }
            // An empty file reads as empty; a head is missing only for what
            // cannot be read.
            bool read = e.regular && (e.size == 0 || !e.head.empty());
            auto head = read ? std::optional<std::vector<uint8_t>>(e.head) : std::nullopt;
            out.push_back(StoreFile{e.path, e.size, describe(e.path, head, model)});
        },
        nullptr, HEAD_BYTES);
    return out;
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
