// The store's look-ups: what is at a path, a file's bytes, a folder's
// names, and the bounded walk of a tree.
#include "sim/device/filestore.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace sim {

// Looks `path` up without following a link at its end: false when it is
// outside the store or not there; for the root, `root` is set and `st` left
// as it is.
bool FileStore::lookUp(const std::string& path, struct stat& st, bool& root) const {
    auto norm = normalise(path);
    if (!norm) {
        return false;
    }
    Parent p = openParent(*norm, false);
    if (p.fd < 0) {
        return false;
    }
    root = p.leaf.empty();
    bool found = root || fstatat(p.fd, p.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    ::close(p.fd);
    return found;
}

bool FileStore::exists(const std::string& path) const {
    struct stat st;
    bool root = false;
    return lookUp(path, st, root) && (root || !S_ISLNK(st.st_mode));
}

bool FileStore::isDir(const std::string& path) const {
    struct stat st;
    bool root = false;
    return lookUp(path, st, root) && (root || S_ISDIR(st.st_mode));
}

std::optional<std::vector<uint8_t>> FileStore::readAll(const std::string& path, std::string* why,
                                                       size_t limit) const {
    auto norm = normalise(path);
    if (!norm) {
        setWhy(why, shown(path) + " lies outside the store");
        return std::nullopt;
    }
    int fd = openFile(*norm, why);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat st;
    if (fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) > limit) {
        ::close(fd);
        setWhy(why, shown(*norm) + " has " + std::to_string(st.st_size) +
                        " bytes, more than the limit of " + std::to_string(limit));
        return std::nullopt;
    }
    std::vector<uint8_t> bytes;
    uint8_t chunk[4096];
    ssize_t n;
    while ((n = ::read(fd, chunk, sizeof chunk)) > 0) {
        // A file that grows while it is read is bounded all the same.
        if (bytes.size() + static_cast<size_t>(n) > limit) {
            ::close(fd);
            setWhy(why, shown(*norm) + " has more than the limit of " + std::to_string(limit) +
                            " bytes");
            return std::nullopt;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    int err = errno;
    ::close(fd);
    if (n < 0) {
        setWhy(why, shown(*norm) + ": " + std::strerror(err));
        return std::nullopt;
    }
    return bytes;
}

namespace {

// The names in the folder open at `fd` (the descriptor stays the caller's),
// but the store's part files, sorted by byte order; nothing when it cannot
// be read.
std::optional<std::vector<std::string>> namesIn(int fd) {
    int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    DIR* d = own < 0 ? nullptr : fdopendir(own);
    if (d == nullptr) {
        if (own >= 0) {
            ::close(own);
        }
        return std::nullopt;
    }
    // The duplicate shares the reading position: start from the top.
    rewinddir(d);
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != ".." && name.rfind(FileStore::PART_PREFIX, 0) != 0) {
            names.push_back(name);
        }
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// The folder at `norm` opened, or -1.
int FileStore::openFolder(const std::string& norm) const {
    Parent p = openParent(norm, false);
    if (p.fd < 0) {
        return -1;
    }
    // Opened afresh even for the root: a duplicate of the root's descriptor
    // would share its reading position with every other listing.
    const char* leaf = p.leaf.empty() ? "." : p.leaf.c_str();
    int fd = openat(p.fd, leaf, O_RDONLY | O_DIRECTORY | ENTRY_FLAGS);
    ::close(p.fd);
    return fd;
}

std::optional<std::vector<std::string>> FileStore::list(const std::string& path) const {
    auto norm = normalise(path);
    if (!norm) {
        return std::nullopt;
    }
    int fd = openFolder(*norm);
    if (fd < 0) {
        return std::nullopt;
    }
    auto names = namesIn(fd);
    ::close(fd);
    return names;
}

namespace {

// Up to `bytes` bytes from the start of the file open at `fd`, which is
// closed.
std::vector<uint8_t> headOf(int fd, size_t bytes) {
    std::vector<uint8_t> head(bytes);
    size_t got = 0;
    while (got < bytes) {
        ssize_t n = ::read(fd, head.data() + got, bytes - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    head.resize(got);
    return head;
}

} // namespace

bool FileStore::walk(const std::string& path, int depth, const Visit& enter, const Visit& leave,
                     size_t headBytes) const {
    auto norm = normalise(path);
    int fd = norm ? openFolder(*norm) : -1;
    if (fd < 0) {
        return false;
    }
    bool whole = walkFolder(fd, *norm == "/" ? "" : *norm, depth, enter, leave, headBytes);
    ::close(fd);
    return whole;
}

// The entry `name` of the folder open at `fd`, whose handheld path is
// `path`, into `e`; false when it is not there.
bool FileStore::entryIn(int fd, const std::string& name, const std::string& path, size_t headBytes,
                        Entry& e) const {
    struct stat st;
    if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return false;
    }
    e = Entry{path,
              S_ISDIR(st.st_mode),
              S_ISREG(st.st_mode),
              S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0,
              {}};
    // Only a file of ours is read, as any read of the store checks.
    int file = e.regular && st.st_nlink == 1 && headBytes > 0
                   ? openat(fd, name.c_str(), O_RDONLY | ENTRY_FLAGS)
                   : -1;
    struct stat opened;
    if (file >= 0 && fstat(file, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_nlink == 1) {
        e.head = headOf(file, headBytes);
    } else if (file >= 0) {
        ::close(file);
    }
    return true;
}

std::optional<FileStore::Entry> FileStore::entryAt(const std::string& path,
                                                   size_t headBytes) const {
    auto norm = normalise(path);
    if (!norm) {
        return std::nullopt;
    }
    Parent p = openParent(*norm, false);
    if (p.fd < 0) {
        return std::nullopt;
    }
    Entry e;
    bool found = !p.leaf.empty() && entryIn(p.fd, p.leaf, *norm, headBytes, e);
    ::close(p.fd);
    return found ? std::optional<Entry>(e) : std::nullopt;
}

// Walks the folder open at `fd`, whose handheld path is `path` ("" for the
// root), `depth` levels down at most.
bool FileStore::walkFolder(int fd, const std::string& path, int depth, const Visit& enter,
                           const Visit& leave, size_t headBytes) const {
    auto names = namesIn(fd);
    if (!names) {
        return false;
    }
    bool whole = true;
    for (const auto& name : *names) {
        Entry e;
        if (!entryIn(fd, name, path + "/" + name, headBytes, e)) {
            continue; // gone meanwhile
        }
        enter(e);
        if (!e.folder) {
            continue;
        }
        int sub = depth > 0 ? openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | ENTRY_FLAGS) : -1;
        if (sub >= 0) {
            whole = walkFolder(sub, e.path, depth - 1, enter, leave, headBytes) && whole;
            ::close(sub);
        } else {
            whole = false;
        }
        if (leave) {
            leave(e);
        }
    }
    return whole;
}

} // namespace sim
