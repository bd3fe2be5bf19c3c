// The file store on its own: paths kept inside the root, links refused,
// and the services' opens, reads, writes and folders with the changes they
// tell; and against entries planted by a hostile or careless user: a
// symbolic link, a hard link, a FIFO or a folder where the program's state
// file, the program or its startup copy should be. Nothing outside the store
// changes, nothing blocks, and each refusal names the path.
#include "fixture.h"
#include "small_disk.h"

#include "sim/device/filestore.h"

#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace {

// What is planted at a store path.
enum class Plant { SymbolicLink, HardLink, Fifo, Folder };

const char* plantName(Plant p) {
    switch (p) {
    case Plant::SymbolicLink:
        return "symbolic link";
    case Plant::HardLink:
        return "hard link";
    case Plant::Fifo:
        return "FIFO";
    case Plant::Folder:
        return "folder";
    }
    return "";
}

// Plants `what` at `host`, pointing at `outside` where it points anywhere.
void plant(Plant what, const std::string& host, const std::string& outside) {
    std::filesystem::create_directories(std::filesystem::path(host).parent_path());
    switch (what) {
    case Plant::SymbolicLink:
        ASSERT_EQ(symlink(outside.c_str(), host.c_str()), 0);
        break;
    case Plant::HardLink:
        ASSERT_EQ(link(outside.c_str(), host.c_str()), 0);
        break;
    case Plant::Fifo:
        ASSERT_EQ(mkfifo(host.c_str(), 0600), 0);
        break;
    case Plant::Folder:
        ASSERT_TRUE(std::filesystem::create_directory(host));
        break;
    }
}

// The outside file's bytes and modification time.
std::pair<std::string, timespec> fingerprint(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    std::ifstream in(path, std::ios::binary);
    return {std::string(std::istreambuf_iterator<char>(in), {}), st.st_mtim};
}

TEST(FileStoreHostile, PlantedEntriesAreRefusedAndNothingOutsideChanges) {
    // A FIFO that blocked an open would hang the test: end it instead.
    alarm(60);
    const char* paths[] = {"/documents/ndless/zorpa.cfg.tns", "/documents/ndless/zorpa.tns",
                           "/documents/ndless/startup/z/z.tns"};
    for (Plant what : {Plant::SymbolicLink, Plant::HardLink, Plant::Fifo, Plant::Folder}) {
        for (const char* path : paths) {
            SCOPED_TRACE(std::string(plantName(what)) + " at " + path);
            zt::TempDir dir;
            std::string outside = dir.path() + "/outside";
            std::ofstream(outside) << "outside bytes";
            struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, outside.c_str(), old, 0), 0);
            auto before = fingerprint(outside);
            sim::FileStore store(dir.path() + "/store");
            plant(what, store.root() + path, outside);

            std::string why;
            EXPECT_EQ(store.open(path, "wb"), 0u);
            EXPECT_EQ(store.open(path, "rb"), 0u);
            EXPECT_FALSE(store.readAll(path, &why));
            EXPECT_NE(why.find(path), std::string::npos) << why;
            EXPECT_FALSE(store.writeAll(path, {'P', 'R', 'G', 0}, &why));
            EXPECT_NE(why.find(path), std::string::npos) << why;
            EXPECT_FALSE(store.remove(path));
            EXPECT_GT(store.refusals(), 0);
            EXPECT_NE(store.firstRefusal().find(path), std::string::npos) << store.firstRefusal();

            auto after = fingerprint(outside);
            EXPECT_EQ(after.first, before.first);
            EXPECT_EQ(after.second.tv_sec, before.second.tv_sec);
            EXPECT_EQ(after.second.tv_nsec, before.second.tv_nsec);
        }
    }
    alarm(0);
}

// A link on the way to a file (a folder swapped for a link after the store
// was opened) is refused like one at the file itself.
TEST(FileStoreHostile, LinkOnTheWayIsRefused) {
    zt::TempDir dir;
    zt::TempDir outside;
    sim::FileStore store(dir.path());
    ASSERT_TRUE(store.writeAll("/documents/ndless/zorpa.cfg.tns", {1, 2}));
    std::filesystem::remove_all(dir.path() + "/documents/ndless");
    ASSERT_EQ(symlink(outside.path().c_str(), (dir.path() + "/documents/ndless").c_str()), 0);
    std::string why;
    EXPECT_FALSE(store.writeAll("/documents/ndless/zorpa.cfg.tns", {1, 2}, &why));
    EXPECT_NE(why.find("\"/documents/ndless\" is a symbolic link"), std::string::npos) << why;
    EXPECT_EQ(store.open("/documents/ndless/x", "w"), 0u);
    EXPECT_FALSE(store.list("/documents/ndless"));
    EXPECT_FALSE(store.isDir("/documents/ndless"));
    EXPECT_TRUE(std::filesystem::is_empty(outside.path()));
}

// The root is resolved once: "lnk/." is the folder the link names, and a
// link put in the root's place afterwards does not move the store.
TEST(FileStoreHostile, RootIsResolvedOnce) {
    zt::TempDir dir;
    std::filesystem::create_directory(dir.path() + "/real");
    ASSERT_EQ(symlink("real", (dir.path() + "/lnk").c_str()), 0);
    sim::FileStore store(dir.path() + "/lnk/.");
    EXPECT_EQ(store.root(), std::filesystem::canonical(dir.path() + "/real").string());
    std::filesystem::rename(dir.path() + "/real", dir.path() + "/moved");
    ASSERT_TRUE(store.writeAll("/documents/a", {7}));
    EXPECT_TRUE(std::filesystem::exists(dir.path() + "/moved/documents/a"));
}

// A file larger than the caller's limit is refused before it is read.
TEST(FileStoreHostile, ReadsAreBounded) {
    zt::TempDir dir;
    sim::FileStore store(dir.path());
    ASSERT_TRUE(store.writeAll("/documents/big", {}));
    ASSERT_EQ(truncate((dir.path() + "/documents/big").c_str(), 1ll << 30), 0);
    std::string why;
    EXPECT_FALSE(store.readAll("/documents/big", &why, 1024));
    EXPECT_NE(why.find("1073741824 bytes, more than the limit of 1024"), std::string::npos) << why;
}

// A file of the store's own is still emptied by an open for writing, after
// the check; a new one is reported as created, an old one as written.
TEST(FileStoreHostile, OwnFilesAreTruncatedAfterTheCheck) {
    zt::TempDir dir;
    sim::FileStore store(dir.path());
    std::vector<sim::FileStore::Change> changes;
    store.setChangeSink(
        [&](sim::FileStore::Change c, const std::string&) { changes.push_back(c); });
    ASSERT_TRUE(store.writeAll("/documents/a", {'a', 'b', 'c', 'd', 'e', 'f'}));
    uint32_t f = store.open("/documents/a", "wb");
    ASSERT_NE(f, 0u);
    EXPECT_EQ(store.write(f, "xy", 2), 2u);
    store.close(f);
    EXPECT_EQ(store.readAll("/documents/a"), (std::vector<uint8_t>{'x', 'y'}));
    f = store.open("/documents/b", "w");
    ASSERT_NE(f, 0u);
    store.close(f);
    EXPECT_EQ(changes, (std::vector<sim::FileStore::Change>{sim::FileStore::Change::Written,
                                                            sim::FileStore::Change::Created}));
    EXPECT_EQ(store.refusals(), 0);
}

std::string hostText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A write replaces the file whole only when it is closed: until then the
// host file keeps its old bytes, the program reads what it has written so
// far (as on the handheld), and the part file beside it is never listed. A
// reboot's closeAll finishes the writes still open.
TEST(FileStoreWrites, AFileIsReplacedWholeWhenClosed) {
    zt::TempDir dir;
    sim::FileStore store(dir.path() + "/store");
    const std::string path = "/documents/ndless/zorpa.cfg.tns";
    ASSERT_TRUE(store.writeAll(path, {'o', 'l', 'd'}));
    const std::string host = store.root() + path;
    for (bool reboot : {false, true}) {
        SCOPED_TRACE(reboot ? "closeAll" : "close");
        uint32_t f = store.open(path, "wb");
        ASSERT_NE(f, 0u);
        EXPECT_EQ(store.write(f, "new bytes", 9), 9u);
        EXPECT_EQ(hostText(host), "old");
        uint32_t r = store.open(path, "rb");
        char seen[16] = {};
        EXPECT_EQ(store.read(r, seen, sizeof seen), 9u);
        EXPECT_STREQ(seen, "new bytes");
        store.close(r);
        EXPECT_EQ(store.list("/documents/ndless"), std::vector<std::string>{"zorpa.cfg.tns"});
        if (reboot) {
            store.closeAll();
        } else {
            bool failed = true;
            EXPECT_TRUE(store.close(f, &failed));
            EXPECT_FALSE(failed);
        }
        EXPECT_EQ(hostText(host), "new bytes");
        ASSERT_TRUE(store.writeAll(path, {'o', 'l', 'd'}));
    }
    EXPECT_EQ(store.list("/documents/ndless"), std::vector<std::string>{"zorpa.cfg.tns"});
    EXPECT_EQ(store.failures(), 0);
}

// A process that ends on a signal drops the writes not yet closed: the file
// keeps its old bytes and no part file stays.
TEST(FileStoreWrites, EndingDropsTheWritesNotClosed) {
    zt::TempDir dir;
    const std::string path = "/documents/ndless/zorpa.cfg.tns";
    {
        sim::FileStore store(dir.path() + "/store");
        ASSERT_TRUE(store.writeAll(path, {'o', 'l', 'd'}));
    }
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        sim::FileStore store(dir.path() + "/store");
        uint32_t f = store.open(path, "wb");
        store.write(f, "new", 3);
        sim::endStoreWrites();
        _exit(f != 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string folder = dir.path() + "/store/documents/ndless";
    EXPECT_EQ(hostText(folder + "/zorpa.cfg.tns"), "old");
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

// On a full disk the program's write returns the items it could not write
// as not written, the close tells the file was left as it was, the failure
// is told once, and the old bytes stay; a host write fails the same way.
TEST(FileStoreWrites, AFullDiskKeepsTheOldBytesAndSaysSo) {
    zt::SmallDisk disk(256);
    if (!disk.available()) {
        GTEST_SKIP() << disk.why();
    }
    sim::FileStore store(disk.path() + "/store");
    std::vector<std::string> told;
    store.setFailureSink([&told](const std::string& reason) { told.push_back(reason); });
    const std::string path = "/documents/ndless/zorpa.cfg.tns";
    ASSERT_TRUE(store.writeAll(path, {'o', 'l', 'd'}));
    disk.fill();
    uint32_t f = store.open(path, "wb");
    ASSERT_NE(f, 0u);
    std::vector<char> bytes(8192, 'x');
    EXPECT_LT(store.write(f, bytes.data(), bytes.size()), bytes.size());
    EXPECT_EQ(store.write(f, bytes.data(), bytes.size()), 0u);
    bool failed = false;
    EXPECT_TRUE(store.close(f, &failed));
    EXPECT_TRUE(failed);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], "cannot write \"" + path + "\": No space left on device");
    std::string why;
    EXPECT_FALSE(store.writeAll(path, std::vector<uint8_t>(8192, 'y'), &why));
    EXPECT_EQ(why, "\"" + path + "\": No space left on device");
    EXPECT_EQ(hostText(store.root() + path), "old");
    EXPECT_EQ(store.list("/documents/ndless"), std::vector<std::string>{"zorpa.cfg.tns"});
}

} // namespace

// The store's root folder is listed afresh every time: a listing does not use
// up the root's own descriptor, whose reading position a second listing would
// otherwise start from (and find nothing).
TEST(FileStore, RootListsTheSameEveryTime) {
    zt::TempDir dir;
    sim::FileStore store(dir.path());
    ASSERT_TRUE(store.makeDir("/documents"));
    ASSERT_TRUE(store.makeDir("/other"));
    const std::vector<std::string> both{"documents", "other"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        auto names = store.list("/");
        ASSERT_TRUE(names);
        EXPECT_EQ(*names, both);
    }
    auto inner = store.list("/documents");
    ASSERT_TRUE(inner);
    EXPECT_TRUE(inner->empty());
}

// ---- Paths, links and the services ----

TEST(FileStore, PathsStayInsideTheRoot) {
    zt::TempDir root;
    sim::FileStore store(root.path() + "/store");
    struct Case {
        const char* path;
        const char* normalised; // nullptr: refused
    };
    const Case cases[] = {
        {"/documents/ndless/zorpa.cfg.tns", "/documents/ndless/zorpa.cfg.tns"},
        {"./ndless/startup/z/z.tns", "/documents/ndless/startup/z/z.tns"},
        {"ndless//x", "/documents/ndless/x"},
        {"/documents/../documents/a", "/documents/a"},
        {"../..", nullptr},
        {"/..", nullptr},
        {"/documents/../../etc/passwd", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto n = store.normalise(c.path);
        if (c.normalised == nullptr) {
            EXPECT_FALSE(n);
            EXPECT_EQ(store.open(c.path, "w"), 0u);
        } else {
            ASSERT_TRUE(n);
            EXPECT_EQ(*n, c.normalised);
        }
    }
}

TEST(FileStore, SymbolicLinksAreRefused) {
    zt::TempDir root;
    zt::TempDir outside;
    sim::FileStore store(root.path());
    ASSERT_TRUE(store.makeDir("/documents"));
    ASSERT_EQ(symlink(outside.path().c_str(), (root.path() + "/documents/out").c_str()), 0);
    ASSERT_EQ(symlink("/etc/hostname", (root.path() + "/documents/host").c_str()), 0);
    EXPECT_EQ(store.open("/documents/out/x", "w"), 0u);
    EXPECT_EQ(store.open("/documents/host", "r"), 0u);
    EXPECT_FALSE(store.makeDir("/documents/out/sub"));
    EXPECT_FALSE(store.remove("/documents/host"));
    EXPECT_FALSE(store.writeAll("/documents/out/y", {1}));
    EXPECT_TRUE(std::filesystem::is_empty(outside.path()));
}

TEST(FileStore, OpenReadWriteAndFolders) {
    zt::TempDir root;
    sim::FileStore store(root.path());
    std::vector<std::pair<sim::FileStore::Change, std::string>> changes;
    store.setChangeSink(
        [&](sim::FileStore::Change c, const std::string& p) { changes.emplace_back(c, p); });
    EXPECT_EQ(store.open("/documents/a", "w"), 0u) << "no folder yet";
    ASSERT_TRUE(store.makeDir("/documents"));
    EXPECT_FALSE(store.makeDir("/documents")) << "exists already";
    uint32_t f = store.open("/documents/a", "wb");
    ASSERT_NE(f, 0u);
    EXPECT_EQ(store.write(f, "abc", 3), 3u);
    EXPECT_EQ(store.read(f, nullptr, 0), 0u) << "opened for writing";
    EXPECT_TRUE(store.close(f));
    EXPECT_FALSE(store.close(f));
    f = store.open("a", "r"); // relative to the current folder, /documents
    char buf[8] = {};
    EXPECT_EQ(store.read(f, buf, 8), 3u);
    EXPECT_STREQ(buf, "abc");
    store.close(f);
    EXPECT_EQ(store.open("/documents", "r"), 0u) << "a folder is no file";
    EXPECT_THROW(store.open("/documents/a", "a+"), std::invalid_argument);
    EXPECT_FALSE(store.removeDir("/documents")) << "not empty";
    EXPECT_TRUE(store.remove("/documents/a"));
    EXPECT_FALSE(store.remove("/documents/a"));
    EXPECT_TRUE(store.removeDir("/documents"));
    using C = sim::FileStore::Change;
    std::vector<std::pair<C, std::string>> expected{{C::DirCreated, "/documents"},
                                                    {C::Created, "/documents/a"},
                                                    {C::Removed, "/documents/a"},
                                                    {C::DirRemoved, "/documents"}};
    EXPECT_EQ(changes, expected);
}
