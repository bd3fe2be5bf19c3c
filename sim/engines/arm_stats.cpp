// The ARM engine itself, and the figures it keeps: instruction counts, the
// main-loop passes (from the device's frames and clock writes and the key
// reads the engine sees), the stack's peak and the heap.
#include "sim/cli/report.h"
#include "sim/cli/script.h"
#include "sim/device/handheld_map.h"
#include "sim/engines/arm_run.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace sim {

namespace {

// The word the stack is filled with at the entry (arm_run.cpp).
const uint32_t STACK_PAINT = 0x57ACC0DEu;

std::string passFigures(const std::vector<uint64_t>& counts) {
    std::string out = "{\"count\": " + std::to_string(counts.size());
    if (!counts.empty()) {
        uint64_t total = 0;
        for (uint64_t c : counts) {
            total += c;
        }
        out += ", \"min\": " + std::to_string(*std::min_element(counts.begin(), counts.end()));
        out += ", \"max\": " + std::to_string(*std::max_element(counts.begin(), counts.end()));
        out += ", \"mean\": " + std::to_string(total / counts.size());
    }
    out += ", \"each\": [";
    for (size_t i = 0; i < counts.size(); ++i) {
        out += (i > 0 ? ", " : "") + std::to_string(counts[i]);
    }
    return out + "]}";
}

} // namespace

// ---- The engine ----

ArmEngine::ArmEngine(std::vector<uint8_t> file, std::optional<uint32_t> loadAddress, ArmMode mode)
    : file_(std::move(file)), loadAddress_(loadAddress), mode_(mode) {
    stats_.imageBytes = static_cast<uint32_t>(file_.size());
}

ArmEngine::~ArmEngine() = default;

std::unique_ptr<ArmEngine> ArmEngine::fromFile(const std::string& path,
                                               std::optional<uint32_t> loadAddress, ArmMode mode) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw InputError("--program " + path + ": cannot read the file");
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    if (!isProgramFile(bytes)) {
        throw InputError("--program " + path + ": not a program file (it must begin with PRG\\0)");
    }
    return std::make_unique<ArmEngine>(std::move(bytes), loadAddress, mode);
}

void ArmEngine::runProgram(Device& device, const std::vector<uint8_t>& file,
                           const std::vector<std::string>& argv) {
    ArmRun run(*this, device, file);
    run.execute(argv);
    ++starts_;
}

std::string ArmEngine::statsJson() const {
    const ArmStats& s = stats_;
    uint64_t instructions = 0;
    for (const auto& st : s.starts) {
        instructions += st.instructions;
    }
    std::string out = "{\"engine\": \"arm\"";
    out += ", \"image_bytes\": " + std::to_string(s.imageBytes);
    out += ", \"instructions\": " + std::to_string(instructions);
    out += ", \"interactive_passes\": " + passFigures(s.interactivePasses);
    out += ", \"search_passes\": " + passFigures(s.searchPasses);
    out += ", \"power_on_apply\": " + passFigures(s.powerOnApply);
    out += ", \"stack_budget_bytes\": " + std::to_string(ARM_STACK_BUDGET);
    out += ", \"peak_stack_bytes\": " + std::to_string(s.peakStackBytes);
    out += ", \"heap_peak_bytes\": " + std::to_string(s.heapPeakBytes);
    out += ", \"heap_in_use_bytes\": " + std::to_string(s.heapInUseBytes);
    out += ", \"starts\": [";
    for (size_t i = 0; i < s.starts.size(); ++i) {
        const auto& st = s.starts[i];
        out += std::string(i > 0 ? ", " : "") + "{\"boot\": " + std::to_string(st.boot) +
               ", \"load_address\": " + jsonString(hw::hex(st.loadAddress)) +
               ", \"instructions\": " + std::to_string(st.instructions) +
               ", \"end\": " + jsonString(st.end) + "}";
    }
    return out + "]}";
}

// ---- One start's figures ----

// Instructions up to and including the one executing now.
uint64_t ArmRun::instructionsSoFar() const {
    if (lastPc_ < blockAddress_) {
        return instructions_;
    }
    return std::min<uint64_t>(instructions_, beforeBlock_ + (lastPc_ - blockAddress_) / 4 + 1);
}

// The program's own heap: every live block but its image.
void ArmRun::noteHeap() {
    uint32_t total = 0;
    for (const auto& [address, size] : device_.allocations()) {
        if (address != load_) {
            total += size;
        }
    }
    engine_.stats_.heapInUseBytes = total;
    engine_.stats_.heapPeakBytes = std::max(engine_.stats_.heapPeakBytes, total);
}

void ArmRun::publish() {
    ArmStats& s = engine_.stats_;
    ArmStats::Start& start = s.starts[startIndex_];
    start.boot = device_.boots();
    start.loadAddress = load_;
    start.instructions = instructions_;
    start.end = runStateName(device_.runState());
    s.imageBytes = static_cast<uint32_t>(file_.size());
    s.peakStackBytes = std::max(s.peakStackBytes, ARM_STACK_TOP - lowestStack_);
}

// Fast mode sees no stack access but those it carries out: the lowest word
// that lost the paint of the entry gives the peak.
void ArmRun::scanStack() {
    if (strict_ || uc_ == nullptr) {
        return;
    }
    const uint8_t* stack = peek(stackBase_, ARM_STACK_BUDGET);
    for (uint32_t at = 0; stackBase_ + at < lowestStack_; at += 4) {
        uint32_t w;
        std::memcpy(&w, stack + at, 4);
        if (w != STACK_PAINT) {
            lowestStack_ = stackBase_ + at;
            break;
        }
    }
    engine_.stats_.peakStackBytes =
        std::max(engine_.stats_.peakStackBytes, ARM_STACK_TOP - lowestStack_);
}

// The program read a key, drew a frame or called a service: it is not hung.
void ArmRun::progress() {
    lastProgress_ = instructionsSoFar();
}

// A key read begins the next main-loop pass; the frame before it, if no
// clock write came first, ended an interactive pass.
void ArmRun::keyRead() {
    progress();
    lastKeyRead_ = instructionsSoFar();
    if (pendingPass_) {
        engine_.stats_.interactivePasses.push_back(*pendingPass_);
        pendingPass_.reset();
    }
}

// A frame ends the pass begun by the last key read.
void ArmRun::frameDrawn() {
    progress();
    frameSeen_ = true;
    if (pendingPass_) {
        engine_.stats_.interactivePasses.push_back(*pendingPass_);
    }
    pendingPass_.reset();
    if (lastKeyRead_) {
        pendingPass_ = instructionsSoFar() - *lastKeyRead_;
        lastKeyRead_.reset();
    }
}

// A clock write right after a frame: that pass was a step of the search.
void ArmRun::clockWritten() {
    if (pendingPass_) {
        engine_.stats_.searchPasses.push_back(*pendingPass_);
        pendingPass_.reset();
    }
}

} // namespace sim
