// The handheld's files as the window's side panel lists them, and what the
// user does to them there: delete one, empty the store ("fresh handheld"),
// drop a program file from the host onto the handheld.
#ifndef ZORPA_SIM_WINDOW_FILES_H
#define ZORPA_SIM_WINDOW_FILES_H

#include "sim/device/device.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace sim {

// One file of the store, for the panel.
struct StoreFile {
    std::string path; // handheld path, "/documents/ndless/zorpa.cfg.tns"
    uint64_t size = 0;
    std::string what; // "state file: phase idle, word ...", "startup program", ...
};

// How many folders deep the panel lists the store and Fresh empties it: far
// below what the launcher walks (8), well above what a stack or a user
// would miss.
const int STORE_WALK_DEPTH = 64;

// Every file of the store within STORE_WALK_DEPTH folders, in name order,
// each said for what it is (from its first few bytes): the state file
// decoded as its record, startup programs, the search's copy; its size is
// its length, not a count of bytes read.
std::vector<StoreFile> listStoreFiles(const FileStore& store, Model model);

// Brings `files`, as listStoreFiles gave them, up to date after changes at
// the handheld paths `changed` (files written, created or removed, folders
// removed): only those paths are looked up again, each in its place in the
// walk's order. Many changes at once (Fresh) list the store again instead.
void updateStoreFiles(std::vector<StoreFile>& files, const FileStore& store, Model model,
                      const std::set<std::string>& changed);

// Removes every file and folder of the store within STORE_WALK_DEPTH
// folders. True when it is empty after (a deeper tree stays).
bool emptyStore(FileStore& store);

// Where a host file dropped on the window goes: /documents/ndless/NAME, or
// the startup folder when dropped there. Empty, with the reason in `why`,
// for a file that is not a program file (.tns beginning "PRG\0") or cannot
// be read as a copy reads it (not a regular file, too large); it never
// waits on a FIFO or a device, since the window's event loop asks.
std::string dropTargetFor(const std::string& hostFile, bool intoStartup, std::string* why);

} // namespace sim

#endif
