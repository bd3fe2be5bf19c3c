// renameInto on Linux: renameat2, with RENAME_NOREPLACE for a new name.
#include "sim/shared/host_rename.h"

#include <cstdio>
#include <fcntl.h>

namespace sim {

int renameInto(const std::string& from, const std::string& to, bool replace) {
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                       replace ? 0u : RENAME_NOREPLACE);
}

} // namespace sim
