// A file renamed into place, by the build's means: renameat2 on the desktop
// (host_rename_linux.cpp); in the web page's file system, which only its
// own single thread writes, a rename after a look (host_rename_web.cpp).
#ifndef ZORPA_SIM_SHARED_HOST_RENAME_H
#define ZORPA_SIM_SHARED_HOST_RENAME_H

#include <string>

namespace sim {

// Renames `from` to `to`: over a file there when `replace`, else only when
// nothing is there (nothing that appears meanwhile is replaced either).
// Returns 0, or -1 with errno set.
int renameInto(const std::string& from, const std::string& to, bool replace);

} // namespace sim

#endif
