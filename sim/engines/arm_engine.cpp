// The ARM engine itself (arm_engine.h): loading a program file and the ELF
// file beside it, one run a start, and the figures it keeps as JSON (each
// start's figures are taken in arm_stats.cpp).
#include "common/elf_file.h"
#include "sim/device/handheld_map.h"
#include "sim/device/zehn_loader.h"
#include "sim/engines/arm_run.h"
#include "sim/shared/errors.h"
#include "sim/shared/host_file.h"
#include "sim/shared/text.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <fstream>
#include <iterator>

namespace sim {

namespace {

// Builds one JSON object by hand. An empty list gives {"count": 0, "each": []}, with min, max and
// mean left out, so a reader of the figures must not count on those keys.
std::string passFigures(const std::vector<uint64_t>& counts) {
    std::string out = "{\"count\": " + std::to_string(counts.size());
    // The guard matters: on an empty list min_element would return the end iterator, which must
    // not be dereferenced, and the mean would divide by zero.
    if (!counts.empty()) {
        uint64_t total = 0;
        for (uint64_t c : counts) {
            total += c;
        }
        out += ", \"min\": " + std::to_string(*std::min_element(counts.begin(), counts.end()));
        out += ", \"max\": " + std::to_string(*std::max_element(counts.begin(), counts.end()));
        // Integer division drops the fraction: passes of 3 and 4 instructions give a mean of 3.
        out += ", \"mean\": " + std::to_string(total / counts.size());
    }
    out += ", \"each\": [";
    for (size_t i = 0; i < counts.size(); ++i) {
        out += (i > 0 ? ", " : "") + std::to_string(counts[i]);
    }
    return out + "]}";
}

// The largest ELF file read beside a program file for its symbols: 64 MiB,
// far above a build with debugging information (the program file itself is
// at most 2 MiB).
const size_t ELF_FILE_LIMIT = 64u << 20;

// The ELF file at `path` when it is there and its loaded bytes are those
// of `programFile` from the image's file offset (imageFileOffset); else nothing. Only a regular
// file within ELF_FILE_LIMIT is read, without blocking: a FIFO or a device there is passed over.
std::unique_ptr<zorpa::ElfFile> elfMatching(const std::string& path,
                                            const std::vector<uint8_t>& programFile) {
    HostFileProblem problem;
    auto bytes = readBoundedFile(path, ELF_FILE_LIMIT, problem);
    if (!bytes) {
        return nullptr;
    }
    std::unique_ptr<zorpa::ElfFile> elf;
    try {
        elf = std::make_unique<zorpa::ElfFile>(std::move(*bytes));
    } catch (const zorpa::ElfError&) {
        return nullptr;
    }
    for (const auto& ph : elf->segments()) {
        if (ph.p_type != PT_LOAD || ph.p_filesz == 0) {
            continue;
        }
        uint64_t inFile = imageFileOffset(programFile) + static_cast<uint64_t>(ph.p_vaddr);
        const auto& bytes = elf->bytes();
        if (uint64_t{ph.p_offset} + ph.p_filesz > bytes.size() ||
            inFile + ph.p_filesz > programFile.size() ||
            std::memcmp(bytes.data() + ph.p_offset, programFile.data() + inFile, ph.p_filesz) !=
                0) {
            return nullptr;
        }
    }
    return elf;
}

} // namespace

ArmEngine::ArmEngine(std::vector<uint8_t> file, std::optional<uint32_t> loadAddress, ArmMode mode)
    : file_(std::move(file)), loadAddress_(loadAddress), mode_(mode) {
    kept_.stats.imageBytes = static_cast<uint32_t>(file_.size());
}

// Defined here, where ElfFile is a complete type; the header only declares it, and the unique_ptr
// needs the full type to delete it.
ArmEngine::~ArmEngine() = default;

ArmKept::ArmKept() = default;
ArmKept::~ArmKept() = default;

std::unique_ptr<ArmEngine> ArmEngine::fromFile(const std::string& path,
                                               std::optional<uint32_t> loadAddress, ArmMode mode) {
    HostFileProblem problem;
    auto read = readBoundedFile(path, PROGRAM_FILE_LIMIT, problem);
    if (!read) {
        throw InputError("--program " + path + ": cannot read the file");
    }
    std::vector<uint8_t> bytes = std::move(*read);
    if (!isProgramFile(bytes)) {
        throw InputError("--program " + path + ": not a program file (it must begin with PRG\\0)");
    }
    auto engine = std::make_unique<ArmEngine>(std::move(bytes), loadAddress, mode);
    std::string elf = path;
    if (elf.size() > 4 && elf.compare(elf.size() - 4, 4, ".tns") == 0) {
        elf.resize(elf.size() - 4);
    }
    engine->elf_ = elfMatching(elf + ".elf", engine->file_);
    return engine;
}

std::string ArmEngine::functionAt(uint32_t imageOffset) const {
    if (!elf_) {
        return "";
    }
    std::string raw = elf_->functionAt(imageOffset);
    int status = 0;
    // The demangler returns a malloc'd buffer, or null with a nonzero status for a name it cannot
    // read, such as a plain C one; the raw name then stands. The text is copied into `name` before
    // the buffer is freed.
    char* demangled = abi::__cxa_demangle(raw.c_str(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled != nullptr ? demangled : raw;
    std::free(demangled);
    return name;
}

void ArmEngine::runProgram(Device& device, const std::vector<uint8_t>& file,
                           const std::vector<std::string>& argv) {
    ArmRun run(*this, kept_, device, file);
    run.execute(argv);
    ++starts_;
}

std::string ArmEngine::statsJson() const {
    const ArmStats& s = kept_.stats;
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
               ", \"load_address\": " + jsonString(hexWord(st.loadAddress)) +
               ", \"instructions\": " + std::to_string(st.instructions) +
               ", \"end\": " + jsonString(st.end) + "}";
    }
    return out + "]}";
}

} // namespace sim
