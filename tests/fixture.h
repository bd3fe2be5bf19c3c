// A simulated handheld for unit tests: a device model of either model on a
// fresh temporary file store, booted (a program is running on it) and
// attached, so that the program's own functions can be called directly.
//
//   zt::Handheld hh(sim::Model::Grey);     // anywhere in a test
//   hh.dev.clockWrites(); hh.write("/documents/ndless/x", {1, 2});
//   zt::BasicHandheld<MyDevice> hh(...);   // a sim::Device subclass
//
//   class MyTest : public zt::ModelTest {};  // hh() on each model in turn
//   TEST_P(MyTest, Something) { ... GetParam() ... }
//   ZT_ON_BOTH_MODELS(MyTest);
//
// A fault of the device (say, a read from a file that is not open) stops the
// test process; the fault's reason is printed first.
#ifndef ZORPA_TESTS_FIXTURE_H
#define ZORPA_TESTS_FIXTURE_H

#include "platform/host/host.h"
#include "common/temp_folder.h"
#include "sim/device/device.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace zt {

// A fresh temporary folder for a test, removed with its content.
using TempDir = sim::TempFolder;

// The usual configuration of `model` with its files in `storeDir`.
inline sim::DeviceConfig configFor(sim::Model model, const std::string& storeDir) {
    sim::DeviceConfig config;
    config.model = model;
    config.storeDir = storeDir;
    return config;
}

// Makes `dev` the device the program runs on: empty platform caches, a
// program boot begun from the file browser, faults reported.
// The id of the observer attach() gave `dev`, which prints its faults.
inline int& faultPrinter() {
    static int id = 0;
    return id;
}

// Stops printing `dev`'s faults (for tests that make faults on purpose).
inline void silence(sim::Device& dev) {
    dev.removeObserver(faultPrinter());
}

// A test process makes devices of several models one after another, so the
// platform layer's cached answers start anew with each device.
inline void attach(sim::Device& dev) {
    hostResetCaches();
    faultPrinter() = dev.addObserver([](const sim::Event& e) {
        if (e.kind == sim::Event::Kind::Fault) {
            std::fprintf(stderr, "device fault: %s\n", e.text.c_str());
        }
    });
    dev.beginBoot(false);
    hostAttach(&dev);
}

inline void detach() {
    hostAttach(nullptr);
    hostResetCaches();
}

// A device on a fresh store, attached while it lives. The store holds the
// launcher's folder "/documents/ndless/", as on every handheld it runs on.
// `D` may be a sim::Device subclass that watches some of its services.
template <class D = sim::Device> class BasicHandheld {
  public:
    explicit BasicHandheld(sim::Model model) : dev(configFor(model, tmp_.path())) {
        std::filesystem::create_directories(host("/documents/ndless"));
        attach(dev);
    }
    ~BasicHandheld() { detach(); }
    BasicHandheld(const BasicHandheld&) = delete;
    BasicHandheld& operator=(const BasicHandheld&) = delete;

    // Host path of a handheld path.
    std::string host(const std::string& path) const { return tmp_.path() + path; }
    // Files of the store by handheld path, without going through the program.
    std::optional<std::vector<uint8_t>> read(const std::string& path) {
        return dev.store().readAll(path);
    }
    void write(const std::string& path, const std::vector<uint8_t>& bytes) {
        ASSERT_TRUE(dev.store().writeAll(path, bytes)) << path;
    }
    bool exists(const std::string& path) const { return std::filesystem::exists(host(path)); }

  private:
    TempDir tmp_; // first: the device's store lives in it

  public:
    D dev;
};

using Handheld = BasicHandheld<>;

// A test run once on each model; hh() is a fresh handheld of GetParam().
class ModelTest : public ::testing::TestWithParam<sim::Model> {
  protected:
    void SetUp() override { hh_ = std::make_unique<Handheld>(GetParam()); }
    void TearDown() override { hh_.reset(); }
    Handheld& hh() { return *hh_; }
    bool colour() const { return GetParam() == sim::Model::Colour; }

  private:
    std::unique_ptr<Handheld> hh_;
};

inline std::string modelName(const ::testing::TestParamInfo<sim::Model>& info) {
    return info.param == sim::Model::Colour ? "Colour" : "Grey";
}

} // namespace zt

namespace sim {
// Names the model in test failure messages.
inline void PrintTo(Model model, std::ostream* out) {
    *out << (model == Model::Colour ? "Colour" : "Grey");
}
} // namespace sim

#define ZT_ON_BOTH_MODELS(Suite)                                                                   \
    INSTANTIATE_TEST_SUITE_P(                                                                      \
        Models, Suite, ::testing::Values(sim::Model::Grey, sim::Model::Colour), zt::modelName)

#endif
