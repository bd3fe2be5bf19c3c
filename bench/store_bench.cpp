// zorpa-store-bench: the window's files panel and Fresh on large and deep
// stores: one listing of 20,000 files, of a 3 GB file (sparse: its length,
// not its bytes), of a tree 3000 folders deep, and Fresh on that tree.
// Prints figures.
//
//   zorpa-store-bench
#include "sim/window/window_files.h"

#include "common/temp_folder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Listings timed per figure; the median is shown.
const int TIMES = 5;

// The median milliseconds of `times` runs of `job`.
double medianMs(int times, const std::function<void()>& job) {
    std::vector<double> ms;
    for (int i = 0; i < times; ++i) {
        auto t0 = Clock::now();
        job();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// Makes `count` files of 20 bytes under <root>/documents, 200 a folder.
void makeManyFiles(const std::string& root, int count) {
    for (int i = 0; i < count; ++i) {
        std::string folder = root + "/documents/f" + std::to_string(i / 200);
        if (i % 200 == 0) {
            mkdir((root + "/documents").c_str(), 0755);
            mkdir(folder.c_str(), 0755);
        }
        int fd = open((folder + "/" + std::to_string(i) + ".tns").c_str(),
                      O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            (void)!write(fd, "PRG\0twenty bytes....", 20);
            close(fd);
        }
    }
}

// Makes a tree `depth` folders deep under <root>/documents, with a file at
// its bottom.
void makeDeepTree(const std::string& root, int depth) {
    mkdir((root + "/documents").c_str(), 0755);
    int fd = open((root + "/documents").c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < depth && fd >= 0; ++i) {
        mkdirat(fd, "d", 0755);
        int next = openat(fd, "d", O_RDONLY | O_DIRECTORY);
        close(fd);
        fd = next;
    }
    if (fd >= 0) {
        close(openat(fd, "bottom.tns", O_WRONLY | O_CREAT, 0644));
        close(fd);
    }
}

} // namespace

int main() {
    try {
        size_t listed = 0;
        {
            sim::TempFolder dir("zorpa-store-bench-");
            makeManyFiles(dir.path(), 20000);
            sim::FileStore store(dir.path());
            double ms = medianMs(
                TIMES, [&] { listed = sim::listStoreFiles(store, sim::Model::Colour).size(); });
            std::printf("files panel, 20,000 files:          %9.1f ms a listing (%zu listed)\n", ms,
                        listed);
        }
        {
            sim::TempFolder dir("zorpa-store-bench-");
            mkdir((dir.path() + "/documents").c_str(), 0755);
            std::string large = dir.path() + "/documents/large.tns";
            close(open(large.c_str(), O_WRONLY | O_CREAT, 0644));
            if (truncate(large.c_str(), 3LL << 30) != 0) {
                std::perror("truncate");
            }
            sim::FileStore store(dir.path());
            double ms = medianMs(
                TIMES, [&] { listed = sim::listStoreFiles(store, sim::Model::Colour).size(); });
            std::printf("files panel, one 3 GB file:         %9.1f ms a listing\n", ms);
        }
        {
            sim::TempFolder dir("zorpa-store-bench-");
            makeDeepTree(dir.path(), 3000);
            sim::FileStore store(dir.path());
            double ms = medianMs(
                1, [&] { listed = sim::listStoreFiles(store, sim::Model::Colour).size(); });
            std::printf("files panel, 3000 folders deep:     %9.1f ms a listing (%zu listed)\n", ms,
                        listed);
            bool empty = false;
            ms = medianMs(1, [&] { empty = sim::emptyStore(store); });
            std::printf("Fresh, 3000 folders deep:           %9.1f ms (%s)\n", ms,
                        empty ? "emptied" : "deeper folders stay");
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zorpa-store-bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
