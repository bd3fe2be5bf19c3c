#include "sim/window/window_files.h"

#include "sim/cli/narrate.h"
#include "sim/engines/session.h"

#include <filesystem>

namespace sim {

namespace {

// The program's own files, by their handheld paths.
const char STATE_FILE[] = "/documents/ndless/zorpa.cfg.tns";
const char SEARCH_COPY[] = "/documents/ndless/startup/z/z.tns";
const char NDLESS_DIR[] = "/documents/ndless";

bool startsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

// A state file is read for its record when it is about that size; a
// program file only for its signature.
const size_t STATE_HEAD_BYTES = 64;
const size_t SIGNATURE_BYTES = 4;

// What the file at `path` is, in words: the state file as its record, the
// program files by where they lie. At most a few bytes of it are read.
std::string describe(const FileStore& store, const std::string& path, Model model) {
    auto bytes = store.readHead(path, path == STATE_FILE ? STATE_HEAD_BYTES : SIGNATURE_BYTES);
    if (!bytes) {
        return "unreadable";
    }
    if (path == STATE_FILE) {
        auto r = decodeStateFile(*bytes);
        return r ? "state file: " + recordText(model, *r) : "state file, not a 20-byte record";
    }
    bool program = isProgramFile(*bytes);
    if (path == SEARCH_COPY) {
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
    store.walk("/", STORE_WALK_DEPTH, [&](const FileStore::Entry& e) {
        if (!e.folder) {
            out.push_back(StoreFile{e.path, e.size, describe(store, e.path, model)});
        }
    });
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
