#include "sim/window/window_files.h"

#include "common/state_file.h"
#include "sim/session/narrate.h"
#include "sim/session/session.h"

#include <filesystem>

namespace sim {

namespace {

// The launcher's folder, where a dropped program goes unless it goes into
// the startup folder.
const char NDLESS_DIR[] = "/documents/ndless";

bool startsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

// What the file at `path` is, in words: the state file as its record, the
// program files by where they lie.
std::string describe(const FileStore& store, const std::string& path, Model model) {
    auto bytes = store.readAll(path);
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

// Every file under `folder`, depth first, in name order, into `out`.
void walk(const FileStore& store, const std::string& folder, Model model,
          std::vector<StoreFile>& out) {
    auto names = store.list(folder);
    if (!names) {
        return;
    }
    for (const auto& name : *names) {
        std::string path = folder == "/" ? "/" + name : folder + "/" + name;
        if (store.isDir(path)) {
            walk(store, path, model, out);
            continue;
        }
        StoreFile f;
        f.path = path;
        auto bytes = store.readAll(path);
        f.size = bytes ? bytes->size() : 0;
        f.what = describe(store, path, model);
        out.push_back(std::move(f));
    }
}

// Removes what lies in `folder`, deepest first, through the store so that
// each removal is an event the log tells.
void removeUnder(FileStore& store, const std::string& folder) {
    auto names = store.list(folder);
    if (!names) {
        return;
    }
    for (const auto& name : *names) {
        std::string path = folder == "/" ? "/" + name : folder + "/" + name;
        if (store.isDir(path)) {
            removeUnder(store, path);
            store.removeDir(path);
        } else {
            store.remove(path);
        }
    }
}

} // namespace

std::vector<StoreFile> listStoreFiles(const FileStore& store, Model model) {
    std::vector<StoreFile> out;
    walk(store, "/", model, out);
    return out;
}

bool emptyStore(FileStore& store) {
    store.closeAll();
    removeUnder(store, "/");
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
