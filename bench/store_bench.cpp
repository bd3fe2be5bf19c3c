// zorpa-store-bench: the window's files panel and Fresh on large and deep
// stores: one listing of 20,000 files, of a 3 GB file (sparse: its length,
// not its bytes), of a tree 3000 folders deep, and Fresh on that tree; and
// one press of Var (the word saved: the state file written) in the window's
// driver with 20,000 files in the store, panel kept up to date included.
// Prints figures.
//
//   zorpa-store-bench
#include "sim/engines/native_engine.h"
#include "sim/session/session.h"
#include "sim/window/window_driver.h"
#include "sim/window/window_files.h"

#include "common/temp_folder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <string>
#include <thread>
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

// Milliseconds of one press of Var in the window's driver, from the press
// to the driver at rest again (the files panel up to date), on a launched
// program with `files` files in the store; the median of 3 presses.
double varPressMs(int files) {
    sim::TempFolder dir("zorpa-store-bench-");
    makeManyFiles(dir.path(), files);
    sim::DeviceConfig config;
    config.storeDir = dir.path();
    sim::Session session(config, std::make_unique<sim::NativeEngine>());
    sim::WindowDriver driver(session, nullptr, false);
    driver.setSpeed(sim::Speed::Fastest);
    auto settle = [&] {
        while (!driver.idle()) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    };
    sim::Command c;
    c.kind = sim::Command::Kind::Launch;
    driver.submit(c);
    settle();
    c.kind = sim::Command::Kind::Press;
    c.key = sim::Key::Var;
    c.times = 1;
    double ms = medianMs(3, [&] {
        driver.submit(c);
        settle();
    });
    driver.stop();
    return ms;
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
        std::printf("one Var press in the window, 20,000: %9.1f ms (the panel kept listed)\n",
                    varPressMs(20000));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zorpa-store-bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
