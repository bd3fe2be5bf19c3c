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
// A write never tears a file: what the program writes, and what the host
// helpers write, goes to a part file beside it ("." PART_PREFIX ...), which
// replaces the file whole when it is closed with every byte written. A
// write that fails (a full disk, a read-only store, a file size limit) is
// returned to the program as a short count, told, and leaves the old bytes.
// A part file is hidden from listings; one left by a process that ended
// on a signal is removed first (endStoreWrites).
#ifndef ZORPA_SIM_DEVICE_FILESTORE_H
#define ZORPA_SIM_DEVICE_FILESTORE_H

#include "sim/shared/text.h"

#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace sim {

// Waits for the store write in progress anywhere in this process, removes
// the part file of every write not yet closed, and keeps any later write
// from starting: for a process about to end on a signal, so that each file
// keeps its old bytes or its new ones. Safe to call from any thread, once.
void endStoreWrites();

class FileStore {
  public:
    // What changed in the store, for the device's event log.
    enum class Change { Created, Written, Removed, DirCreated, DirRemoved };
    using ChangeSink = std::function<void(Change, const std::string& handheldPath)>;
    // Told when a file opened for writing is closed (by the program, or by
    // a reboot closing every file): its path and size, and its bytes when
    // there are at most CLOSED_BYTES_TOLD of them (a record; a program
    // file's copy is told by its size only), as the file stands once closed.
    using ClosedSink = std::function<void(const std::string& handheldPath, uint64_t size,
                                          const std::vector<uint8_t>& bytes)>;
    static constexpr size_t CLOSED_BYTES_TOLD = 4096;
    // Told of every refusal, with its one-line reason; and of every write
    // the host could not do (a full disk, a read-only store), with its own.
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
    void setFailureSink(RefusalSink sink) { failureSink_ = std::move(sink); }
    void setClosedSink(ClosedSink sink) { closedSink_ = std::move(sink); }
    // Takes an advisory lock on the store folder for as long as this store
    // lives, so that a second session on the same folder is refused. Throws
    // std::runtime_error when another holds it.
    void lockForSession();

    // The current folder, a handheld path such as "/documents".
    void setCurrentFolder(const std::string& folder) { cwd_ = folder; }
    const std::string& currentFolder() const { return cwd_; }

    // Normalised absolute handheld path ("/documents/a/b"), or nothing when
    // the path is empty or climbs above the root.
    std::optional<std::string> normalise(const std::string& path) const;

    // Services. Handles are small positive numbers; 0 means failure. A
    // file opened for writing replaces the old one when it is closed (or
    // when every file is closed at a reboot), unless a write to it failed.
    uint32_t open(const std::string& path, const std::string& mode);
    size_t read(uint32_t handle, void* buffer, size_t bytes);
    size_t write(uint32_t handle, const void* buffer, size_t bytes);
    // False when the handle is not open; `failed` (when given) is set when
    // the file could not be written whole and so was left as it was.
    bool close(uint32_t handle, bool* failed = nullptr);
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
    // Writes the file whole, making the folders on the way: the old bytes
    // stay when it cannot.
    bool writeAll(const std::string& path, const std::vector<uint8_t>& bytes,
                  std::string* why = nullptr);
    // Entries of a folder, sorted by byte order; nothing if it is not a folder.
    std::optional<std::vector<std::string>> list(const std::string& path) const;

    // One entry met by walk.
    struct Entry {
        std::string path; // handheld path
        bool folder;      // a folder (never a link to one)
        bool regular;     // a regular file
        uint64_t size;    // a regular file's length, from its metadata
        // A regular file's first bytes, as many as the walk was asked for
        // (empty when it cannot be read, or is refused: a hard link).
        std::vector<uint8_t> head;
    };
    using Visit = std::function<void(const Entry&)>;
    // Visits what lies under the folder `path`, depth first in byte order:
    // `enter` for each file and folder, a folder before its content, then
    // `leave` (when given) for each folder after its content. Each folder is
    // opened from its parent's descriptor, never through a link, so a walk
    // costs one look-up an entry however deep the tree; folders deeper than
    // `depth` below `path` are visited but not entered; each regular file's
    // first `headBytes` bytes come with it. False when something was left
    // out that way or a folder could not be listed.
    bool walk(const std::string& path, int depth, const Visit& enter, const Visit& leave = nullptr,
              size_t headBytes = 0) const;
    // The one entry at `path` as walk would meet it (its first `headBytes`
    // bytes with it); nothing when the path is outside the store, missing or
    // the root.
    std::optional<Entry> entryAt(const std::string& path, size_t headBytes = 0) const;

    // The first refusal of the run and how many there were, for the report.
    const std::string& firstRefusal() const { return firstRefusal_; }
    int refusals() const { return refusals_; }
    // How many writes the host could not do.
    int failures() const { return failures_; }

    // Names that begin so are the store's part files, never listed.
    static const char PART_PREFIX[];

  private:
    // Flags for every open of a store entry: never follow a link, never wait
    // on a FIFO or a device, never hand a descriptor to a child.
    static constexpr int ENTRY_FLAGS = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    static void setWhy(std::string* why, const std::string& text);
    // Held over every write, close and removal of every store in the
    // process, and taken for good by endStoreWrites: a signal then waits for
    // the one in progress. Recursive, because a change told from inside a
    // write may end the process on the same thread (a trace whose reader has
    // gone).
    static std::recursive_mutex& writeGuard();
    friend void endStoreWrites();
    // Why an entry that is not one of the store's regular files is refused.
    static std::string notRegular(const std::string& norm, mode_t mode);
    static std::string sharedFile(const std::string& norm, nlink_t links);
    struct Open {
        FILE* file = nullptr; // reading
        std::string path;
        bool writing = false;
        int fd = -1;         // writing: the part file
        int dirFd = -1;      // writing: the folder that holds the file
        std::string leaf;    // writing: the file's name there
        std::string part;    // writing: the part file's name there
        bool failed = false; // writing: a write failed, the file stays as it was
        int error = 0;       // writing: the failed write's errno
        uint64_t partId = 0; // writing: its entry among the parts endStoreWrites removes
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
    int openFile(const std::string& norm, std::string* why) const;
    bool openPart(const std::string& norm, bool makeFolders, Open& out, bool* created,
                  std::string* why, bool told);
    bool finishPart(Open& f, std::string* why);
    bool finish(Open& f);
    void fail(const std::string& reason);
    int openFolder(const std::string& norm) const;
    bool entryIn(int fd, const std::string& name, const std::string& path, size_t headBytes,
                 Entry& e) const;
    bool walkFolder(int fd, const std::string& path, int depth, const Visit& enter,
                    const Visit& leave, size_t headBytes) const;
    void notify(Change change, const std::string& path);
    void refuse(const std::string& reason) const;

    std::string root_;
    int rootFd_ = -1;
    std::string cwd_ = "/documents";
    std::map<uint32_t, Open> files_;
    uint32_t nextHandle_ = 1;
    ChangeSink sink_;
    RefusalSink refusalSink_;
    RefusalSink failureSink_;
    ClosedSink closedSink_;
    int failures_ = 0;
    bool locked_ = false; // lockForSession took the folder's lock
    // Refusals are noted from const look-ups too.
    mutable std::string firstRefusal_;
    mutable int refusals_ = 0;
};

} // namespace sim

#endif
