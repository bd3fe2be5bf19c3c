// The store's root and paths, and the services' opens and reads: the
// walk from the root to an entry, the refusals, and the handles.
#include "sim/device/filestore.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {

namespace {

// Creates `dir` and its parents on the host.
bool makeHostDirs(const std::string& dir) {
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = dir.find('/', pos + 1);
        partial = dir.substr(0, pos);
        if (partial.empty()) {
            continue;
        }
        if (mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) {
            return false;
        }
    }
    struct stat st;
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// What kind of entry a mode is, in words.
const char* kindOf(mode_t mode) {
    if (S_ISLNK(mode)) {
        return "a symbolic link";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "a device";
    }
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    return "a regular file";
}

// The components of a normalised path ("/a/b" gives "a", "b").
std::vector<std::string> componentsOf(const std::string& norm) {
    std::vector<std::string> parts;
    size_t start = 1;
    while (start < norm.size()) {
        size_t end = norm.find('/', start);
        if (end == std::string::npos) {
            end = norm.size();
        }
        parts.push_back(norm.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

} // namespace

std::string FileStore::notRegular(const std::string& norm, mode_t mode) {
    return shown(norm) + " is " + kindOf(mode) + ", not a regular file";
}
std::string FileStore::sharedFile(const std::string& norm, nlink_t links) {
    return shown(norm) + " has " + std::to_string(links) +
           " links: a hard link may share its bytes with a file outside the store";
}

const char FileStore::PART_PREFIX[] = ".zorpa-part-";

void FileStore::setWhy(std::string* why, const std::string& text) {
    if (why != nullptr) {
        *why = text;
    }
}

FileStore::FileStore(const std::string& root) {
    if (root.empty()) {
        throw std::runtime_error("the store folder is empty");
    }
    std::string r = root;
    while (r.size() > 1 && r.back() == '/') {
        r.pop_back();
    }
    if (!makeHostDirs(r)) {
        throw std::runtime_error("cannot create the store folder " + shown(root) + ": " +
                                 std::strerror(errno));
    }
    char* real = realpath(r.c_str(), nullptr);
    if (real == nullptr) {
        throw std::runtime_error("cannot resolve the store folder " + shown(root) + ": " +
                                 std::strerror(errno));
    }
    root_ = real;
    free(real);
    // The resolved path has no links left; open it once, and walk every
    // path from this descriptor.
    rootFd_ = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (rootFd_ < 0) {
        throw std::runtime_error("cannot open the store folder " + shown(root) + ": " +
                                 std::strerror(errno));
    }
}

FileStore::~FileStore() {
    // Nobody is told of the files the store's end closes, nor of a write
    // that fails then: those who would be told may be gone.
    sink_ = nullptr;
    closedSink_ = nullptr;
    failureSink_ = nullptr;
    closeAll();
    ::close(rootFd_); // and with it the session's lock
}

std::optional<std::string> FileStore::normalise(const std::string& path) const {
    if (path.empty()) {
        return std::nullopt;
    }
    std::string full = path[0] == '/' ? path : cwd_ + "/" + path;
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= full.size()) {
        size_t end = full.find('/', start);
        if (end == std::string::npos) {
            end = full.size();
        }
        std::string part = full.substr(start, end - start);
        if (part == "..") {
            if (parts.empty()) {
                return std::nullopt;
            }
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out;
    for (const auto& p : parts) {
        out += "/" + p;
    }
    return out.empty() ? std::string("/") : out;
}

void FileStore::refuse(const std::string& reason) const {
    if (refusals_++ == 0) {
        firstRefusal_ = reason;
    }
    if (refusalSink_) {
        refusalSink_(reason);
    }
}

// Walks from the root to the folder that holds the last component of `norm`,
// one component at a time and never through a link; with `create`, missing
// folders on the way are made. The root itself has an empty leaf.
FileStore::Parent FileStore::openParent(const std::string& norm, bool create) const {
    Parent p;
    std::vector<std::string> parts = componentsOf(norm);
    int fd = fcntl(rootFd_, F_DUPFD_CLOEXEC, 0);
    std::string at;
    for (size_t i = 0; i + 1 < parts.size() && fd >= 0; ++i) {
        const char* name = parts[i].c_str();
        at += "/" + parts[i];
        int next = openat(fd, name, O_RDONLY | O_DIRECTORY | ENTRY_FLAGS);
        if (next < 0 && errno == ENOENT && create) {
            if (mkdirat(fd, name, 0777) == 0 || errno == EEXIST) {
                next = openat(fd, name, O_RDONLY | O_DIRECTORY | ENTRY_FLAGS);
            }
        }
        if (next < 0) {
            int err = errno;
            struct stat st;
            if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode)) {
                p.refused = S_ISLNK(st.st_mode);
                p.error = shown(at) + " is " + kindOf(st.st_mode) + ", not a folder";
            } else {
                p.error = shown(at) + ": " + std::strerror(err);
            }
        }
        ::close(fd);
        fd = next;
    }
    if (fd < 0 && p.error.empty()) {
        p.error = "the store folder: " + std::string(std::strerror(errno));
    }
    p.fd = fd;
    p.leaf = parts.empty() ? std::string() : parts.back();
    return p;
}

// Opens the regular file at `norm` for reading. Returns the descriptor, or
// -1 with the reason in `why`.
int FileStore::openFile(const std::string& norm, std::string* why) const {
    // A file being written reads as the handheld's would, to the program
    // and to every look-up: what has been written so far.
    for (const auto& [h, w] : files_) {
        int part = w.writing && w.path == norm
                       ? openat(w.dirFd, w.part.c_str(), O_RDONLY | ENTRY_FLAGS)
                       : -1;
        if (part >= 0) {
            return part;
        }
    }
    Parent p = openParent(norm, false);
    if (p.fd < 0) {
        if (p.refused) {
            refuse(p.error);
        }
        setWhy(why, p.error);
        return -1;
    }
    int fd = -1;
    if (p.leaf.empty()) {
        errno = EISDIR;
    } else {
        fd = openat(p.fd, p.leaf.c_str(), O_RDONLY | ENTRY_FLAGS);
    }
    int err = errno;
    struct stat st;
    std::string problem;
    bool refused = false;
    if (fd < 0) {
        if (!p.leaf.empty() && fstatat(p.fd, p.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            !S_ISREG(st.st_mode)) {
            refused = true;
            problem = notRegular(norm, st.st_mode);
        } else {
            problem = shown(norm) + ": " + std::strerror(err);
        }
    } else if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        refused = true;
        problem = notRegular(norm, st.st_mode);
    } else if (st.st_nlink > 1) {
        refused = true;
        problem = sharedFile(norm, st.st_nlink);
    }
    ::close(p.fd);
    if (!problem.empty()) {
        if (fd >= 0) {
            ::close(fd);
        }
        if (refused) {
            refuse(problem);
        }
        setWhy(why, problem);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

void FileStore::notify(Change change, const std::string& path) {
    if (sink_) {
        sink_(change, path);
    }
}

uint32_t FileStore::open(const std::string& path, const std::string& mode) {
    bool writing;
    if (mode == "r" || mode == "rb") {
        writing = false;
    } else if (mode == "w" || mode == "wb") {
        writing = true;
    } else {
        throw std::invalid_argument("file mode " + shown(mode) + " is not modelled");
    }
    auto norm = normalise(path);
    if (!norm) {
        return 0;
    }
    std::lock_guard<std::recursive_mutex> guard(writeGuard());
    Open f;
    f.path = *norm;
    f.writing = writing;
    bool created = false;
    if (writing) {
        if (!openPart(*norm, false, f, &created, nullptr, true)) {
            return 0;
        }
    } else {
        int fd = openFile(*norm, nullptr);
        if (fd < 0) {
            return 0;
        }
        f.file = fdopen(fd, "rb");
        if (f.file == nullptr) {
            ::close(fd);
            return 0;
        }
    }
    uint32_t handle = nextHandle_++;
    files_[handle] = f;
    if (writing) {
        notify(created ? Change::Created : Change::Written, *norm);
    }
    return handle;
}

void FileStore::fail(const std::string& reason) {
    ++failures_;
    if (failureSink_) {
        failureSink_(reason);
    }
}

size_t FileStore::read(uint32_t handle, void* buffer, size_t bytes) {
    auto it = files_.find(handle);
    if (it == files_.end() || it->second.writing) {
        return 0;
    }
    return std::fread(buffer, 1, bytes, it->second.file);
}

} // namespace sim
