#include "sim/device/filestore.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <algorithm>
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
        throw std::runtime_error("cannot create the store folder " + root + ": " +
                                 std::strerror(errno));
    }
    char* real = realpath(r.c_str(), nullptr);
    if (real == nullptr) {
        throw std::runtime_error("cannot resolve the store folder " + root);
    }
    root_ = real;
    free(real);
}

FileStore::~FileStore() {
    closeAll();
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

std::optional<std::string> FileStore::hostPath(const std::string& path) const {
    auto norm = normalise(path);
    if (!norm) {
        return std::nullopt;
    }
    // Refuse a symbolic link at any level, so that nothing outside the root
    // can be reached through one.
    std::string host = root_;
    size_t start = 1;
    while (start < norm->size()) {
        size_t end = norm->find('/', start);
        if (end == std::string::npos) {
            end = norm->size();
        }
        host += "/" + norm->substr(start, end - start);
        struct stat st;
        if (lstat(host.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            return std::nullopt;
        }
        start = end + 1;
    }
    return host;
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
        throw std::invalid_argument("file mode \"" + mode + "\" is not modelled");
    }
    auto host = hostPath(path);
    if (!host) {
        return 0;
    }
    struct stat st;
    bool existed = stat(host->c_str(), &st) == 0;
    if (existed && S_ISDIR(st.st_mode)) {
        return 0;
    }
    FILE* f = std::fopen(host->c_str(), writing ? "wb" : "rb");
    if (f == nullptr) {
        return 0;
    }
    std::string norm = *normalise(path);
    uint32_t handle = nextHandle_++;
    files_[handle] = Open{f, norm, writing, false};
    if (writing) {
        notify(existed ? Change::Written : Change::Created, norm);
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
    it->second.wrote = true;
    size_t n = std::fwrite(buffer, 1, bytes, it->second.file);
    std::fflush(it->second.file);
    return n;
}

bool FileStore::close(uint32_t handle) {
    auto it = files_.find(handle);
    if (it == files_.end()) {
        return false;
    }
    std::fclose(it->second.file);
    files_.erase(it);
    return true;
}

void FileStore::closeAll() {
    for (auto& [h, f] : files_) {
        std::fclose(f.file);
    }
    files_.clear();
}

bool FileStore::makeDir(const std::string& path) {
    auto host = hostPath(path);
    if (!host) {
        return false;
    }
    if (mkdir(host->c_str(), 0777) != 0) {
        return false;
    }
    notify(Change::DirCreated, *normalise(path));
    return true;
}

bool FileStore::removeDir(const std::string& path) {
    auto host = hostPath(path);
    if (!host || *normalise(path) == "/") {
        return false;
    }
    if (rmdir(host->c_str()) != 0) {
        return false;
    }
    notify(Change::DirRemoved, *normalise(path));
    return true;
}

bool FileStore::remove(const std::string& path) {
    auto host = hostPath(path);
    if (!host) {
        return false;
    }
    struct stat st;
    if (lstat(host->c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
        return false;
    }
    if (unlink(host->c_str()) != 0) {
        return false;
    }
    notify(Change::Removed, *normalise(path));
    return true;
}

bool FileStore::exists(const std::string& path) const {
    auto host = hostPath(path);
    struct stat st;
    return host && stat(host->c_str(), &st) == 0;
}

bool FileStore::isDir(const std::string& path) const {
    auto host = hostPath(path);
    struct stat st;
    return host && stat(host->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::vector<uint8_t>> FileStore::readAll(const std::string& path) const {
    auto host = hostPath(path);
    if (!host) {
        return std::nullopt;
    }
    struct stat st;
    if (stat(host->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    FILE* f = std::fopen(host->c_str(), "rb");
    if (f == nullptr) {
        return std::nullopt;
    }
    std::vector<uint8_t> bytes;
    uint8_t chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    std::fclose(f);
    return bytes;
}

bool FileStore::writeAll(const std::string& path, const std::vector<uint8_t>& bytes) {
    auto norm = normalise(path);
    auto host = hostPath(path);
    if (!norm || !host) {
        return false;
    }
    size_t slash = host->rfind('/');
    if (slash != std::string::npos && !makeHostDirs(host->substr(0, slash))) {
        return false;
    }
    // The folders made here must not have been links either.
    if (!hostPath(path)) {
        return false;
    }
    FILE* f = std::fopen(host->c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    // An empty vector's data() may be null, which fwrite must not be given.
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

std::optional<std::vector<std::string>> FileStore::list(const std::string& path) const {
    auto host = hostPath(path);
    if (!host) {
        return std::nullopt;
    }
    DIR* d = opendir(host->c_str());
    if (d == nullptr) {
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
