// One start of the program: placing it as the launcher does, the run loop,
// the program's memory and the fault reports.
#include "sim/device/handheld_map.h"
#include "sim/engines/arm_run.h"
#include "sim/device/zehn_loader.h"
#include "sim/shared/errors.h"
#include "sim/shared/text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/mman.h>

namespace sim {

namespace {

// The address space the emulator reserves as it starts: its translation
// buffer (1 GiB in Unicorn 2) and a margin for the rest of its start.
const size_t EMULATOR_ADDRESS_SPACE = (size_t(1) << 30) + (size_t(16) << 20);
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
// What the loader leaves in r2-r12: nothing the program may rely on. Seeded
// by the start's number, so that a run is the same bytes every time.
const uint32_t ENTRY_JUNK_SEED = 0x6A09E667u;

const uint32_t CPSR_SUPERVISOR_MASKED = 0x000001D3u; // svc mode, IRQ and FIQ off, ARM state

// mcr p15, 0, rX, c7, c0, 4: the ARM926's wait for interrupt.
bool isWaitForInterrupt(uint32_t insn) {
    return (insn & 0x0FFF0FFFu) == 0x0E070F90u;
}

} // namespace

ArmRun::ArmRun(const ArmEngine& engine, ArmKept& kept, Device& device,
               const std::vector<uint8_t>& file)
    : engine_(engine), kept_(kept), device_(device), file_(file),
      strict_(engine.mode() == ArmMode::Strict), memory_(device), figures_(kept.stats) {}

ArmRun::~ArmRun() {
    if (observer_ != 0) {
        device_.removeObserver(observer_);
    }
    leaveEmulator();
}

// ---- Setting up ----

// The loader's heap block: the plain loader's is exactly the file's size,
// not zeroed, filled with the file's bytes; the Zehn loader's is the
// header's allocation, the executable bytes zero-filled to its size and
// relocated (sim/device/zehn_loader.h).
bool ArmRun::placeImage() {
    const ProgramLoad& load = device_.programLoad();
    bool zehn = load.path == LoadPath::Zehn;
    auto size = zehn ? load.allocationBytes : static_cast<uint32_t>(file_.size());
    uint32_t wanted = 0;
    if (engine_.loadAddress()) {
        wanted = *engine_.loadAddress();
        load_ = device_.allocAligned(size, EXACT_ALIGNMENT, wanted % EXACT_ALIGNMENT);
    } else {
        uint32_t offset = static_cast<uint32_t>(engine_.starts()) * LOAD_STEP % LOAD_WINDOW;
        load_ = device_.allocAligned(size, LOAD_WINDOW, offset);
    }
    std::string boot = "boot " + std::to_string(device_.boots()) + ": ";
    if (load_ == 0) {
        ownFault_ = true;
        device_.halt(RunState::Fault, boot + "the loader cannot allocate " + std::to_string(size) +
                                          " bytes for the program file");
        return false;
    }
    if (engine_.loadAddress() && load_ != wanted) {
        ownFault_ = true;
        device_.halt(RunState::Fault, boot + "--load-address " + hexWord(wanted) +
                                          " is not an address the heap can give a block of " +
                                          std::to_string(size) + " bytes (the heap gave " +
                                          hexWord(load_) + ")");
        return false;
    }
    if (zehn) {
        placed_ = zehnAllocation(file_, load, load_);
        codeOffset_ = 0;
        linkOffset_ = 0;
        entry_ = load_ + load.entryOffset;
    } else {
        placed_ = file_;
        codeOffset_ = ARM_IMAGE_OFFSET;
        linkOffset_ = imageFileOffset(file_);
        entry_ = load_ + ARM_IMAGE_OFFSET;
    }
    imageEnd_ = load_ + size;
    codeStart_ = load_ + codeOffset_;
    codeBytes_ = imageEnd_ - codeStart_;
    memory_.placeImage(load_, imageEnd_);
    imageHost_ = device_.hostPointer(load_, size);
    std::memcpy(imageHost_, placed_.data(), size);
    if (strict_ && kept_.recipes.size() != codeBytes_ / 4) {
        kept_.recipes.assign(codeBytes_ / 4, AccessRecipe{});
    }
    recipes_ = kept_.recipes.data();
    return true;
}

// True when the process may reserve the address space the emulator takes
// when it starts: Unicorn reserves a translation buffer of 1 GiB at its
// first use and ends the process (status 1) when it cannot. A reservation
// that reaches no memory, made and given back at once.
bool ArmRun::emulatorHasRoom() {
    void* room = mmap(nullptr, EMULATOR_ADDRESS_SPACE, PROT_NONE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (room == MAP_FAILED) {
        return false;
    }
    munmap(room, EMULATOR_ADDRESS_SPACE);
    return true;
}

// The engine's emulator for this start: the one kept from the last start on
// the same device, else a new one.
bool ArmRun::setUpEmulator() {
    auto& kept = kept_.emulator;
    if (kept && kept->device != &device_) {
        kept.reset();
    }
    if (!kept) {
        if (!emulatorHasRoom()) {
            // No fault of the program: the process may not reserve what the
            // emulator needs. Unicorn would print its own line and exit 1.
            device_.halt(RunState::Off, "the ARM emulator cannot start");
            throw SetupError("the ARM emulator cannot start: it reserves " +
                             std::to_string(EMULATOR_ADDRESS_SPACE >> 20) +
                             " MiB of address space for its translation buffer, more than the "
                             "process may have (ulimit -v)");
        }
        kept = std::make_unique<ArmEmulator>();
        emulator_ = kept.get();
        if (!openEmulator()) {
            kept.reset();
            emulator_ = nullptr;
            uc_ = nullptr;
            return false;
        }
    }
    emulator_ = kept.get();
    emulator_->run = this;
    uc_ = emulator_->uc;
    tlb_ = emulator_->tlb;
    pageSize_ = emulator_->pageSize;
    if (!prepareEmulator()) {
        ownFault_ = true;
        device_.halt(RunState::Fault, "the ARM emulator failed to set up this start");
        return false;
    }
    return true;
}

// A new emulator: the ARM926, the device's memory and register pages, the
// hooks, and the CPU's state as opened kept for every start.
bool ArmRun::openEmulator() {
    auto failed = [&](const char* step, uc_err err) {
        ownFault_ = true;
        device_.halt(RunState::Fault,
                     std::string("the ARM emulator failed to ") + step + ": " + uc_strerror(err));
        return false;
    };
    ArmEmulator& e = *emulator_;
    e.device = &device_;
    uc_err err = uc_open(UC_ARCH_ARM, UC_MODE_ARM, &e.uc);
    if (err != UC_ERR_OK) {
        e.uc = nullptr;
        return failed("start", err);
    }
    uc_ = e.uc;
    if ((err = uc_ctl_set_cpu_model(uc_, static_cast<int>(UC_CPU_ARM_926))) != UC_ERR_OK) {
        return failed("select the ARM926", err);
    }
    e.tlb = tlb_ = setUpVirtualTlb();
    e.pageSize = pageSize_;
    // The device's memory, shared: SDRAM and SRAM, and SRAM's mirror at 0.
    for (const auto& r : device_.memory()) {
        if ((err = uc_mem_map_ptr(uc_, r.base, r.size, UC_PROT_ALL, r.bytes)) != UC_ERR_OK) {
            return failed("map the handheld's memory", err);
        }
        if (r.base == hw::SRAM_BASE && (err = uc_mem_map_ptr(uc_, hw::SRAM_MIRROR, r.size,
                                                             UC_PROT_ALL, r.bytes)) != UC_ERR_OK) {
            return failed("map the SRAM mirror", err);
        }
    }
    for (const auto& p : hw::REGISTER_SPACES) {
        e.pages.push_back(std::make_unique<ArmEmulator::Page>(ArmEmulator::Page{&e, p.base}));
        if ((err = uc_mmio_map(uc_, p.base, p.size, onRegisterRead, e.pages.back().get(),
                               onRegisterWrite, e.pages.back().get())) != UC_ERR_OK) {
            return failed("map the register pages", err);
        }
    }
    if (!installHooks()) {
        return failed("install its hooks", UC_ERR_HOOK);
    }
    if ((err = uc_context_alloc(uc_, &e.fresh)) != UC_ERR_OK ||
        (err = uc_context_save(uc_, e.fresh)) != UC_ERR_OK) {
        return failed("keep its first state", err);
    }
    return true;
}

// Both modes count instructions in a block hook and take `swi` in an
// interrupt hook; without a virtual TLB (Unicorn 2.0) both add the hooks on
// every access. Strict mode's hook on every instruction of the image is
// placed at each start (prepareEmulator).
bool ArmRun::installHooks() {
    uc_hook hook;
    if (uc_hook_add(uc_, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(onBlock), emulator_, 1, 0) !=
            UC_ERR_OK ||
        uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(onInterrupt), emulator_, 1,
                    0) != UC_ERR_OK) {
        return false;
    }
    return tlb_ || installStrictHooks();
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

// The stack must be SDRAM that nothing else the device hands out uses.
bool ArmRun::stackIsFree() {
    auto overlaps = [&](uint32_t base, uint64_t end) {
        return ProgramMemory::STACK_BASE < end && base < ARM_STACK_TOP;
    };
    bool clash = memory_.peek(ProgramMemory::STACK_BASE, ARM_STACK_BUDGET) == nullptr ||
                 device_.inFrame(ProgramMemory::STACK_BASE, ARM_STACK_BUDGET) ||
                 overlaps(device_.osDataAddress(),
                          static_cast<uint64_t>(device_.osDataAddress()) + device_.osDataSize());
    for (const auto& [address, size] : device_.allocations()) {
        clash = clash || overlaps(address, static_cast<uint64_t>(address) + size);
    }
    return !clash;
}

// The registers as the launcher leaves them at the entry.
void ArmRun::enterProgram(uint32_t argc, uint32_t argvAddress) {
    uint8_t* stack = device_.hostPointer(ProgramMemory::STACK_BASE, ARM_STACK_BUDGET);
    for (uint32_t at = 0; at < ARM_STACK_BUDGET; at += 4) {
        std::memcpy(stack + at, &ARM_STACK_PAINT, 4);
    }
    uint32_t junk = ENTRY_JUNK_SEED ^ (static_cast<uint32_t>(engine_.starts()) * 0x9E3779B9u);
    for (int reg = UC_ARM_REG_R2; reg <= UC_ARM_REG_R12; ++reg) {
        junk ^= junk << 13; // xorshift32
        junk ^= junk >> 17;
        junk ^= junk << 5;
        uc_reg_write(uc_, reg, &junk);
    }
    uint32_t sp = ARM_STACK_TOP;
    uint32_t cpsr = CPSR_SUPERVISOR_MASKED;
    uc_reg_write(uc_, UC_ARM_REG_CPSR, &cpsr);
    uc_reg_write(uc_, UC_ARM_REG_R0, &argc);
    uc_reg_write(uc_, UC_ARM_REG_R1, &argvAddress);
    uc_reg_write(uc_, UC_ARM_REG_SP, &sp);
    uc_reg_write(uc_, UC_ARM_REG_LR, &trap_);
}

void ArmRun::execute(const std::vector<std::string>& argv) {
    kept_.instructionsBeforeStart = kept_.instructionsRun.load(std::memory_order_relaxed);
    uint32_t argvAddress = 0;
    if (!placeImage() || !placeArguments(argv, argvAddress) || !setUpEmulator()) {
        finish();
        return;
    }
    findLoops();
    if (!stackIsFree()) {
        ownFault_ = true;
        device_.halt(RunState::Fault, "the engine's stack is not free memory of the handheld");
        finish();
        return;
    }
    observer_ = device_.addObserver([this](const Event& e) {
        if (e.kind == Event::Kind::Frame) {
            frameDrawn();
        } else if (e.kind == Event::Kind::ClockWrite) {
            figures_.clockWritten();
        } else if (e.kind == Event::Kind::BitFlip) {
            errorMade(e.flip);
        }
    });
    enterProgram(static_cast<uint32_t>(argv.size()), argvAddress);
    checkAt_ = 0; // the first block works out when to look
    loop();
    finish();
}

// Runs until the program returns or the device halts it. Emulation also
// comes back after a wait for interrupt, with pc after the instruction (the
// device then lets virtual time run to the next interrupt), and in fast mode
// at an access the virtual TLB refused, with pc at the access.
void ArmRun::loop() {
    uint32_t pc = entry_;
    for (;;) {
        prepareRun();
        if (device_.halted()) {
            return;
        }
        uc_err err = uc_emu_start(uc_, pc, trap_, 0, 0);
        if (stopping_ || device_.halted()) {
            return;
        }
        uc_reg_read(uc_, UC_ARM_REG_PC, &pc);
        // Stopped to change the emulator (Unicorn tells a stop inside a
        // hook as an exception): on at the same pc, which runs next.
        if (changing_ && (err == UC_ERR_OK || err == UC_ERR_EXCEPTION) && pc != trap_ &&
            !waitedAt(pc)) {
            continue;
        }
        if (!goOnAfterStop(err, pc)) {
            return;
        }
        uc_reg_read(uc_, UC_ARM_REG_PC, &pc);
    }
}

// What brought emulation back at `pc`; true when it goes on.
bool ArmRun::goOnAfterStop(uc_err err, uint32_t pc) {
    if (err == UC_ERR_INSN_INVALID) {
        fault("an instruction the ARM926 (ARMv5TEJ) does not have", pc, std::nullopt);
        return false;
    }
    if (pc == trap_) {
        uint32_t r0 = 0;
        uc_reg_read(uc_, UC_ARM_REG_R0, &r0);
        publish();
        device_.endBoot(static_cast<int32_t>(r0));
        return false;
    }
    // A wait for interrupt ends its block, and emulation comes back after it.
    if (waitedAt(pc)) {
        lastPc_ = pc - 4;
        publish();
        noteInterrupts();
        device_.idle();
        return !stopIfHalted();
    }
    if (err == UC_ERR_EXCEPTION && tlb_) {
        // The TLB refused a page: code outside the image, or data the
        // engine must look at itself (the refused fill does not tell which
        // access of the instruction it was).
        if (!inImage(pc)) {
            fault(strict_ && !memory_.isMemory(pc)
                      ? "execution at an address that is not the handheld's"
                      : "execution outside the program's image",
                  pc, pc);
            return false;
        }
        if (decodeAt(pc)) {
            return carryOut(pc) && !stopIfHalted();
        }
    }
    if (err == UC_ERR_EXCEPTION && inImage(pc) && !decodeAt(pc)) {
        fault("an instruction the ARM926 (ARMv5TEJ) does not have", pc, std::nullopt);
        return false;
    }
    if (err != UC_ERR_OK) {
        fault(std::string("the emulator stopped: ") + uc_strerror(err), pc, std::nullopt);
        return false;
    }
    fault("emulation stopped for no known reason", pc, std::nullopt);
    return false;
}

// Emulation came back at `pc` after a wait for interrupt of the image: the
// instruction before `pc` ended the block that ran last.
bool ArmRun::waitedAt(uint32_t pc) const {
    return pc == blockEnd_ && pc >= codeStart_ + 4 && pc <= imageEnd_ &&
           isWaitForInterrupt(memory_.wordAt(pc - 4));
}

// The last figures of this start.
void ArmRun::finish() {
    publish();
    if (uc_ != nullptr) {
        hookCarry(false);
    }
    scanStack();
    if (device_.runState() == RunState::Fault && !ownFault_ && uc_ != nullptr) {
        // The device found the fault (a register it does not know, a bad
        // service argument): its report says where the program was, in the
        // one line that tells the fault.
        device_.addToFault("; the program was at " + context(lastPc_));
    }
}

// ---- Memory of the program ----

// The fault of each place an access may reach that is not the program's.
bool ArmRun::dataAccessAllowed(bool write, uint32_t address, uint32_t size) {
    const char* kind = write ? "store" : "load";
    switch (memory_.reach(address, size)) {
    case ProgramMemory::Reach::Stack:
        figures_.stackReached(address);
        return true;
    case ProgramMemory::Reach::Area:
        return true;
    case ProgramMemory::Reach::NotHandheld:
        fault(std::to_string(8 * size) + "-bit " + kind + (write ? " to" : " from") +
                  " an address that is not the handheld's",
              lastPc_, address);
        return false;
    case ProgramMemory::Reach::BelowStack:
        fault(std::string(kind) + " below the stack's budget of " +
                  std::to_string(ARM_STACK_BUDGET) + " bytes (stack overflow)",
              lastPc_, address);
        return false;
    case ProgramMemory::Reach::Outside:
        break;
    }
    fault(std::to_string(8 * size) + "-bit " + kind +
              " outside the program's memory (its image, the stack, its heap blocks, the frame "
              "and the launcher's data)",
          lastPc_, address);
    return false;
}

// ---- Faults ----

std::string ArmRun::context(uint32_t pc) {
    static const int regs[] = {UC_ARM_REG_R0,  UC_ARM_REG_R1, UC_ARM_REG_R2,  UC_ARM_REG_R3,
                               UC_ARM_REG_R4,  UC_ARM_REG_R5, UC_ARM_REG_R6,  UC_ARM_REG_R7,
                               UC_ARM_REG_R8,  UC_ARM_REG_R9, UC_ARM_REG_R10, UC_ARM_REG_R11,
                               UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR,  UC_ARM_REG_CPSR};
    static const char* names[] = {"r0", "r1", "r2",  "r3",  "r4",  "r5", "r6", "r7",
                                  "r8", "r9", "r10", "r11", "r12", "sp", "lr", "cpsr"};
    std::string out = "pc " + hexWord(pc) + ", instruction " + hexWord(memory_.wordAt(pc));
    if (inImage(pc)) {
        uint32_t offset = pc - load_ - linkOffset_;
        // The symbols describe zorpa's image: another program in the store
        // (a startup program, a file the user copied) is named by offset only.
        std::string function = file_ == engine_.programFile() ? engine_.functionAt(offset) : "";
        out += " (image offset " + hexWord(offset) + (function.empty() ? "" : ", in " + function) +
               ", loaded at " + hexWord(load_) + ")";
    }
    out += "; registers";
    for (size_t i = 0; i < sizeof regs / sizeof regs[0]; ++i) {
        uint32_t v = 0;
        uc_reg_read(uc_, regs[i], &v);
        out += std::string(" ") + names[i] + "=" + hexWord(v);
    }
    return out;
}

void ArmRun::fault(const std::string& what, uint32_t pc, std::optional<uint32_t> address) {
    halt(RunState::Fault, address ? what + " (address " + hexWord(*address) + ")" : what, pc);
}

// Halts the device as `state` with a report of `what` at `pc`.
void ArmRun::halt(RunState state, const std::string& what, uint32_t pc) {
    if (stopping_ || device_.halted()) {
        stop();
        return;
    }
    ownFault_ = true;
    std::string report =
        "boot " + std::to_string(device_.boots()) + ": " + what + "; " + context(pc);
    if (state != RunState::Fault) {
        device_.note(report); // the device keeps the reason of a fault only
    }
    device_.halt(state, report);
    stop();
}

void ArmRun::stop() {
    if (!stopping_) {
        stopping_ = true;
        uc_emu_stop(uc_);
    }
}

bool ArmRun::stopIfHalted() {
    if (device_.halted()) {
        stop();
        return true;
    }
    return false;
}

} // namespace sim
