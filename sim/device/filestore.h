// The handheld's file system, kept in one host folder.
//
// Handheld path "/documents/x" is "<root>/documents/x". Relative paths are
// resolved against the current folder. A path that would leave the root
// ("..", or a symbolic link anywhere on the way) fails the way a failed open
// fails on the handheld; nothing outside the root is ever touched.
#ifndef ZORPA_SIM_FILESTORE_H
#define ZORPA_SIM_FILESTORE_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sim {

class FileStore {
  public:
    // What changed in the store, for the device's event log.
    enum class Change { Created, Written, Removed, DirCreated, DirRemoved };
    using ChangeSink = std::function<void(Change, const std::string& handheldPath)>;

    // Uses `root` (created if missing). Throws std::runtime_error when the
    // folder cannot be created or is not a folder.
    explicit FileStore(const std::string& root);
    ~FileStore();
    FileStore(const FileStore&) = delete;
    FileStore& operator=(const FileStore&) = delete;

    const std::string& root() const { return root_; }
    void setChangeSink(ChangeSink sink) { sink_ = std::move(sink); }

    // The current folder, a handheld path such as "/documents".
    void setCurrentFolder(const std::string& folder) { cwd_ = folder; }
    const std::string& currentFolder() const { return cwd_; }

    // Normalised absolute handheld path ("/documents/a/b"), or nothing when
    // the path is empty or climbs above the root.
    std::optional<std::string> normalise(const std::string& path) const;
    // The host path of a handheld path, or nothing when it is refused
    // (outside the root, or through a symbolic link).
    std::optional<std::string> hostPath(const std::string& path) const;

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

    // Host-side helpers for tools and tests (same refusals as above).
    bool exists(const std::string& path) const;
    bool isDir(const std::string& path) const;
    std::optional<std::vector<uint8_t>> readAll(const std::string& path) const;
    bool writeAll(const std::string& path, const std::vector<uint8_t>& bytes);
    // Entries of a folder, sorted by byte order; nothing if it is not a folder.
    std::optional<std::vector<std::string>> list(const std::string& path) const;

  private:
    struct Open {
        FILE* file;
        std::string path;
        bool writing;
        bool wrote;
    };
    void notify(Change change, const std::string& path);

    std::string root_;
    std::string cwd_ = "/documents";
    std::map<uint32_t, Open> files_;
    uint32_t nextHandle_ = 1;
    ChangeSink sink_;
};

} // namespace sim

#endif
