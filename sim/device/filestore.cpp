#include "sim/device/filestore.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {

namespace {

// Flags for every open of a store entry: never follow a link, never wait on
// a FIFO or a device, never hand a descriptor to a child.
const int ENTRY_FLAGS = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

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

void setWhy(std::string* why, const std::string& text) {
    if (why != nullptr) {
        *why = text;
    }
}

// Why an entry that is not one of the store's regular files is refused.
std::string notRegular(const std::string& norm, mode_t mode) {
    return shown(norm) + " is " + kindOf(mode) + ", not a regular file";
}
std::string sharedFile(const std::string& norm, nlink_t links) {
    return shown(norm) + " has " + std::to_string(links) +
           " links: a hard link may share its bytes with a file outside the store";
}

} // namespace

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
    // Nobody is told of the files the store's end closes.
    sink_ = nullptr;
    closedSink_ = nullptr;
    closeAll();
    ::close(rootFd_);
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

// Opens the regular file at `norm` for reading or writing (created when
// missing, emptied only once it is known to be ours; with `makeFolders`, the
// folders on the way are made). Returns the
// descriptor, or -1 with the reason in `why`.
int FileStore::openFile(const std::string& norm, bool writing, bool makeFolders, bool* created,
                        std::string* why) const {
    Parent p = openParent(norm, writing && makeFolders);
    if (p.fd < 0) {
        if (p.refused) {
            refuse(p.error);
        }
        setWhy(why, p.error);
        return -1;
    }
    bool made = false;
    int fd = -1;
    if (p.leaf.empty()) {
        errno = EISDIR;
    } else if (writing) {
        fd = openat(p.fd, p.leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | ENTRY_FLAGS, 0666);
        made = fd >= 0;
        if (fd < 0 && errno == EEXIST) {
            fd = openat(p.fd, p.leaf.c_str(), O_WRONLY | ENTRY_FLAGS);
        }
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
    } else if (writing && !made && ftruncate(fd, 0) != 0) {
        problem = shown(norm) + ": " + std::strerror(errno);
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
    if (created != nullptr) {
        *created = made;
    }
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
    bool created = false;
    int fd = openFile(*norm, writing, false, &created, nullptr);
    if (fd < 0) {
        return 0;
    }
    FILE* f = fdopen(fd, writing ? "wb" : "rb");
    if (f == nullptr) {
        ::close(fd);
        return 0;
    }
    uint32_t handle = nextHandle_++;
    files_[handle] = Open{f, *norm, writing};
    if (writing) {
        notify(created ? Change::Created : Change::Written, *norm);
    }
    return handle;
}

size_t FileStore::read(uint32_t handle, void* buffer, size_t bytes) {
    auto it = files_.find(handle);
    if (it == files_.end() || it->second.writing) {
        return 0;
    }
    return std::fread(buffer, 1, bytes, it->second.file);
}

size_t FileStore::write(uint32_t handle, const void* buffer, size_t bytes) {
    auto it = files_.find(handle);
    if (it == files_.end() || !it->second.writing) {
        return 0;
    }
    size_t n = std::fwrite(buffer, 1, bytes, it->second.file);
    std::fflush(it->second.file);
    return n;
}

bool FileStore::close(uint32_t handle) {
    auto it = files_.find(handle);
    if (it == files_.end()) {
        return false;
    }
    Open open = it->second;
    files_.erase(it);
    closeOpen(open);
    return true;
}

void FileStore::closeAll() {
    std::map<uint32_t, Open> files;
    files.swap(files_);
    for (auto& [h, f] : files) {
        closeOpen(f);
    }
}

// The size is taken from the descriptor once its buffer is written out, and
// a small file read back once it is closed, so what is told is what the
// file holds as it closes.
void FileStore::closeOpen(Open& open) {
    if (!open.writing || !closedSink_) {
        std::fclose(open.file);
        return;
    }
    std::fflush(open.file);
    struct stat st;
    uint64_t size = fstat(fileno(open.file), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    std::fclose(open.file);
    std::optional<std::vector<uint8_t>> bytes;
    if (size <= CLOSED_BYTES_TOLD) {
        bytes = readAll(open.path, nullptr, CLOSED_BYTES_TOLD);
    }
    closedSink_(open.path, size, bytes ? *bytes : std::vector<uint8_t>());
}

bool FileStore::makeDir(const std::string& path) {
    auto norm = normalise(path);
    if (!norm) {
        return false;
    }
    Parent p = openParent(*norm, false);
    if (p.fd < 0) {
        if (p.refused) {
            refuse(p.error);
        }
        return false;
    }
    bool ok = !p.leaf.empty() && mkdirat(p.fd, p.leaf.c_str(), 0777) == 0;
    ::close(p.fd);
    if (ok) {
        notify(Change::DirCreated, *norm);
    }
    return ok;
}

// The folder that holds what a removal names, opened, and the path
// normalised into `norm`; fd -1 for the root, a path outside the store, or
// a missing folder. A link met on the way is refused, as an open would meet
// it.
FileStore::Parent FileStore::parentToRemoveFrom(const std::string& path, std::string& norm) const {
    auto n = normalise(path);
    if (!n || *n == "/") {
        return Parent{};
    }
    norm = *n;
    Parent p = openParent(norm, false);
    if (p.fd < 0 && p.refused) {
        refuse(p.error);
    }
    return p;
}

bool FileStore::removeDir(const std::string& path) {
    std::string norm;
    Parent p = parentToRemoveFrom(path, norm);
    if (p.fd < 0) {
        return false;
    }
    // unlinkat removes a folder, never what a link points to.
    bool ok = unlinkat(p.fd, p.leaf.c_str(), AT_REMOVEDIR) == 0;
    ::close(p.fd);
    if (ok) {
        notify(Change::DirRemoved, norm);
    }
    return ok;
}

bool FileStore::remove(const std::string& path) {
    std::string norm;
    Parent p = parentToRemoveFrom(path, norm);
    if (p.fd < 0) {
        return false;
    }
    // Only a regular file of ours: unlinking a hard link would change the
    // link count of a file outside the store.
    struct stat st;
    bool found = fstatat(p.fd, p.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    bool ours = found && S_ISREG(st.st_mode) && st.st_nlink == 1;
    bool ok = ours && unlinkat(p.fd, p.leaf.c_str(), 0) == 0;
    ::close(p.fd);
    if (found && !ours && !S_ISDIR(st.st_mode)) {
        refuse(S_ISREG(st.st_mode) ? sharedFile(norm, st.st_nlink) : notRegular(norm, st.st_mode));
    }
    if (ok) {
        notify(Change::Removed, norm);
    }
    return ok;
}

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
    int fd = openFile(*norm, false, false, nullptr, why);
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

bool FileStore::writeAll(const std::string& path, const std::vector<uint8_t>& bytes,
                         std::string* why) {
    auto norm = normalise(path);
    if (!norm) {
        setWhy(why, shown(path) + " lies outside the store");
        return false;
    }
    int fd = openFile(*norm, true, true, nullptr, why);
    if (fd < 0) {
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            setWhy(why, shown(*norm) + ": " + std::strerror(n < 0 ? errno : EIO));
            ::close(fd);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0) {
        setWhy(why, shown(*norm) + ": " + std::strerror(errno));
        return false;
    }
    return true;
}

std::optional<std::vector<std::string>> FileStore::list(const std::string& path) const {
    auto norm = normalise(path);
    if (!norm) {
        return std::nullopt;
    }
    Parent p = openParent(*norm, false);
    if (p.fd < 0) {
        return std::nullopt;
    }
    // Opened afresh even for the root: a duplicate of the root's descriptor
    // would share its reading position with every other listing.
    const char* leaf = p.leaf.empty() ? "." : p.leaf.c_str();
    int fd = openat(p.fd, leaf, O_RDONLY | O_DIRECTORY | ENTRY_FLAGS);
    ::close(p.fd);
    DIR* d = fd < 0 ? nullptr : fdopendir(fd);
    if (d == nullptr) {
        if (fd >= 0) {
            ::close(fd);
        }
        return std::nullopt;
    }
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace sim
