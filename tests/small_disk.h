// A disk that really fills: a tmpfs of a few KiB mounted on a fresh
// temporary folder, unmounted and removed again when it goes. Mounting needs
// the superuser; `available()` is false otherwise (the test then skips).
//
//   zt::SmallDisk disk(1024);            // 1 MiB
//   if (!disk.available()) GTEST_SKIP() << disk.why();
//   disk.fill();                         // no byte left
//   disk.makeReadOnly();
#ifndef ZORPA_TESTS_SMALL_DISK_H
#define ZORPA_TESTS_SMALL_DISK_H

#include "fixture.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

namespace zt {

class SmallDisk {
  public:
    explicit SmallDisk(int kib) {
        if (geteuid() != 0) {
            why_ = "mounting a small disk needs the superuser";
            return;
        }
        std::string options = "size=" + std::to_string(kib) + "k,mode=0755";
        if (mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, options.c_str()) != 0) {
            why_ = std::string("cannot mount a small disk: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
    }
    ~SmallDisk() {
        if (mounted_) {
            umount2(dir_.path().c_str(), MNT_DETACH);
        }
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool available() const { return mounted_; }
    const std::string& why() const { return why_; }
    const std::string& path() const { return dir_.path(); }

    // Writes a filler file until the disk has no byte left.
    void fill() {
        int fd = open((path() + "/.filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        char block[4096] = {};
        while (write(fd, block, sizeof block) > 0) {
        }
        while (write(fd, block, 1) > 0) {
        }
        close(fd);
    }
    // Mounts the disk again read-only.
    void makeReadOnly() {
        ASSERT_EQ(mount("tmpfs", path().c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr), 0)
            << std::strerror(errno);
    }

  private:
    TempDir dir_;
    bool mounted_ = false;
    std::string why_;
};

} // namespace zt

#endif
