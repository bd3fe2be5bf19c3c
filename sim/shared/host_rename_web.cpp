// renameInto in the web page's file system (emscripten's, in memory), which
// has no renameat2: nothing else writes it while the page's one thread runs
// this, so a name found free stays free until the rename.
#include "sim/shared/host_rename.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

namespace sim {

int renameInto(const std::string& from, const std::string& to, bool replace) {
    struct stat st {};
    if (!replace && ::lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return std::rename(from.c_str(), to.c_str());
}

} // namespace sim
