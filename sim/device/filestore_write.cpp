// The store's write path: a write goes to a part file beside the file and
// is renamed over it when closed whole; the folder's session lock; folders
// made and entries removed. Every change is made under one guard, which
// endStoreWrites takes for good when the process ends on a signal.
#include "sim/device/filestore.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {

namespace {

// The part files of the writes not yet closed, by id: the folder's
// descriptor and the name in it. Guarded by writeGuard.
std::map<uint64_t, std::pair<int, std::string>>& openParts() {
    static std::map<uint64_t, std::pair<int, std::string>> parts;
    return parts;
}
uint64_t lastPartId = 0; // guarded by writeGuard

// True for an error of the host's, which a handheld would not give: a full
// disk, a read-only store, a file size limit. A missing file or folder, or
// a folder where a file is meant, is the handheld's own answer.
bool hostFailure(int err) {
    return err != ENOENT && err != ENOTDIR && err != EISDIR && err != EEXIST && err != ENOTEMPTY;
}

// Writes `bytes` whole to `fd`; false with errno set when it cannot.
bool writeWhole(int fd, const uint8_t* bytes, size_t size, size_t& done) {
    done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                errno = EIO;
            }
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

// One for the whole process (filestore.h says why).
std::recursive_mutex& FileStore::writeGuard() {
    static std::recursive_mutex guard;
    return guard;
}

void endStoreWrites() {
    FileStore::writeGuard().lock(); // never released: the process is ending
    for (const auto& [id, part] : openParts()) {
        unlinkat(part.first, part.second.c_str(), 0);
    }
    openParts().clear();
}

void FileStore::lockForSession() {
    // The lock belongs to this store's own descriptor of the folder: it goes
    // when the store does, however the process ends.
    if (!locked_ && flock(rootFd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            throw std::runtime_error("the store folder " + shown(root_) +
                                     " is in use by another session");
        }
        throw std::runtime_error("cannot lock the store folder " + shown(root_) + ": " +
                                 std::strerror(errno));
    }
    locked_ = true;
}

// Begins a write of the regular file at `norm` (with `makeFolders`, the
// folders on the way are made): what is there now must be missing or one of
// ours, and a fresh part file is opened beside it, into `out`. False with
// the reason in `why`; a refusal is noted, and for a service (`told`) so is
// a failure of the host's.
bool FileStore::openPart(const std::string& norm, bool makeFolders, Open& out, bool* created,
                         std::string* why, bool told) {
    Parent p = openParent(norm, makeFolders);
    if (p.fd < 0) {
        if (p.refused) {
            refuse(p.error);
        }
        setWhy(why, p.error);
        return false;
    }
    std::string problem;
    bool refused = false;
    int err = 0;
    struct stat st {};
    bool exists = false;
    if (p.leaf.empty()) {
        err = EISDIR;
    } else if (fstatat(p.fd, p.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        exists = true;
        refused = !S_ISREG(st.st_mode) || st.st_nlink > 1;
        problem = !S_ISREG(st.st_mode) ? notRegular(norm, st.st_mode)
                  : st.st_nlink > 1    ? sharedFile(norm, st.st_nlink)
                                       : "";
    } else if (errno != ENOENT) {
        err = errno;
    }
    int fd = -1;
    std::string part = PART_PREFIX + std::to_string(getpid()) + "-" + std::to_string(++lastPartId);
    if (problem.empty() && err == 0) {
        fd = openat(p.fd, part.c_str(), O_WRONLY | O_CREAT | O_EXCL | ENTRY_FLAGS, 0666);
        err = fd < 0 ? errno : 0;
    }
    if (problem.empty() && err != 0) {
        problem = shown(norm) + ": " + std::strerror(err);
    }
    if (!problem.empty()) {
        ::close(p.fd);
        if (refused) {
            refuse(problem);
        } else if (told && hostFailure(err)) {
            fail("cannot write " + problem);
        }
        setWhy(why, problem);
        return false;
    }
    if (exists) {
        fchmod(fd, st.st_mode & 07777); // the file keeps its permissions
    }
    out.fd = fd;
    out.dirFd = p.fd;
    out.leaf = p.leaf;
    out.part = part;
    out.partId = lastPartId;
    openParts()[out.partId] = {p.fd, part};
    if (created != nullptr) {
        *created = !exists;
    }
    return true;
}

// Ends a write begun by openPart: the part file replaces the file when
// every byte went in, and is removed otherwise. False, with the reason in
// `why`, when the file stays as it was.
bool FileStore::finishPart(Open& f, std::string* why) {
    int err = f.failed ? f.error : 0;
    if (::close(f.fd) != 0 && err == 0) {
        err = errno;
    }
    // renameat replaces the entry itself: a link planted meanwhile is
    // replaced, never written through.
    if (err == 0 && renameat(f.dirFd, f.part.c_str(), f.dirFd, f.leaf.c_str()) != 0) {
        err = errno;
    }
    if (err != 0) {
        unlinkat(f.dirFd, f.part.c_str(), 0);
        setWhy(why, shown(f.path) + ": " + std::strerror(err));
    }
    openParts().erase(f.partId);
    ::close(f.dirFd);
    return err == 0;
}

size_t FileStore::write(uint32_t handle, const void* buffer, size_t bytes) {
    std::lock_guard<std::recursive_mutex> guard(writeGuard());
    auto it = files_.find(handle);
    if (it == files_.end() || !it->second.writing || it->second.failed) {
        return 0;
    }
    Open& f = it->second;
    size_t done = 0;
    if (!writeWhole(f.fd, static_cast<const uint8_t*>(buffer), bytes, done)) {
        f.failed = true;
        f.error = errno;
        fail("cannot write " + shown(f.path) + ": " + std::strerror(f.error));
    }
    return done;
}

bool FileStore::close(uint32_t handle, bool* failed) {
    std::lock_guard<std::recursive_mutex> guard(writeGuard());
    auto it = files_.find(handle);
    if (it == files_.end()) {
        return false;
    }
    Open f = it->second;
    files_.erase(it);
    bool ok = finish(f);
    if (failed != nullptr) {
        *failed = !ok;
    }
    return true;
}

// Closes one open file; a write that cannot be finished is told (once: a
// write that failed was told when it did), and one that is finished is told
// to closedSink_ with what the file holds now: its size, and its bytes when
// it is small.
bool FileStore::finish(Open& f) {
    if (!f.writing) {
        std::fclose(f.file);
        return true;
    }
    bool toldBefore = f.failed;
    std::string why;
    bool ok = finishPart(f, &why);
    if (!ok && !toldBefore) {
        fail("cannot write " + why);
    }
    struct stat st;
    bool root = false;
    if (ok && closedSink_ && lookUp(f.path, st, root) && !root) {
        auto size = static_cast<uint64_t>(st.st_size);
        std::optional<std::vector<uint8_t>> bytes;
        if (size <= CLOSED_BYTES_TOLD) {
            bytes = readAll(f.path, nullptr, CLOSED_BYTES_TOLD);
        }
        closedSink_(f.path, size, bytes ? *bytes : std::vector<uint8_t>());
    }
    return ok;
}

void FileStore::closeAll() {
    std::lock_guard<std::recursive_mutex> guard(writeGuard());
    std::map<uint32_t, Open> files;
    files.swap(files_);
    for (auto& [h, f] : files) {
        finish(f);
    }
}

bool FileStore::makeDir(const std::string& path) {
    auto norm = normalise(path);
    if (!norm) {
        return false;
    }
    std::lock_guard<std::recursive_mutex> guard(writeGuard());
    Parent p = openParent(*norm, false);
    if (p.fd < 0) {
        if (p.refused) {
            refuse(p.error);
        }
        return false;
    }
    bool ok = !p.leaf.empty() && mkdirat(p.fd, p.leaf.c_str(), 0777) == 0;
    int err = errno;
    ::close(p.fd);
    if (ok) {
        notify(Change::DirCreated, *norm);
    } else if (!p.leaf.empty() && hostFailure(err)) {
        fail("cannot make the folder " + shown(*norm) + ": " + std::strerror(err));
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
    std::lock_guard<std::recursive_mutex> guard(writeGuard());
    std::string norm;
    Parent p = parentToRemoveFrom(path, norm);
    if (p.fd < 0) {
        return false;
    }
    // unlinkat removes a folder, never what a link points to.
    bool ok = unlinkat(p.fd, p.leaf.c_str(), AT_REMOVEDIR) == 0;
    int err = errno;
    ::close(p.fd);
    if (ok) {
        notify(Change::DirRemoved, norm);
    } else if (hostFailure(err)) {
        fail("cannot remove " + shown(norm) + ": " + std::strerror(err));
    }
    return ok;
}

bool FileStore::remove(const std::string& path) {
    std::lock_guard<std::recursive_mutex> guard(writeGuard());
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
    int err = errno;
    ::close(p.fd);
    if (ours && !ok && hostFailure(err)) {
        fail("cannot remove " + shown(norm) + ": " + std::strerror(err));
    }
    if (found && !ours && !S_ISDIR(st.st_mode)) {
        refuse(S_ISREG(st.st_mode) ? sharedFile(norm, st.st_nlink) : notRegular(norm, st.st_mode));
    }
    if (ok) {
        notify(Change::Removed, norm);
    }
    return ok;
}

bool FileStore::writeAll(const std::string& path, const std::vector<uint8_t>& bytes,
                         std::string* why) {
    auto norm = normalise(path);
    if (!norm) {
        setWhy(why, shown(path) + " lies outside the store");
        return false;
    }
    std::lock_guard<std::recursive_mutex> guard(writeGuard());
    Open f;
    f.path = *norm;
    f.writing = true;
    if (!openPart(*norm, true, f, nullptr, why, false)) {
        return false;
    }
    size_t done = 0;
    if (!writeWhole(f.fd, bytes.data(), bytes.size(), done)) {
        f.failed = true;
        f.error = errno;
    }
    return finishPart(f, why);
}

} // namespace sim
