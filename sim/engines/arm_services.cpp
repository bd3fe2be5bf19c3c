// The ARM engine's services: a `swi` reaches the device's table of services
// with the program's arguments checked against the program's memory, and
// comes back with the registers as the launcher leaves them.
#include "sim/device/handheld_map.h"
#include "sim/device/service_table.h"
#include "sim/engines/arm_run.h"
#include "sim/shared/text.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {

// What a service leaves in the registers it may change (r1-r4, r12, and r0
// of a service with no result): fixed values no program can mistake for its own.
const uint32_t SCRAMBLE_R0 = 0xDEAD0000u;
const uint32_t SCRAMBLE_R1 = 0xDEAD0001u;
const uint32_t SCRAMBLE_R2 = 0xDEAD0002u;
const uint32_t SCRAMBLE_R3 = 0xDEAD0003u;
const uint32_t SCRAMBLE_R4 = 0xDEAD0004u;
const uint32_t SCRAMBLE_R12 = 0xDEAD000Cu;

// Bytes below the caller's sp that every service overwrites.
const uint32_t SERVICE_SCRATCH = 16;

} // namespace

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

// A service's arguments from the program's registers (r0-r3), every
// address checked against the program's memory; reports start with
// "service 0x... (name): ".
class ArmRun::ArmServiceArgs : public ServiceArgs {
  public:
    ArmServiceArgs(ArmRun& run, const uint32_t (&r)[4], uint32_t sp, std::string in)
        : run_(run), r_{r[0], r[1], r[2], r[3]}, sp_(sp), in_(std::move(in)) {}

    uintptr_t word(int index) override { return r_[index]; }
    // Any address will do for 0 bytes.
    uint8_t* bytes(int index, uint64_t length, const char* what) override {
        static uint8_t none = 0;
        if (length == 0) {
            const uint8_t* p = run_.memory_.peek(r_[index], 1);
            return p != nullptr ? const_cast<uint8_t*>(p) : &none;
        }
        return run_.bytes(r_[index], length, in_ + what);
    }
    const char* text(int index, const char* what) override {
        return run_.text(r_[index], in_ + what);
    }
    uint8_t* room(int index, uint32_t most, uint32_t& room, const char* what) override {
        room = std::min(most, run_.roomAt(r_[index]));
        if (room == 0) {
            run_.bytes(r_[index], 1, in_ + what);
            return nullptr;
        }
        return run_.device_.hostPointer(r_[index], room);
    }
    PrintArgs& rest(int fixed) override {
        std::vector<uint32_t> registers(r_ + std::min(fixed, 4), r_ + 4);
        rest_ = std::make_unique<PrintArgsFromRegisters>(run_, std::move(registers), sp_);
        return *rest_;
    }
    void result(uintptr_t value) override { result_ = static_cast<uint32_t>(value); }

    const std::optional<uint32_t>& result() const { return result_; }

  private:
    ArmRun& run_;
    uint32_t r_[4];
    uint32_t sp_;
    std::string in_;
    std::unique_ptr<PrintArgsFromRegisters> rest_;
    std::optional<uint32_t> result_;
};

uint8_t* ArmRun::bytes(uint32_t address, uint64_t length, const std::string& what) {
    Area area;
    if (length > 0xFFFFFFFFu || !memory_.findArea(address, static_cast<uint32_t>(length), area)) {
        fault(what + " (" + std::to_string(length) + " bytes at " + hexWord(address) +
                  ") is not within the program's memory",
              lastPc_, address);
        return nullptr;
    }
    return device_.hostPointer(address, static_cast<uint32_t>(length));
}

const char* ArmRun::text(uint32_t address, const std::string& what) {
    Area area;
    if (!memory_.findArea(address, 1, area)) {
        fault(what + " at " + hexWord(address) + " is not within the program's memory", lastPc_,
              address);
        return nullptr;
    }
    const uint8_t* p = device_.hostPointer(address, area.end - address);
    if (std::memchr(p, 0, area.end - address) == nullptr) {
        fault(what + " at " + hexWord(address) + " runs past the end of " + area.what, lastPc_,
              address);
        return nullptr;
    }
    return reinterpret_cast<const char*>(p);
}

// Bytes from `address` to the end of the area holding it; 0 if none does.
uint32_t ArmRun::roomAt(uint32_t address) {
    Area area;
    return memory_.findArea(address, 1, area) ? area.end - address : 0;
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
    uint32_t number = memory_.wordAt(pc - 4) & 0x00FFFFFFu;
    uint32_t r[4];
    uc_reg_read(uc_, UC_ARM_REG_R0, &r[0]);
    uc_reg_read(uc_, UC_ARM_REG_R1, &r[1]);
    uc_reg_read(uc_, UC_ARM_REG_R2, &r[2]);
    uc_reg_read(uc_, UC_ARM_REG_R3, &r[3]);
    memory_.forgetHeapBlock();
    if (!scribbleBelow(sp, r)) {
        return;
    }
    publish();
    noteInterrupts();
    std::optional<uint32_t> result;
    size_t blocks = device_.allocations().size();
    // A service is progress only when the device saw some (a file written,
    // a key read): a loop of other services is as hung as `b .`.
    uint64_t marks = device_.progressMarks();
    bool handled = dispatch(number, r, sp, result);
    if (device_.progressMarks() != marks) {
        progress();
    }
    if (!handled || stopIfHalted()) {
        return;
    }
    if (device_.carryErrorPending() != carryHooked_) {
        stopToChangeEmulator(); // the carry hook goes in before the next instruction
    }
    noteHeap();
    if (number == SVC_READ_TOUCHPAD) {
        keyRead();
    }
    if (number == SVC_ALLOC || number == SVC_RELEASE || device_.allocations().size() != blocks) {
        flushTlb();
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
    const uint32_t masks = hw::CPSR_INTERRUPT_MASKS;
    cpsr = (cpsr & ~masks) | (static_cast<uint32_t>(device_.interrupts()) & masks);
    uc_reg_write(uc_, UC_ARM_REG_CPSR, &cpsr);
}

// The launcher's dispatcher pushes r0-r3 below the caller's sp at every
// service, so the 16 bytes there are scratch (docs/handheld.md, "Facts the
// simulator leans on"): they take the four words as pushed, r0 lowest.
// False (after a fault) when they are not the program's memory.
bool ArmRun::scribbleBelow(uint32_t sp, const uint32_t (&r)[4]) {
    uint8_t* below = bytes(sp - SERVICE_SCRATCH, SERVICE_SCRATCH,
                           "the 16 bytes below sp, where the service pushes r0-r3");
    if (below == nullptr) {
        return false;
    }
    std::memcpy(below, r, SERVICE_SCRATCH);
    return true;
}

// Calls the service `number` with the program's arguments; false when the
// call did not take place (the number is unknown, or an argument was not
// the program's memory), after a fault.
bool ArmRun::dispatch(uint32_t number, const uint32_t (&r)[4], uint32_t sp,
                      std::optional<uint32_t>& result) {
    const ServiceEntry* entry = serviceOf(number);
    if (entry == nullptr) {
        fault((number & 0x800000u) != 0
                  ? "an OS variable the launcher does not have (swi " + hexWord(number) + ")"
                  : "a service the handheld does not have (swi " + hexWord(number) + ")",
              lastPc_, std::nullopt);
        return false;
    }
    ArmServiceArgs args(*this, r, sp, "service " + hexWord(number) + " (" + entry->name + "): ");
    if (!device_.service(number, args) || stopping_) {
        return false;
    }
    result = args.result();
    return true;
}

} // namespace sim
