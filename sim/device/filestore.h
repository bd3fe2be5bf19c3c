// The handheld's file system, kept in one host folder.
//
// Handheld path "/documents/x" is "<root>/documents/x". Relative paths are
// resolved against the current folder. The root folder is resolved and
// opened once; every path is then walked from that folder's descriptor one
// component at a time without following symbolic links, so no component can
// be swapped for a link under a running program.
//
// The store touches only its own regular files: a path that would leave the
// root (".."), a symbolic link anywhere on the way, anything that is neither
// a regular file nor a folder (FIFO, device, socket), a folder where a file
// is opened, and a regular file with more than one link (a hard link may share its bytes with a
// file outside the store) are refused. To the program a refusal is a failed open, as on the
// handheld; the store also keeps a one-line reason naming the path, for the simulator to report.
// Writing truncates a file only once it has been opened and checked to be one of ours.
#ifndef ZORPA_SIM_DEVICE_FILESTORE_H
#define ZORPA_SIM_DEVICE_FILESTORE_H

#include "sim/shared/text.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace sim {

class FileStore {
  public:
    // What changed in the store, for the device's event log.
    enum class Change { Created, Written, Removed, DirCreated, DirRemoved };
    using ChangeSink = std::function<void(Change, const std::string& handheldPath)>;
    // Told when a file opened for writing is closed (by the program, or by
    // a reboot closing every file): its path and size, and its bytes when
    // there are at most CLOSED_BYTES_TOLD of them (a record; a program
    // file's copy is told by its size only).
    using ClosedSink = std::function<void(const std::string& handheldPath, uint64_t size,
                                          const std::vector<uint8_t>& bytes)>;
    static constexpr size_t CLOSED_BYTES_TOLD = 4096;
    // Told of every refusal, with its one-line reason.
    using RefusalSink = std::function<void(const std::string& reason)>;

    // Uses `root` (created if missing). Throws std::runtime_error when the
    // folder cannot be created, opened, or is not a folder.
    explicit FileStore(const std::string& root);
    ~FileStore();
    FileStore(const FileStore&) = delete;
    FileStore& operator=(const FileStore&) = delete;

    // The root folder as resolved once at construction.
    const std::string& root() const { return root_; }
    void setChangeSink(ChangeSink sink) { sink_ = std::move(sink); }
    void setRefusalSink(RefusalSink sink) { refusalSink_ = std::move(sink); }
    void setClosedSink(ClosedSink sink) { closedSink_ = std::move(sink); }

    // The current folder, a handheld path such as "/documents".
    void setCurrentFolder(const std::string& folder) { cwd_ = folder; }
    const std::string& currentFolder() const { return cwd_; }

    // Normalised absolute handheld path ("/documents/a/b"), or nothing when
    // the path is empty or climbs above the root.
    std::optional<std::string> normalise(const std::string& path) const;

    // Services. Handles are small positive numbers; 0 means failure.
    uint32_t open(const std::string& path, const std::string& mode);
    size_t read(uint32_t handle, void* buffer, size_t bytes);
    size_t write(uint32_t handle, const void* buffer, size_t bytes);
    bool close(uint32_t handle);
    bool isOpen(uint32_t handle) const { return files_.count(handle) != 0; }
    bool makeDir(const std::string& path);
    bool removeDir(const std::string& path);
    bool remove(const std::string& path);
    // Closes every open file (the handheld rebooted).
    void closeAll();

    // Host-side helpers for tools and tests (same refusals as above). On
    // failure, `why` (when given) gets a one-line reason naming the path.
    bool exists(const std::string& path) const;
    bool isDir(const std::string& path) const;
    // The file's bytes; nothing when it is refused, missing, or larger than
    // `limit` bytes (checked before anything is read).
    std::optional<std::vector<uint8_t>> readAll(const std::string& path, std::string* why = nullptr,
                                                size_t limit = SIZE_MAX) const;
    // Writes the file whole, making the folders on the way.
    bool writeAll(const std::string& path, const std::vector<uint8_t>& bytes,
                  std::string* why = nullptr);
    // Entries of a folder, sorted by byte order; nothing if it is not a folder.
    std::optional<std::vector<std::string>> list(const std::string& path) const;

    // The first refusal of the run and how many there were, for the report.
    const std::string& firstRefusal() const { return firstRefusal_; }
    int refusals() const { return refusals_; }

  private:
    struct Open {
        FILE* file;
        std::string path;
        bool writing;
    };
    // The folder holding a path's last component, and that component.
    struct Parent {
        int fd = -1; // -1: refused or missing
        std::string leaf;
        std::string error; // why, when fd is -1
        bool refused = false;
    };
    Parent openParent(const std::string& norm, bool create) const;
    Parent parentToRemoveFrom(const std::string& path, std::string& norm) const;
    bool lookUp(const std::string& path, struct stat& st, bool& root) const;
    int openFile(const std::string& norm, bool writing, bool makeFolders, bool* created,
                 std::string* why) const;
    void notify(Change change, const std::string& path);
    // Closes an open file; one opened for writing is told to closedSink_.
    void closeOpen(Open& open);
    void refuse(const std::string& reason) const;

    std::string root_;
    int rootFd_ = -1;
    std::string cwd_ = "/documents";
    std::map<uint32_t, Open> files_;
    uint32_t nextHandle_ = 1;
    ChangeSink sink_;
    RefusalSink refusalSink_;
    ClosedSink closedSink_;
    // Refusals are noted from const look-ups too.
    mutable std::string firstRefusal_;
    mutable int refusals_ = 0;
};

} // namespace sim

#endif
