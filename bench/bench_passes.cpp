// The interactive session (in fast and strict mode), the search rehearsal
// with the power-on apply after it, and backloop.tns: their instructions a
// pass, stack, heap and rates.
#include "bench/zorpa_bench.h"

#include "graphics/s_screen.h"
#include "graphics/screen.h"

#include <algorithm>

// The platform layer's cached hardware type (platform/services.cpp), set
// here to draw the reference picture for a model without a device.
extern int32_t _hwtype;

namespace bench {

namespace {

// The keys of the interactive session: every kind of change the panel makes.
const Key SESSION_KEYS[] = {Key::Right, Key::Down, Key::Minus, Key::Enter,
                            Key::Var,   Key::Up,   Key::Shift, Key::Plus};

uint64_t maxOf(const std::vector<uint64_t>& v) {
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

uint64_t meanOf(const std::vector<uint64_t>& v) {
    uint64_t total = 0;
    for (uint64_t x : v) {
        total += x;
    }
    return v.empty() ? 0 : total / v.size();
}

// The frame the program's own picture drawing makes of `back` on `model`.
std::vector<uint8_t> referenceFrame(Model model) {
    bool colour = model == Model::Colour;
    _hwtype = colour ? 1 : 0;
    mode_bits = colour ? 16 : 4;
    std::vector<uint8_t> frame(colour ? BUFFER_BYTES_COLOUR : BUFFER_BYTES_GREY, 0);
    dispBufImgRGB(frame.data(), 0, 0, back, BACK_WIDTH, BACK_HEIGHT);
    _hwtype = -1;
    mode_bits = 4;
    return frame;
}

// The interactive session in `mode`: the program launched, the session's
// keys, then Esc. `heapInUse`: the heap while the program waits for a key.
std::unique_ptr<Bench> interactiveSession(Model model, const std::string& tns, sim::ArmMode mode,
                                          uint32_t& heapInUse) {
    const std::string name = modelName(model);
    auto interactive = std::make_unique<Bench>(model, tns, 0, mode);
    interactive->timed([&] { interactive->session->launch(); });
    for (Key k : SESSION_KEYS) {
        interactive->timed([&] { interactive->session->press(k); });
    }
    // The program waits for a key here: its heap holds what the main loop uses.
    if (!interactive->session->programRunning()) {
        throw Failure(name + ": the program ended before Esc");
    }
    heapInUse = interactive->stats().heapInUseBytes;
    interactive->timed([&] { interactive->session->press(Key::Esc); });
    interactive->expectReturned("interactive session");
    const auto& ip = interactive->stats().interactivePasses;
    // Every frame of the session comes from an interactive pass.
    if (ip.size() < 2 || ip.size() != static_cast<size_t>(interactive->dev().frames())) {
        throw Failure(name + ": " + std::to_string(ip.size()) + " interactive passes for " +
                      std::to_string(interactive->dev().frames()) + " frames");
    }
    return interactive;
}

// Strict mode's rate on the interactive session, whose figures must be
// fast mode's.
double strictRate(Model model, const std::string& tns, const sim::ArmStats& fast) {
    uint32_t heap = 0;
    auto strict = interactiveSession(model, tns, sim::ArmMode::Strict, heap);
    if (strict->stats().interactivePasses != fast.interactivePasses ||
        strict->stats().heapInUseBytes != fast.heapInUseBytes) {
        throw Failure(std::string(modelName(model)) +
                      ": strict mode's interactive session differs from fast mode's");
    }
    return double(strict->instructions()) / strict->seconds;
}

} // namespace

PanelFigures measurePanel(const std::string& tns) {
    PanelFigures f;
    uint32_t heap = 0;
    auto interactive = interactiveSession(Model::CXW, tns, sim::ArmMode::Fast, heap);
    if (!interactive->dev().panelTransposed()) {
        throw Failure("cx-w: the program did not run on the native panel");
    }
    const auto& ip = interactive->stats().interactivePasses;
    f.passMax = maxOf(ip);
    f.passMean = meanOf(ip);
    f.passes = ip.size();
    Bench search(Model::CXW, tns, freezeAt(Model::CXW));
    rehearse(search);
    size_t appliesBefore = search.stats().powerOnApply.size();
    search.timed([&] { search.session->powerOn(); });
    search.expectReturned("cx-w: power-on after the search");
    if (search.stats().powerOnApply.size() <= appliesBefore ||
        search.stats().searchPasses.empty()) {
        throw Failure("cx-w: the search rehearsal made no search pass or power-on apply");
    }
    f.apply = search.stats().powerOnApply.back();
    f.searchMax = maxOf(search.stats().searchPasses);
    return f;
}

Figures measure(Model model, const std::string& tns, const std::string& plainTns) {
    Figures f;
    const std::string name = modelName(model);

    auto interactive = interactiveSession(model, tns, sim::ArmMode::Fast, f.heapInUse);
    const auto& ip = interactive->stats().interactivePasses;
    f.passMax = maxOf(ip);
    f.passMean = meanOf(ip);
    f.passes = ip.size();
    f.strictRate = strictRate(model, tns, interactive->stats());

    // The search rehearsal, then the power-on apply of the word it found.
    Bench search(model, tns, freezeAt(model));
    rehearse(search);
    size_t appliesBefore = search.stats().powerOnApply.size();
    search.timed([&] { search.session->powerOn(); });
    search.expectReturned("power-on after the search");
    const auto& applies = search.stats().powerOnApply;
    if (applies.size() <= appliesBefore) {
        throw Failure(name + ": the power-on after the search wrote no clock word");
    }
    f.apply = applies.back();
    const auto& sp = search.stats().searchPasses;
    if (sp.empty()) {
        throw Failure(name + ": the search rehearsal made no search pass");
    }
    f.searchMax = maxOf(sp);
    f.searchMean = meanOf(sp);
    f.searchPasses = sp.size();

    // The plain loop.
    Bench plain(model, plainTns);
    // The frame it showed (the OS's screen replaces it once it returns).
    std::vector<uint8_t> shown;
    plain.dev().addObserver([&](const sim::Event& e) {
        if (e.kind == sim::Event::Kind::Frame) {
            shown.assign(plain.dev().frame(), plain.dev().frame() + plain.dev().frameBytes());
        }
    });
    plain.timed([&] { plain.session->launch(); });
    plain.expectReturned("backloop.tns");
    if (plain.dev().exitCode() != 0 || plain.dev().frames() != 1 ||
        plain.stats().starts.size() != 1) {
        throw Failure(name + ": backloop.tns did not show one frame and return 0");
    }
    auto want = referenceFrame(model);
    if (shown != want) {
        throw Failure(name + ": backloop.tns's frame is not the program's background picture");
    }
    f.plain = plain.stats().starts[0].instructions;

    f.peakStack = std::max({interactive->stats().peakStackBytes, search.stats().peakStackBytes,
                            plain.stats().peakStackBytes});
    f.instructions = interactive->instructions() + search.instructions() + plain.instructions();
    f.executed = interactive->executed() + search.executed() + plain.executed();
    f.seconds = interactive->seconds + search.seconds + plain.seconds;
    return f;
}

} // namespace bench
