#include "sim/engines/arm_engine.h"
#include "sim/device/handheld_map.h"
#include "sim/cli/report.h"
#include "sim/cli/script.h"

#include <unicorn/unicorn.h>

#include <elf.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <fstream>
#include <iterator>
#include <memory>

namespace sim {

namespace {

// ---- The handheld as the engine sets it up ----

// Register pages: the 0x900xxxxx peripherals, the LCD controller and the
// interrupt controller. Every access goes to the device model.
struct Page {
    uint32_t base;
    uint32_t size;
};
const Page REGISTER_PAGES[] = {
    {0x90000000u, 0x00100000u}, {0xC0000000u, 0x1000u}, {0xDC000000u, 0x1000u}};
// Internal SRAM is mirrored at address 0 (the exception vectors).
const uint32_t SRAM_BASE = 0xA4000000u;
const uint32_t SRAM_MIRROR = 0x00000000u;

// Accesses this far below the stack's budget are reported as an overflow.
const uint32_t STACK_GUARD = 1u << 20;
// The program file sits in its heap block from here on: "PRG\0" comes first.
const uint32_t IMAGE_OFFSET = 4;
// Without --load-address the block's address moves through a 4 KiB window
// in steps that are 4 but not 8 modulo 8, so successive starts alternate
// between an 8-aligned and a merely 4-aligned image.
const uint32_t LOAD_WINDOW = 0x1000u;
const uint32_t LOAD_STEP = 0x2A4u;
// --load-address: the block is asked for at this alignment, so that exactly
// one heap address fits.
const uint32_t EXACT_ALIGNMENT = 1u << 24;
// The launcher's data area: the keypad-type byte is at offset 0, argv from
// ARGV_OFFSET on, the trapped return address in the area's last word.
const uint32_t ARGV_OFFSET = 0x10;
// An undefined instruction, in case the return address were ever executed.
const uint32_t TRAP_WORD = 0xE7F000F0u;

// What a service leaves in the registers it may change (r1-r4, r12, and r0
// of a service with no result): fixed values no program can mistake for its own.
const uint32_t SCRAMBLE_R0 = 0xDEAD0000u;
const uint32_t SCRAMBLE_R1 = 0xDEAD0001u;
const uint32_t SCRAMBLE_R2 = 0xDEAD0002u;
const uint32_t SCRAMBLE_R3 = 0xDEAD0003u;
const uint32_t SCRAMBLE_R4 = 0xDEAD0004u;
const uint32_t SCRAMBLE_R12 = 0xDEAD000Cu;

// The device checks a formatted print against this bound, as on the host.
const uint32_t PRINT_ROOM = 4096;

const uint32_t CPSR_SUPERVISOR_MASKED = 0x000001D3u; // svc mode, IRQ and FIQ off, ARM state
const uint32_t CPSR_INTERRUPT_BITS = 0xC0u;
const uint32_t CPSR_THUMB = 0x20u;
const uint32_t SWI_INTERRUPT = 2;

// mcr p15, 0, rX, c7, c0, 4: the ARM926's wait for interrupt.
bool isWaitForInterrupt(uint32_t insn) {
    return (insn & 0x0FFF0FFFu) == 0x0E070F90u;
}

// ldrd / strd (ARMv5TE): cond 000P UIW0 Rn Rt xxxx 11S1 xxxx.
bool isDoubleword(uint32_t insn) {
    return (insn >> 28) != 0xF && (insn & 0x0E1000D0u) == 0x000000D0u;
}

std::string hex(uint32_t v) {
    return hexWord(v);
}

std::string exceptionName(uint32_t intno) {
    switch (intno) {
    case 1:
        return "undefined instruction";
    case 3:
        return "prefetch abort";
    case 4:
        return "data abort";
    case 5:
        return "interrupt";
    case 6:
        return "fast interrupt";
    case 7:
        return "breakpoint";
    default:
        return "exception " + std::to_string(intno);
    }
}

} // namespace

// ---- One start of the program ----

class ArmRun {
  public:
    ArmRun(ArmEngine& engine, Device& device, const std::vector<uint8_t>& file)
        : engine_(engine), device_(device), file_(file) {}
    ~ArmRun() {
        if (uc_ != nullptr) {
            // Unicorn 2.0.1 frees the code bitmap it keeps for a page that
            // holds both translated code and data written often (the early
            // part of zorpa.tns) when that page's translations go, not on
            // close: drop the image's translations first.
            if (imageEnd_ > load_) {
                uc_ctl_remove_cache(uc_, load_, imageEnd_);
            }
            uc_close(uc_);
        }
    }
    ArmRun(const ArmRun&) = delete;
    ArmRun& operator=(const ArmRun&) = delete;

    void execute(const std::vector<std::string>& argv);

  private:
    // A piece of memory the program may use.
    struct Area {
        uint32_t base = 0;
        uint32_t end = 0; // one past the last byte
        const char* what = "";
    };
    struct MmioPage {
        ArmRun* run;
        uint32_t base;
    };
    class PrintArgsFromRegisters;

    // Setting up.
    bool placeImage();
    bool setUpEmulator();
    bool placeArguments(const std::vector<std::string>& argv, uint32_t& argvAddress);
    void loop();
    void finish();

    // Memory of the program.
    bool findArea(uint32_t address, uint32_t length, Area& area);
    const uint8_t* peek(uint32_t address, uint32_t length) const;
    uint32_t wordAt(uint32_t address) const;
    bool inStack(uint32_t address) const {
        return address >= stackBase_ && address < ARM_STACK_TOP;
    }
    bool inRegisterPage(uint32_t address) const;

    // Faults: the device is halted with a report, emulation stops.
    void fault(const std::string& what, uint32_t pc, std::optional<uint32_t> address);
    std::string context(uint32_t pc);
    void stop();
    // After every device call: stops emulation when the device halted.
    bool halted();

    // Service arguments, checked; null (after a fault) when not the program's.
    uint8_t* bytes(uint32_t address, uint64_t length, const std::string& what);
    const char* text(uint32_t address, const std::string& what);
    uint32_t roomAt(uint32_t address);

    // Hooks.
    static void onBlock(uc_engine* uc, uint64_t address, uint32_t size, void* self);
    static void onCode(uc_engine* uc, uint64_t address, uint32_t size, void* self);
    static void onMemory(uc_engine* uc, uc_mem_type type, uint64_t address, int size, int64_t value,
                         void* self);
    static bool onUnmapped(uc_engine* uc, uc_mem_type type, uint64_t address, int size,
                           int64_t value, void* self);
    static void onInterrupt(uc_engine* uc, uint32_t intno, void* self);
    static uint64_t onRegisterRead(uc_engine* uc, uint64_t offset, unsigned size, void* page);
    static void onRegisterWrite(uc_engine* uc, uint64_t offset, unsigned size, uint64_t value,
                                void* page);
    void block(uint32_t address, uint32_t size);
    void memory(bool write, uint32_t address, int size);
    void service();
    bool dispatch(uint32_t number, const uint32_t (&r)[4], uint32_t sp,
                  std::optional<uint32_t>& result);
    uint64_t registerRead(uint32_t address, unsigned size);
    void registerWrite(uint32_t address, unsigned size, uint64_t value);

    // Statistics.
    uint64_t instructionsSoFar() const;
    void noteHeap();
    // Brings this start's figures in the engine's statistics up to date; done
    // before every device call, since the session may read them while the
    // program waits inside one.
    void publish();

    ArmEngine& engine_;
    Device& device_;
    const std::vector<uint8_t>& file_;
    uc_engine* uc_ = nullptr;
    std::vector<std::unique_ptr<MmioPage>> pages_;

    uint32_t load_ = 0;     // the heap block holding the file
    uint32_t imageEnd_ = 0; // one past its last byte
    uint8_t* imageHost_ = nullptr;
    std::vector<bool> doubleword_; // per word of the file: an ldrd/strd encoding
    uint32_t stackBase_ = ARM_STACK_TOP - ARM_STACK_BUDGET;
    uint32_t trap_ = 0; // the return address handed to the program
    uint32_t lowestStack_ = ARM_STACK_TOP;
    size_t startIndex_ = 0; // this start's entry in the statistics

    uint32_t lastPc_ = 0; // the instruction executing now
    int accessIndex_ = 0; // memory accesses it has made so far
    uint32_t blockAddress_ = 0;
    uint64_t beforeBlock_ = 0; // instructions before the current block
    uint64_t instructions_ = 0;
    Area heapCache_; // the heap block last accessed
    bool stopping_ = false;
    bool ownFault_ = false;

    // Main-loop passes (absolute addresses, when the symbols are known).
    std::optional<uint32_t> resetConsole_, searchBegin_, searchStep_;
    std::optional<uint64_t> passStart_;
    bool passIsSearch_ = false;
    bool passSeen_ = false;
    bool clockWritten_ = false;
};

// The variable arguments of a formatted print: the registers after the
// fixed arguments, then the words on the caller's stack from sp up.
class ArmRun::PrintArgsFromRegisters : public PrintArgs {
  public:
    PrintArgsFromRegisters(ArmRun& run, std::vector<uint32_t> registers, uint32_t sp)
        : run_(run), registers_(std::move(registers)), sp_(sp) {}
    int32_t nextInt() override { return static_cast<int32_t>(next()); }
    const char* nextString() override {
        uint32_t address = next();
        if (run_.stopping_) {
            return nullptr;
        }
        return run_.text(address, "a string argument of the print");
    }

  private:
    uint32_t next() {
        if (index_ < registers_.size()) {
            return registers_[index_++];
        }
        uint32_t at = sp_ + 4 * static_cast<uint32_t>(index_++ - registers_.size());
        const uint8_t* p = run_.bytes(at, 4, "a print argument on the stack");
        uint32_t v = 0;
        if (p != nullptr) {
            std::memcpy(&v, p, 4);
        }
        return v;
    }
    ArmRun& run_;
    std::vector<uint32_t> registers_;
    uint32_t sp_;
    size_t index_ = 0;
};

// ---- Setting up ----

// The loader's heap block: exactly the file's size, not zeroed, filled with
// the file's bytes.
bool ArmRun::placeImage() {
    auto size = static_cast<uint32_t>(file_.size());
    uint32_t wanted = 0;
    if (engine_.loadAddress_) {
        wanted = *engine_.loadAddress_;
        load_ = device_.allocAligned(size, EXACT_ALIGNMENT, wanted % EXACT_ALIGNMENT);
    } else {
        uint32_t offset = static_cast<uint32_t>(engine_.starts_) * LOAD_STEP % LOAD_WINDOW;
        load_ = device_.allocAligned(size, LOAD_WINDOW, offset);
    }
    if (load_ == 0) {
        ownFault_ = true;
        device_.halt(RunState::Fault, "boot " + std::to_string(device_.boots()) +
                                          ": the loader cannot allocate " + std::to_string(size) +
                                          " bytes for the program file");
        return false;
    }
    if (engine_.loadAddress_ && load_ != wanted) {
        ownFault_ = true;
        device_.halt(RunState::Fault,
                     "boot " + std::to_string(device_.boots()) + ": --load-address " + hex(wanted) +
                         " is not an address the heap can give a block of " + std::to_string(size) +
                         " bytes (the heap gave " + hex(load_) + ")");
        return false;
    }
    imageEnd_ = load_ + size;
    imageHost_ = device_.hostPointer(load_, size);
    std::memcpy(imageHost_, file_.data(), size);
    doubleword_.assign(size / 4, false);
    for (uint32_t i = 0; i < size / 4; ++i) {
        uint32_t w;
        std::memcpy(&w, file_.data() + 4 * i, 4);
        doubleword_[i] = isDoubleword(w);
    }
    return true;
}

bool ArmRun::setUpEmulator() {
    auto failed = [&](const char* step, uc_err err) {
        ownFault_ = true;
        device_.halt(RunState::Fault,
                     std::string("the ARM emulator failed to ") + step + ": " + uc_strerror(err));
        return false;
    };
    uc_err err = uc_open(UC_ARCH_ARM, UC_MODE_ARM, &uc_);
    if (err != UC_ERR_OK) {
        uc_ = nullptr;
        return failed("start", err);
    }
    if ((err = uc_ctl_set_cpu_model(uc_, static_cast<int>(UC_CPU_ARM_926))) != UC_ERR_OK) {
        return failed("select the ARM926", err);
    }
    // The device's memory, shared: SDRAM and SRAM, and SRAM's mirror at 0.
    for (const auto& r : device_.memory()) {
        if ((err = uc_mem_map_ptr(uc_, r.base, r.size, UC_PROT_ALL, r.bytes)) != UC_ERR_OK) {
            return failed("map the handheld's memory", err);
        }
        if (r.base == SRAM_BASE &&
            (err = uc_mem_map_ptr(uc_, SRAM_MIRROR, r.size, UC_PROT_ALL, r.bytes)) != UC_ERR_OK) {
            return failed("map the SRAM mirror", err);
        }
    }
    for (const auto& p : REGISTER_PAGES) {
        pages_.push_back(std::make_unique<MmioPage>(MmioPage{this, p.base}));
        if ((err = uc_mmio_map(uc_, p.base, p.size, onRegisterRead, pages_.back().get(),
                               onRegisterWrite, pages_.back().get())) != UC_ERR_OK) {
            return failed("map the register pages", err);
        }
    }
    uc_hook hook;
    if ((err = uc_hook_add(uc_, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(onBlock), this, 1,
                           0)) != UC_ERR_OK ||
        (err = uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(onCode), this, load_,
                           imageEnd_ - 1)) != UC_ERR_OK ||
        (err = uc_hook_add(uc_, &hook, UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE,
                           reinterpret_cast<void*>(onMemory), this, 1, 0)) != UC_ERR_OK ||
        (err = uc_hook_add(uc_, &hook, UC_HOOK_MEM_UNMAPPED | UC_HOOK_MEM_PROT,
                           reinterpret_cast<void*>(onUnmapped), this, 1, 0)) != UC_ERR_OK ||
        (err = uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(onInterrupt), this, 1,
                           0)) != UC_ERR_OK) {
        return failed("install its hooks", err);
    }
    return true;
}

// argv in the launcher's data area: the pointer array, then the strings.
bool ArmRun::placeArguments(const std::vector<std::string>& argv, uint32_t& argvAddress) {
    uint32_t base = device_.osDataAddress();
    uint32_t size = device_.osDataSize();
    argvAddress = base + ARGV_OFFSET;
    uint32_t strings = argvAddress + 4 * static_cast<uint32_t>(argv.size() + 1);
    uint32_t need = 0;
    for (const auto& a : argv) {
        need += static_cast<uint32_t>(a.size()) + 1;
    }
    trap_ = base + size - 4;
    if (strings + need > trap_) {
        ownFault_ = true;
        device_.halt(RunState::Fault, "the program's arguments do not fit the launcher's data");
        return false;
    }
    uint8_t* area = device_.hostPointer(base, size);
    uint32_t at = strings;
    for (size_t i = 0; i <= argv.size(); ++i) {
        uint32_t pointer = i < argv.size() ? at : 0;
        std::memcpy(area + (argvAddress - base) + 4 * i, &pointer, 4);
        if (i < argv.size()) {
            std::memcpy(area + (at - base), argv[i].c_str(), argv[i].size() + 1);
            at += static_cast<uint32_t>(argv[i].size()) + 1;
        }
    }
    std::memcpy(area + (trap_ - base), &TRAP_WORD, 4);
    return true;
}

void ArmRun::execute(const std::vector<std::string>& argv) {
    startIndex_ = engine_.stats_.starts.size();
    engine_.stats_.starts.emplace_back();
    if (!placeImage()) {
        finish();
        return;
    }
    if (engine_.symbols_ && file_ == engine_.file_) {
        auto at = [&](const std::optional<uint32_t>& offset) -> std::optional<uint32_t> {
            if (!offset) {
                return std::nullopt;
            }
            return load_ + IMAGE_OFFSET + *offset;
        };
        resetConsole_ = at(engine_.symbols_->resetConsole);
        searchBegin_ = at(engine_.symbols_->searchBegin);
        searchStep_ = at(engine_.symbols_->searchStep);
    }
    uint32_t argvAddress = 0;
    if (!placeArguments(argv, argvAddress) || !setUpEmulator()) {
        finish();
        return;
    }
    // The stack must be SDRAM that nothing else the device hands out uses.
    auto overlaps = [&](uint32_t base, uint64_t end) {
        return stackBase_ < end && base < ARM_STACK_TOP;
    };
    bool clash = peek(stackBase_, ARM_STACK_BUDGET) == nullptr ||
                 device_.inFrame(stackBase_, ARM_STACK_BUDGET) ||
                 overlaps(device_.osDataAddress(),
                          static_cast<uint64_t>(device_.osDataAddress()) + device_.osDataSize());
    for (const auto& [address, size] : device_.allocations()) {
        clash = clash || overlaps(address, static_cast<uint64_t>(address) + size);
    }
    if (clash) {
        ownFault_ = true;
        device_.halt(RunState::Fault, "the engine's stack is not free memory of the handheld");
        finish();
        return;
    }
    uint32_t argc = static_cast<uint32_t>(argv.size());
    uint32_t sp = ARM_STACK_TOP;
    uint32_t cpsr = CPSR_SUPERVISOR_MASKED;
    uc_reg_write(uc_, UC_ARM_REG_CPSR, &cpsr);
    uc_reg_write(uc_, UC_ARM_REG_R0, &argc);
    uc_reg_write(uc_, UC_ARM_REG_R1, &argvAddress);
    uc_reg_write(uc_, UC_ARM_REG_SP, &sp);
    uc_reg_write(uc_, UC_ARM_REG_LR, &trap_);
    loop();
    finish();
}

// Runs until the program returns or the device halts it. Emulation also
// comes back after a wait for interrupt, with pc after the instruction: the
// device then lets virtual time run to the next interrupt.
void ArmRun::loop() {
    uint32_t pc = load_ + IMAGE_OFFSET;
    for (;;) {
        uc_err err = uc_emu_start(uc_, pc, trap_, 0, 0);
        if (stopping_ || device_.halted()) {
            return;
        }
        uc_reg_read(uc_, UC_ARM_REG_PC, &pc);
        if (err == UC_ERR_INSN_INVALID) {
            fault("an instruction the ARM926 (ARMv5TEJ) does not have", pc, std::nullopt);
            return;
        }
        if (err != UC_ERR_OK) {
            fault(std::string("the emulator stopped: ") + uc_strerror(err), pc, std::nullopt);
            return;
        }
        if (pc == trap_) {
            uint32_t r0 = 0;
            uc_reg_read(uc_, UC_ARM_REG_R0, &r0);
            device_.endBoot(static_cast<int32_t>(r0));
            return;
        }
        if (pc >= load_ + 4 && pc <= imageEnd_ && isWaitForInterrupt(wordAt(pc - 4))) {
            publish();
            device_.idle();
            if (halted()) {
                return;
            }
            continue;
        }
        fault("emulation stopped for no known reason", pc, std::nullopt);
        return;
    }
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

// The last figures of this start.
void ArmRun::finish() {
    publish();
    if (device_.runState() == RunState::Fault && !ownFault_ && uc_ != nullptr) {
        // The device found the fault (a register it does not know, a bad
        // service argument): say where the program was.
        std::fprintf(stderr, "zorpa-sim: ARM engine: the device stopped the program at %s\n",
                     context(lastPc_).c_str());
    }
}

// ---- Memory of the program ----

bool ArmRun::inRegisterPage(uint32_t address) const {
    for (const auto& p : REGISTER_PAGES) {
        if (address >= p.base && address - p.base < p.size) {
            return true;
        }
    }
    return false;
}

// The image, the stack, a live heap block, the frame or the launcher's data
// holding all of [address, address + length).
bool ArmRun::findArea(uint32_t address, uint32_t length, Area& area) {
    uint64_t end = static_cast<uint64_t>(address) + length;
    auto within = [&](uint32_t base, uint64_t areaEnd, const char* what) {
        if (address >= base && end <= areaEnd) {
            area = Area{base, static_cast<uint32_t>(areaEnd), what};
            return true;
        }
        return false;
    };
    if (within(load_, imageEnd_, "the program's image") ||
        within(stackBase_, ARM_STACK_TOP, "the stack") ||
        within(heapCache_.base, heapCache_.end, "a heap block") ||
        within(device_.frameAddress(),
               static_cast<uint64_t>(device_.frameAddress()) + device_.frameBytes(),
               "the LCD frame") ||
        within(device_.osDataAddress(),
               static_cast<uint64_t>(device_.osDataAddress()) + device_.osDataSize(),
               "the launcher's data")) {
        return true;
    }
    const auto& blocks = device_.allocations();
    auto it = blocks.upper_bound(address);
    if (it != blocks.begin()) {
        --it;
        if (within(it->first, static_cast<uint64_t>(it->first) + it->second, "a heap block")) {
            heapCache_ = area;
            return true;
        }
    }
    return false;
}

// Host bytes of handheld memory, without any check of who owns them.
const uint8_t* ArmRun::peek(uint32_t address, uint32_t length) const {
    for (const auto& r : device_.memory()) {
        if (address >= r.base && length <= r.size && address - r.base <= r.size - length) {
            return r.bytes + (address - r.base);
        }
    }
    return nullptr;
}

uint32_t ArmRun::wordAt(uint32_t address) const {
    uint32_t w = 0;
    if (const uint8_t* p = peek(address, 4)) {
        std::memcpy(&w, p, 4);
    }
    return w;
}

uint8_t* ArmRun::bytes(uint32_t address, uint64_t length, const std::string& what) {
    Area area;
    if (length > 0xFFFFFFFFu || !findArea(address, static_cast<uint32_t>(length), area)) {
        fault(what + " (" + std::to_string(length) + " bytes at " + hex(address) +
                  ") is not within the program's memory",
              lastPc_, address);
        return nullptr;
    }
    return device_.hostPointer(address, static_cast<uint32_t>(length));
}

const char* ArmRun::text(uint32_t address, const std::string& what) {
    Area area;
    if (!findArea(address, 1, area)) {
        fault(what + " at " + hex(address) + " is not within the program's memory", lastPc_,
              address);
        return nullptr;
    }
    const uint8_t* p = device_.hostPointer(address, area.end - address);
    if (std::memchr(p, 0, area.end - address) == nullptr) {
        fault(what + " at " + hex(address) + " runs past the end of " + area.what, lastPc_,
              address);
        return nullptr;
    }
    return reinterpret_cast<const char*>(p);
}

// Bytes from `address` to the end of the area holding it; 0 if none does.
uint32_t ArmRun::roomAt(uint32_t address) {
    Area area;
    return findArea(address, 1, area) ? area.end - address : 0;
}

// ---- Faults ----

std::string ArmRun::context(uint32_t pc) {
    static const int regs[] = {UC_ARM_REG_R0,  UC_ARM_REG_R1, UC_ARM_REG_R2,  UC_ARM_REG_R3,
                               UC_ARM_REG_R4,  UC_ARM_REG_R5, UC_ARM_REG_R6,  UC_ARM_REG_R7,
                               UC_ARM_REG_R8,  UC_ARM_REG_R9, UC_ARM_REG_R10, UC_ARM_REG_R11,
                               UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR,  UC_ARM_REG_CPSR};
    static const char* names[] = {"r0", "r1", "r2",  "r3",  "r4",  "r5", "r6", "r7",
                                  "r8", "r9", "r10", "r11", "r12", "sp", "lr", "cpsr"};
    std::string out = "pc " + hex(pc) + ", instruction " + hex(wordAt(pc));
    if (pc >= load_ + IMAGE_OFFSET && pc < imageEnd_) {
        out +=
            " (image offset " + hex(pc - load_ - IMAGE_OFFSET) + ", loaded at " + hex(load_) + ")";
    }
    out += "; registers";
    for (size_t i = 0; i < sizeof regs / sizeof regs[0]; ++i) {
        uint32_t v = 0;
        uc_reg_read(uc_, regs[i], &v);
        out += std::string(" ") + names[i] + "=" + hex(v);
    }
    return out;
}

void ArmRun::fault(const std::string& what, uint32_t pc, std::optional<uint32_t> address) {
    if (stopping_ || device_.halted()) {
        stop();
        return;
    }
    std::string report = "boot " + std::to_string(device_.boots()) + ": " + what;
    if (address) {
        report += " (address " + hex(*address) + ")";
    }
    report += "; " + context(pc);
    ownFault_ = true;
    device_.halt(RunState::Fault, report);
    stop();
}

void ArmRun::stop() {
    if (!stopping_) {
        stopping_ = true;
        uc_emu_stop(uc_);
    }
}

bool ArmRun::halted() {
    if (device_.halted()) {
        stop();
        return true;
    }
    return false;
}

// ---- Hooks ----

void ArmRun::onBlock(uc_engine*, uint64_t address, uint32_t size, void* self) {
    static_cast<ArmRun*>(self)->block(static_cast<uint32_t>(address), size);
}

void ArmRun::onCode(uc_engine*, uint64_t address, uint32_t, void* self) {
    auto run = static_cast<ArmRun*>(self);
    run->lastPc_ = static_cast<uint32_t>(address);
    run->accessIndex_ = 0;
}

void ArmRun::onMemory(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t,
                      void* self) {
    static_cast<ArmRun*>(self)->memory(type == UC_MEM_WRITE, static_cast<uint32_t>(address), size);
}

bool ArmRun::onUnmapped(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t,
                        void* self) {
    auto run = static_cast<ArmRun*>(self);
    auto a = static_cast<uint32_t>(address);
    bool fetch = type == UC_MEM_FETCH_UNMAPPED || type == UC_MEM_FETCH_PROT;
    std::string what =
        fetch ? "execution at an address that is not the handheld's"
              : std::to_string(8 * size) + "-bit " +
                    (type == UC_MEM_WRITE_UNMAPPED || type == UC_MEM_WRITE_PROT ? "store to"
                                                                                : "load from") +
                    " an address that is not the handheld's";
    run->fault(what, fetch ? a : run->lastPc_, a);
    return false;
}

void ArmRun::onInterrupt(uc_engine*, uint32_t intno, void* self) {
    auto run = static_cast<ArmRun*>(self);
    if (intno != SWI_INTERRUPT) {
        uint32_t pc = 0;
        uc_reg_read(run->uc_, UC_ARM_REG_PC, &pc);
        run->fault("processor " + exceptionName(intno), pc, std::nullopt);
        return;
    }
    run->service();
}

uint64_t ArmRun::onRegisterRead(uc_engine*, uint64_t offset, unsigned size, void* page) {
    auto p = static_cast<MmioPage*>(page);
    return p->run->registerRead(p->base + static_cast<uint32_t>(offset), size);
}

void ArmRun::onRegisterWrite(uc_engine*, uint64_t offset, unsigned size, uint64_t value,
                             void* page) {
    auto p = static_cast<MmioPage*>(page);
    p->run->registerWrite(p->base + static_cast<uint32_t>(offset), size, value);
}

void ArmRun::block(uint32_t address, uint32_t size) {
    if (stopping_) {
        return;
    }
    if ((address < load_ + IMAGE_OFFSET || address >= imageEnd_) && address != trap_) {
        fault("execution outside the program's image", address, address);
        return;
    }
    beforeBlock_ = instructions_;
    blockAddress_ = address;
    // The program runs in ARM state; should it enter Thumb state, its
    // blocks count two bytes an instruction.
    uint32_t unit = 4;
    if (((address | size) & 3) != 0) {
        uint32_t cpsr = 0;
        uc_reg_read(uc_, UC_ARM_REG_CPSR, &cpsr);
        unit = (cpsr & CPSR_THUMB) != 0 ? 2 : 4;
    }
    instructions_ += size / unit;
    if (resetConsole_ && address == *resetConsole_) {
        passStart_ = beforeBlock_;
        passIsSearch_ = false;
        passSeen_ = true;
    } else if ((searchBegin_ && address == *searchBegin_) ||
               (searchStep_ && address == *searchStep_)) {
        passIsSearch_ = true;
    }
}

// Instructions up to and including the one executing now.
uint64_t ArmRun::instructionsSoFar() const {
    if (lastPc_ < blockAddress_) {
        return instructions_;
    }
    return std::min<uint64_t>(instructions_, beforeBlock_ + (lastPc_ - blockAddress_) / 4 + 1);
}

void ArmRun::memory(bool write, uint32_t address, int size) {
    if (stopping_) {
        return;
    }
    int index = accessIndex_++;
    if (inRegisterPage(address)) {
        return; // the device checks register accesses
    }
    const char* kind = write ? "store" : "load";
    if ((size == 4 && address % 4 != 0) || (size == 2 && address % 2 != 0) ||
        (size == 8 && address % 8 != 0)) {
        fault("unaligned " + std::to_string(8 * size) + "-bit " + kind, lastPc_, address);
        return;
    }
    if (size == 4 && address % 8 == 4 && index == 0 && lastPc_ >= load_ &&
        (lastPc_ - load_) / 4 < doubleword_.size() && doubleword_[(lastPc_ - load_) / 4]) {
        fault(std::string(write ? "strd" : "ldrd") + " at an address that is not 8-aligned",
              lastPc_, address);
        return;
    }
    if (inStack(address) && address + size <= ARM_STACK_TOP) {
        lowestStack_ = std::min(lowestStack_, address);
        return;
    }
    Area area;
    if (findArea(address, static_cast<uint32_t>(size), area)) {
        return;
    }
    if (address < stackBase_ && address >= stackBase_ - STACK_GUARD) {
        fault(std::string(kind) + " below the stack's budget of " +
                  std::to_string(ARM_STACK_BUDGET) + " bytes (stack overflow)",
              lastPc_, address);
        return;
    }
    fault(std::to_string(8 * size) + "-bit " + kind +
              " outside the program's memory (its image, the stack, its heap blocks, the frame "
              "and the launcher's data)",
          lastPc_, address);
}

uint64_t ArmRun::registerRead(uint32_t address, unsigned size) {
    if (stopping_) {
        return 0;
    }
    publish();
    uint64_t v = 0;
    if (size == 4) {
        v = device_.read32(address);
    } else if (size == 2) {
        v = device_.read16(address);
    } else {
        fault(std::to_string(8 * size) + "-bit load from a register", lastPc_, address);
        return 0;
    }
    halted();
    return v;
}

void ArmRun::registerWrite(uint32_t address, unsigned size, uint64_t value) {
    if (stopping_) {
        return;
    }
    if ((address == hw::CLOCK || address == hw::CLOCK_APPLY) && !clockWritten_) {
        clockWritten_ = true;
        if (!passSeen_) {
            engine_.stats_.powerOnApply.push_back(instructionsSoFar());
        }
    }
    if (size == 4) {
        device_.write32(address, static_cast<uint32_t>(value));
    } else if (size == 2) {
        device_.write16(address, static_cast<uint16_t>(value));
    } else {
        fault(std::to_string(8 * size) + "-bit store to a register", lastPc_, address);
        return;
    }
    halted();
}

// A `swi`: pc is after it already, the number in its low 24 bits.
void ArmRun::service() {
    if (stopping_) {
        return;
    }
    uint32_t pc = 0, sp = 0;
    uc_reg_read(uc_, UC_ARM_REG_PC, &pc);
    uc_reg_read(uc_, UC_ARM_REG_SP, &sp);
    lastPc_ = pc - 4;
    uint32_t number = wordAt(pc - 4) & 0x00FFFFFFu;
    uint32_t r[4];
    uc_reg_read(uc_, UC_ARM_REG_R0, &r[0]);
    uc_reg_read(uc_, UC_ARM_REG_R1, &r[1]);
    uc_reg_read(uc_, UC_ARM_REG_R2, &r[2]);
    uc_reg_read(uc_, UC_ARM_REG_R3, &r[3]);
    heapCache_ = Area{};
    publish();
    std::optional<uint32_t> result;
    int framesBefore = device_.frames();
    if (!dispatch(number, r, sp, result) || halted()) {
        return;
    }
    noteHeap();
    if (number == 0x08 && device_.frames() != framesBefore && passStart_) {
        uint64_t n = instructions_ - *passStart_;
        (passIsSearch_ ? engine_.stats_.searchPasses : engine_.stats_.interactivePasses)
            .push_back(n);
        passStart_.reset();
    }
    uint32_t r0 = result ? *result : SCRAMBLE_R0;
    uc_reg_write(uc_, UC_ARM_REG_R0, &r0);
    uc_reg_write(uc_, UC_ARM_REG_R1, &SCRAMBLE_R1);
    uc_reg_write(uc_, UC_ARM_REG_R2, &SCRAMBLE_R2);
    uc_reg_write(uc_, UC_ARM_REG_R3, &SCRAMBLE_R3);
    uc_reg_write(uc_, UC_ARM_REG_R4, &SCRAMBLE_R4);
    uc_reg_write(uc_, UC_ARM_REG_R12, &SCRAMBLE_R12);
    uc_reg_write(uc_, UC_ARM_REG_LR, &pc);
    uint32_t cpsr = 0;
    uc_reg_read(uc_, UC_ARM_REG_CPSR, &cpsr);
    cpsr = (cpsr & ~CPSR_INTERRUPT_BITS) |
           (static_cast<uint32_t>(device_.interrupts()) & CPSR_INTERRUPT_BITS);
    uc_reg_write(uc_, UC_ARM_REG_CPSR, &cpsr);
}

// Calls the service `number` with the program's arguments; false when the
// call did not take place (an argument was not the program's memory, or the
// number is unknown), after a fault.
bool ArmRun::dispatch(uint32_t number, const uint32_t (&r)[4], uint32_t sp,
                      std::optional<uint32_t>& result) {
    std::string name = hw::serviceName(number);
    std::string in = "service " + hex(number) + " (" + name + "): ";
    auto i32 = [](uint32_t v) { return static_cast<int32_t>(v); };
    auto u32 = [](int32_t v) { return static_cast<uint32_t>(v); };
    // The items of a file read or write; nothing is touched for a count or
    // size of 0 or less, as the device reads none.
    auto items = [&](uint32_t size, uint32_t count) -> uint64_t {
        if (i32(size) <= 0 || i32(count) <= 0) {
            return 0;
        }
        return static_cast<uint64_t>(size) * count;
    };
    // A buffer the service uses `length` bytes of; any address will do for 0.
    static uint8_t none = 0;
    auto buffer = [&](uint32_t address, uint64_t length, const char* what) -> uint8_t* {
        if (length == 0) {
            const uint8_t* p = peek(address, 1);
            return p != nullptr ? const_cast<uint8_t*>(p) : &none;
        }
        return bytes(address, length, in + what);
    };
    auto str = [&](uint32_t address, const char* what) { return text(address, in + what); };

    switch (number) {
    case 0x00: { // openFile(path, mode)
        const char* path = str(r[0], "the path");
        const char* mode = path != nullptr ? str(r[1], "the mode") : nullptr;
        if (mode == nullptr) {
            return false;
        }
        result = device_.openFile(path, mode);
        return true;
    }
    case 0x01:   // readFile(buffer, size, count, file)
    case 0x02: { // writeFile(buffer, size, count, file)
        uint8_t* p = buffer(r[0], items(r[1], r[2]), "the buffer");
        if (p == nullptr) {
            return false;
        }
        result = u32(number == 0x01 ? device_.readFile(p, i32(r[1]), i32(r[2]), r[3])
                                    : device_.writeFile(p, i32(r[1]), i32(r[2]), r[3]));
        return true;
    }
    case 0x03:
        device_.closeFile(r[0]);
        return true;
    case 0x05:
        result = device_.allocMem(r[0]);
        return true;
    case 0x06:
        device_.releaseMem(r[0]);
        return true;
    case 0x07: { // fillMem(dst, byte, count)
        uint8_t* p = buffer(r[0], r[2], "the destination");
        if (p == nullptr) {
            return false;
        }
        device_.fillMem(p, i32(r[1]), r[2]);
        return true;
    }
    case 0x08: { // copyMem(dst, src, count)
        uint8_t* d = buffer(r[0], r[2], "the destination");
        const uint8_t* s = d != nullptr ? buffer(r[1], r[2], "the source") : nullptr;
        if (s == nullptr) {
            return false;
        }
        device_.copyMem(d, s, r[2]);
        return true;
    }
    case 0x0a: { // printText(format, ...)
        const char* format = str(r[0], "the format");
        if (format == nullptr) {
            return false;
        }
        PrintArgsFromRegisters args(*this, {r[1], r[2], r[3]}, sp);
        int32_t n = device_.printText(format, args);
        result = u32(n);
        return !stopping_;
    }
    case 0x0b: { // printInto(buffer, format, ...)
        uint32_t room = std::min(PRINT_ROOM, roomAt(r[0]));
        if (room == 0) {
            bytes(r[0], 1, in + "the buffer");
            return false;
        }
        const char* format = str(r[1], "the format");
        if (format == nullptr) {
            return false;
        }
        PrintArgsFromRegisters args(*this, {r[2], r[3]}, sp);
        char* out = reinterpret_cast<char*>(device_.hostPointer(r[0], room));
        int32_t n = device_.printInto(out, room, format, args);
        result = u32(n);
        return !stopping_;
    }
    case 0x0e:
        result = u32(device_.setInterrupts(i32(r[0])));
        return true;
    case 0x0f:
    case 0x10:
    case 0x1d:
    case 0x46: { // makeDir(path, mode), removeDir(path), lenStr(text), deleteFile(path)
        const char* s = str(r[0], number == 0x1d ? "the text" : "the path");
        if (s == nullptr) {
            return false;
        }
        int32_t v = number == 0x0f   ? device_.makeDir(s, i32(r[1]))
                    : number == 0x10 ? device_.removeDir(s)
                    : number == 0x1d ? device_.lenStr(s)
                                     : device_.deleteFile(s);
        result = u32(v);
        return true;
    }
    case 0x1b:   // copyStr(dst, src)
    case 0x43: { // appendStr(dst, src)
        const char* src = str(r[1], "the source");
        if (src == nullptr) {
            return false;
        }
        uint64_t keep = 0;
        if (number == 0x43) {
            const char* dst = str(r[0], "the destination");
            if (dst == nullptr) {
                return false;
            }
            keep = std::strlen(dst);
        }
        uint8_t* d = bytes(r[0], keep + std::strlen(src) + 1, in + "the destination");
        if (d == nullptr) {
            return false;
        }
        char* dst = reinterpret_cast<char*>(d);
        char* back = number == 0x1b ? device_.copyStr(dst, src) : device_.appendStr(dst, src);
        result = r[0] + static_cast<uint32_t>(back - dst);
        return true;
    }
    case 0x4b:   // readTouchpad(first, last, buffer)
    case 0x4c: { // writeTouchpad(first, last, buffer)
        auto first = static_cast<uint8_t>(r[0]);
        auto last = static_cast<uint8_t>(r[1]);
        uint8_t* p = buffer(r[2], first <= last ? last - first + 1u : 0u, "the buffer");
        if (p == nullptr) {
            return false;
        }
        result = u32(number == 0x4b ? device_.readTouchpad(first, last, p)
                                    : device_.writeTouchpad(first, last, p));
        return true;
    }
    case 0x200002:
        result = u32(device_.askHwType());
        return true;
    case 0x200003:
        result = u32(device_.askStartup());
        return true;
    case hw::SVC_SUBTYPE:
        result = u32(device_.askSubtype());
        return true;
    case 0x80003b:
        result = device_.askKeypadType();
        return true;
    default:
        fault((number & 0x800000u) != 0
                  ? "an OS variable the launcher does not have (swi " + hex(number) + ")"
                  : "a service the handheld does not have (swi " + hex(number) + ")",
              lastPc_, std::nullopt);
        return false;
    }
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

// ---- The engine ----

ArmEngine::ArmEngine(std::vector<uint8_t> file, std::optional<uint32_t> loadAddress,
                     std::optional<ProgramSymbols> symbols)
    : file_(std::move(file)), loadAddress_(loadAddress), symbols_(std::move(symbols)) {
    stats_.imageBytes = static_cast<uint32_t>(file_.size());
    stats_.symbols = symbols_ ? symbols_->source : "none";
}

ArmEngine::~ArmEngine() = default;

std::unique_ptr<ArmEngine> ArmEngine::fromFile(const std::string& path,
                                               std::optional<uint32_t> loadAddress) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw InputError("--program " + path + ": cannot read the file");
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    if (!isProgramFile(bytes)) {
        throw InputError("--program " + path + ": not a program file (it must begin with PRG\\0)");
    }
    std::string elf = path;
    if (elf.size() > 4 && elf.compare(elf.size() - 4, 4, ".tns") == 0) {
        elf.resize(elf.size() - 4);
    }
    elf += ".elf";
    std::string why;
    auto symbols = readProgramSymbols(elf, bytes, &why);
    auto engine = std::make_unique<ArmEngine>(std::move(bytes), loadAddress, symbols);
    if (!symbols) {
        engine->stats_.symbols = "none: " + why;
    }
    return engine;
}

void ArmEngine::runProgram(Device& device, const std::vector<uint8_t>& file,
                           const std::vector<std::string>& argv) {
    ArmRun run(*this, device, file);
    run.execute(argv);
    ++starts_;
}

namespace {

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
    out += ", \"symbols\": " + jsonString(s.symbols);
    out += ", \"starts\": [";
    for (size_t i = 0; i < s.starts.size(); ++i) {
        const auto& st = s.starts[i];
        out += std::string(i > 0 ? ", " : "") + "{\"boot\": " + std::to_string(st.boot) +
               ", \"load_address\": " + jsonString(hex(st.loadAddress)) +
               ", \"instructions\": " + std::to_string(st.instructions) +
               ", \"end\": " + jsonString(st.end) + "}";
    }
    return out + "]}";
}

// ---- Symbols ----

std::optional<ProgramSymbols> readProgramSymbols(const std::string& elfPath,
                                                 const std::vector<uint8_t>& programFile,
                                                 std::string* why) {
    auto fail = [&](const std::string& reason) -> std::optional<ProgramSymbols> {
        if (why != nullptr) {
            *why = elfPath + ": " + reason;
        }
        return std::nullopt;
    };
    std::ifstream in(elfPath, std::ios::binary);
    if (!in) {
        return fail("cannot read the file");
    }
    std::vector<uint8_t> elf((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    auto fits = [&](uint64_t offset, uint64_t length) {
        return offset <= elf.size() && length <= elf.size() - offset;
    };
    Elf32_Ehdr eh;
    if (!fits(0, sizeof eh)) {
        return fail("not an ELF file");
    }
    std::memcpy(&eh, elf.data(), sizeof eh);
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS32 ||
        eh.e_ident[EI_DATA] != ELFDATA2LSB || eh.e_machine != EM_ARM) {
        return fail("not a 32-bit little-endian ARM ELF file");
    }
    // Its loaded bytes must be the program file's, from offset 4.
    for (uint32_t i = 0; i < eh.e_phnum; ++i) {
        Elf32_Phdr ph;
        uint64_t at = eh.e_phoff + static_cast<uint64_t>(i) * eh.e_phentsize;
        if (!fits(at, sizeof ph)) {
            return fail("truncated program headers");
        }
        std::memcpy(&ph, elf.data() + at, sizeof ph);
        if (ph.p_type != PT_LOAD || ph.p_filesz == 0) {
            continue;
        }
        uint64_t inFile = IMAGE_OFFSET + static_cast<uint64_t>(ph.p_vaddr);
        if (!fits(ph.p_offset, ph.p_filesz) || inFile + ph.p_filesz > programFile.size() ||
            std::memcmp(elf.data() + ph.p_offset, programFile.data() + inFile, ph.p_filesz) != 0) {
            return fail("its image is not the program file's");
        }
    }
    ProgramSymbols symbols;
    symbols.source = elfPath;
    for (uint32_t i = 0; i < eh.e_shnum; ++i) {
        Elf32_Shdr sh, strings;
        uint64_t at = eh.e_shoff + static_cast<uint64_t>(i) * eh.e_shentsize;
        if (!fits(at, sizeof sh)) {
            return fail("truncated section headers");
        }
        std::memcpy(&sh, elf.data() + at, sizeof sh);
        if (sh.sh_type != SHT_SYMTAB) {
            continue;
        }
        uint64_t sat = eh.e_shoff + static_cast<uint64_t>(sh.sh_link) * eh.e_shentsize;
        if (!fits(sat, sizeof strings) || !fits(sh.sh_offset, sh.sh_size)) {
            return fail("truncated symbol table");
        }
        std::memcpy(&strings, elf.data() + sat, sizeof strings);
        if (!fits(strings.sh_offset, strings.sh_size)) {
            return fail("truncated symbol names");
        }
        for (uint64_t s = 0; s + sizeof(Elf32_Sym) <= sh.sh_size; s += sizeof(Elf32_Sym)) {
            Elf32_Sym sym;
            std::memcpy(&sym, elf.data() + sh.sh_offset + s, sizeof sym);
            if (ELF32_ST_TYPE(sym.st_info) != STT_FUNC || sym.st_name >= strings.sh_size) {
                continue;
            }
            const char* raw =
                reinterpret_cast<const char*>(elf.data() + strings.sh_offset + sym.st_name);
            if (std::memchr(raw, 0, strings.sh_size - sym.st_name) == nullptr) {
                continue;
            }
            int status = 0;
            char* demangled = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
            std::string name = status == 0 && demangled != nullptr ? demangled : raw;
            std::free(demangled);
            name = name.substr(0, name.find('('));
            uint32_t offset = sym.st_value & ~1u;
            if (name == "resetConsole") {
                symbols.resetConsole = offset;
            } else if (name == "searchBegin") {
                symbols.searchBegin = offset;
            } else if (name == "searchStep") {
                symbols.searchStep = offset;
            }
        }
    }
    if (!symbols.resetConsole) {
        return fail("no function resetConsole");
    }
    return symbols;
}

} // namespace sim
