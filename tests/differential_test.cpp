// The two engines side by side: every scenario runs on the native build and
// on zorpa.tns under ARM emulation (at an 8-aligned and at a only 4-aligned
// load address), and must give identical bytes: the screen at every LCD
// copy, the clock writes with their interrupt states, the file changes, the
// files themselves and the summary. A difference names the first frame or
// write that differs.
#include "scenario.h"

#include "common/state_file.h"
#include "sim/session/narrate.h"
#include "sim/session/report.h"

#include <filesystem>
#include <fstream>

#ifdef ZORPA_TNS_PATH

namespace {

using sim::Model;

struct Case {
    const char* name;
    sim::KeypadKind keypad;
    int32_t freezeAt;
    std::vector<uint8_t> stateFile; // written before the script; empty: none
    bool hasStateFile;
    const char* script;
    // Silent errors: the thresholds (of freezeAt too) are the colour
    // model's CPU MHz, halved on the grey-scale model, whose CPU runs at half
    // of Base. None for the cases above them.
    sim::ErrorModel errors = {};
    bool everyModel = false; // also on the CM and the CX of hardware W, not only grey and colour
};

std::vector<uint8_t> record(int32_t config, int32_t phase, int32_t test = 0, int32_t ceiling = 0,
                            int32_t freeze = 0) {
    return sim::encodeStateFile(StateRecord{config, phase, test, ceiling, freeze});
}

const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"Keys",
         sim::KeypadKind::Clickpad,
         0,
         {},
         false,
         "launch\npress up\npress minus\npress enter\npress down 2\npress plus\npress 6\n"
         "press 4\npress 8\npress 2\npress right\npress left\npress 5\npress var\npress shift\n"
         "press click\npress esc\n",
         {},
         true},
        {"Touchpad",
         sim::KeypadKind::Touchpad,
         0,
         {},
         false,
         "launch\npress up\npress right\npress click\npress left\ntouch 10 10\nuntouch\n"
         "touch 1164 1600\nuntouch\npress enter\npress down\npress plus\npress esc\n"},
        {"KeysTogether",
         sim::KeypadKind::Clickpad,
         0,
         {},
         false,
         "launch\nhold plus\nhold minus\nrelease plus\nrelease minus\npress enter\n"},
        {"Search",
         sim::KeypadKind::Touchpad,
         204,
         {},
         false,
         "install /documents/ndless/startup/zorpa.tns\npower-on\nreset\nreset\nreset\n",
         {},
         true},
        {"SearchAsTheCopy",
         sim::KeypadKind::Clickpad,
         130,
         {},
         false,
         "install /documents/ndless/startup/z/z.tns\npower-on\nreset\nreset\n",
         {},
         true},
        {"PowerOnApply", sim::KeypadKind::Clickpad, 0, record(0x00109002, 0), true,
         "install /documents/ndless/startup/zorpa.tns\npower-on\n", {}, true},
        {"DamagedStateFile",
         sim::KeypadKind::Clickpad,
         0,
         {},
         true,
         "install /documents/ndless/startup/zorpa.tns\npower-on\nlaunch\npress enter\n"},
        {"LoadASearch", sim::KeypadKind::Clickpad, 180, record(0x00141002, 3, 0x00141002), true,
         "launch\npress shift\nreset\n"},
        {"EscapeDuringSearch",
         sim::KeypadKind::Clickpad,
         130,
         {},
         false,
         "install /documents/ndless/startup/z/z.tns\npower-on\nhold esc\nreset\nlaunch\n"
         "release esc\nlaunch\n"},
        // Errors from Base 186 under a freeze at 204: found twice, settled
        // below them without a reset.
        {"SearchWithErrors",
         sim::KeypadKind::Clickpad,
         204,
         {},
         false,
         "install /documents/ndless/startup/zorpa.tns\npower-on\n",
         {186, 100, 0, {}}},
        // Only the first word that errs goes wrong, at a chance an action: the
        // error is found once, not believed, and the search climbs on to the
        // freeze.
        {"SearchWithOneError",
         sim::KeypadKind::Touchpad,
         204,
         {},
         false,
         "install /documents/ndless/startup/zorpa.tns\npower-on\nreset\nreset\n",
         {180, 40, 11, {1}}},
    };
    return all;
}

struct Param {
    size_t caseIndex;
    Model model;
    zt::EngineChoice arm;
};

void PrintTo(const Param& p, std::ostream* os) {
    *os << cases()[p.caseIndex].name << " " << sim::modelName(p.model) << " " << p.arm.name;
}

std::vector<uint8_t> tnsBytes() {
    std::ifstream in(ZORPA_TNS_PATH, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Everything a run leaves that must not depend on the engine.
struct Outcome {
    std::vector<uint64_t> frames;
    std::vector<sim::ClockWrite> clockWrites;
    std::vector<std::string> fileEvents;
    std::map<std::string, std::vector<uint8_t>> files;
    std::string summary;
    std::string fault;
};

Outcome runCase(const Case& c, Model model, std::unique_ptr<sim::Engine> engine) {
    zt::StoreDir store;
    sim::DeviceConfig config;
    config.model = model;
    config.keypad = c.keypad;
    config.freezeAtMHz = c.freezeAt;
    config.errors = c.errors;
    if (c.errors.fromMHz != 0 && model == Model::Grey) {
        config.freezeAtMHz /= 2;
        config.errors.fromMHz /= 2;
    }
    config.storeDir = store.path();
    sim::Session session(config, std::move(engine));
    sim::Device& d = session.device();
    d.store().makeDir("/documents");
    d.store().makeDir("/documents/ndless");
    if (c.hasStateFile) {
        d.store().writeAll(STATE_FILE_PATH, c.stateFile);
    }
    zt::runClosingDialogs(session, c.script);
    Outcome o;
    o.frames = d.frameHashes();
    o.clockWrites = d.clockWrites();
    for (const auto& e : d.events()) {
        using K = sim::Event::Kind;
        if (e.kind == K::FileCreated || e.kind == K::FileWritten || e.kind == K::FileRemoved ||
            e.kind == K::DirCreated || e.kind == K::DirRemoved) {
            o.fileEvents.push_back(sim::eventText(d.model(), e));
        }
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(store.path())) {
        if (entry.is_regular_file()) {
            std::string path = entry.path().string().substr(store.path().size());
            o.files[path] = *d.store().readAll(path);
        }
    }
    o.summary = sim::summaryJson(d);
    o.fault = d.faultReason();
    return o;
}

class Differential : public ::testing::TestWithParam<Param> {};

TEST_P(Differential, EnginesGiveTheSameBytes) {
    const Case& c = cases()[GetParam().caseIndex];
    std::vector<uint8_t> tns = tnsBytes();
    ASSERT_FALSE(tns.empty());
    Outcome native = runCase(c, GetParam().model, std::make_unique<sim::NativeEngine>("", tns));
    Outcome arm = runCase(c, GetParam().model, zt::makeEngineFor(GetParam().arm));
    EXPECT_EQ(arm.fault, "");

    size_t n = std::min(native.frames.size(), arm.frames.size());
    for (size_t i = 0; i < n; ++i) {
        ASSERT_EQ(native.frames[i], arm.frames[i]) << "first differing frame: " << i + 1;
    }
    EXPECT_EQ(native.frames.size(), arm.frames.size());
    n = std::min(native.clockWrites.size(), arm.clockWrites.size());
    for (size_t i = 0; i < n; ++i) {
        const auto& a = native.clockWrites[i];
        const auto& b = arm.clockWrites[i];
        ASSERT_TRUE(a.boot == b.boot && a.address == b.address && a.value == b.value &&
                    a.interrupts == b.interrupts)
            << "first differing clock write: " << i + 1 << " (native " << std::hex << a.address
            << " <- " << a.value << " interrupts " << a.interrupts << ", ARM " << b.address
            << " <- " << b.value << " interrupts " << b.interrupts << ")";
    }
    EXPECT_EQ(native.clockWrites.size(), arm.clockWrites.size());
    EXPECT_EQ(native.fileEvents, arm.fileEvents);
    EXPECT_EQ(native.files, arm.files);
    EXPECT_EQ(native.summary, arm.summary);
}

std::vector<Param> params() {
    std::vector<Param> out;
    auto engines = zt::allEngines();
    for (size_t i = 0; i < cases().size(); ++i) {
        std::vector<Model> models{Model::Grey, Model::Colour};
        if (cases()[i].everyModel) {
            models.insert(models.end(), {Model::CM, Model::CXW});
        }
        for (Model m : models) {
            for (const auto& e : engines) {
                if (e.loadAddress != 0) {
                    // Each ARM engine in fast mode and in strict mode, with
                    // the busy wait fast-forwarded; and in fast mode
                    // without (strict mode's runs without it are compared
                    // with its runs with it in arm_fastforward_test).
                    out.push_back({i, m, e});
                    out.push_back({i, m, zt::EngineChoice{e.name + "Strict", e.loadAddress, true}});
                    out.push_back(
                        {i, m,
                         zt::EngineChoice{e.name + "NoFastForward", e.loadAddress, false, false}});
                }
            }
        }
    }
    return out;
}

std::string paramName(const ::testing::TestParamInfo<Param>& info) {
    const char* models[] = {"_Grey_", "_Colour_", "_Cm_", "_CxW_", "_CxIi_"};
    return std::string(cases()[info.param.caseIndex].name) +
           models[static_cast<int>(info.param.model)] + info.param.arm.name;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, Differential, ::testing::ValuesIn(params()), paramName);

} // namespace

#else

TEST(Differential, NeedsTheHandheldBuild) {
    GTEST_SKIP() << "no zorpa.tns: the cross toolchain (arm-none-eabi-g++) was not found";
}

#endif
