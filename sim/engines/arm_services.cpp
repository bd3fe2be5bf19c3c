// The ARM engine's services: a `swi` reaches the device's Bus method of its
// number with the program's arguments checked against the program's memory,
// and comes back with the registers as the launcher leaves them.
#include "sim/device/handheld_map.h"
#include "sim/engines/arm_run.h"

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

// The device checks a formatted print against this bound, as on the host.
const uint32_t PRINT_ROOM = 4096;

const uint32_t CPSR_INTERRUPT_BITS = 0xC0u;

std::string hex(uint32_t v) {
    return hw::hex(v);
}

int32_t i32(uint32_t v) {
    return static_cast<int32_t>(v);
}

uint32_t u32(int32_t v) {
    return static_cast<uint32_t>(v);
}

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
    if (!scribbleBelow(sp, r)) {
        return;
    }
    publish();
    noteInterrupts();
    progress();
    std::optional<uint32_t> result;
    size_t blocks = device_.allocations().size();
    if (!dispatch(number, r, sp, result) || halted()) {
        return;
    }
    noteHeap();
    if (number == hw::SVC_READ_TOUCHPAD) {
        keyRead();
    }
    if (number == hw::SVC_ALLOC || number == hw::SVC_RELEASE ||
        device_.allocations().size() != blocks) {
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
    cpsr = (cpsr & ~CPSR_INTERRUPT_BITS) |
           (static_cast<uint32_t>(device_.interrupts()) & CPSR_INTERRUPT_BITS);
    uc_reg_write(uc_, UC_ARM_REG_CPSR, &cpsr);
}

// The launcher's dispatcher pushes r0-r3 below the caller's sp at every
// service, so the 16 bytes there are scratch (hardware.md: "Every swi pushes
// r0-r3 below the caller's sp"): they take the four words as pushed, r0
// lowest. False (after a fault) when they are not the program's memory.
bool ArmRun::scribbleBelow(uint32_t sp, const uint32_t (&r)[4]) {
    uint8_t* below = bytes(sp - SERVICE_SCRATCH, SERVICE_SCRATCH,
                           "the 16 bytes below sp, where the service pushes r0-r3");
    if (below == nullptr) {
        return false;
    }
    std::memcpy(below, r, SERVICE_SCRATCH);
    return true;
}

// The argument of a service at `address` that it uses `length` bytes of;
// any address will do for 0. Null (after a fault) when not the program's.
uint8_t* ArmRun::serviceBuffer(ServiceCall& call, uint32_t address, uint64_t length,
                               const char* what) {
    static uint8_t none = 0;
    if (length == 0) {
        const uint8_t* p = peek(address, 1);
        return p != nullptr ? const_cast<uint8_t*>(p) : &none;
    }
    return bytes(address, length, call.in + what);
}

const char* ArmRun::serviceText(ServiceCall& call, uint32_t address, const char* what) {
    return text(address, call.in + what);
}

// Calls the service `number` with the program's arguments; false when the
// call did not take place (an argument was not the program's memory, or the
// number is unknown), after a fault.
bool ArmRun::dispatch(uint32_t number, const uint32_t (&r)[4], uint32_t sp,
                      std::optional<uint32_t>& result) {
    ServiceCall call{number,
                     {r[0], r[1], r[2], r[3]},
                     sp,
                     "service " + hex(number) + " (" + hw::serviceName(number) + "): ",
                     std::nullopt};
    bool known = true;
    bool done = fileService(call, known);
    if (!known) {
        known = true;
        done = memoryService(call, known);
    }
    if (!known) {
        known = true;
        done = otherService(call, known);
    }
    if (!known) {
        fault((number & 0x800000u) != 0
                  ? "an OS variable the launcher does not have (swi " + hex(number) + ")"
                  : "a service the handheld does not have (swi " + hex(number) + ")",
              lastPc_, std::nullopt);
        return false;
    }
    result = call.result;
    return done;
}

// The file store's services; `known` false for any other number.
bool ArmRun::fileService(ServiceCall& call, bool& known) {
    const uint32_t* r = call.r;
    switch (call.number) {
    case hw::SVC_OPEN_FILE: { // openFile(path, mode)
        const char* path = serviceText(call, r[0], "the path");
        const char* mode = path != nullptr ? serviceText(call, r[1], "the mode") : nullptr;
        if (mode == nullptr) {
            return false;
        }
        call.result = device_.openFile(path, mode);
        return true;
    }
    case hw::SVC_READ_FILE:    // readFile(buffer, size, count, file)
    case hw::SVC_WRITE_FILE: { // writeFile(buffer, size, count, file)
        // Nothing is touched for a count or size of 0 or less, as the
        // device reads none.
        uint64_t items = i32(r[1]) <= 0 || i32(r[2]) <= 0 ? 0 : static_cast<uint64_t>(r[1]) * r[2];
        uint8_t* p = serviceBuffer(call, r[0], items, "the buffer");
        if (p == nullptr) {
            return false;
        }
        call.result = u32(call.number == hw::SVC_READ_FILE
                              ? device_.readFile(p, i32(r[1]), i32(r[2]), r[3])
                              : device_.writeFile(p, i32(r[1]), i32(r[2]), r[3]));
        return true;
    }
    case hw::SVC_CLOSE_FILE:
        device_.closeFile(r[0]);
        return true;
    case hw::SVC_MAKE_DIR:
    case hw::SVC_REMOVE_DIR:
    case hw::SVC_DELETE_FILE: { // makeDir(path, mode), removeDir(path), deleteFile(path)
        const char* path = serviceText(call, r[0], "the path");
        if (path == nullptr) {
            return false;
        }
        call.result = u32(call.number == hw::SVC_MAKE_DIR     ? device_.makeDir(path, i32(r[1]))
                          : call.number == hw::SVC_REMOVE_DIR ? device_.removeDir(path)
                                                              : device_.deleteFile(path));
        return true;
    }
    default:
        known = false;
        return false;
    }
}

// The heap, memory and string services; `known` false for any other number.
bool ArmRun::memoryService(ServiceCall& call, bool& known) {
    const uint32_t* r = call.r;
    switch (call.number) {
    case hw::SVC_ALLOC:
        call.result = device_.allocMem(r[0]);
        return true;
    case hw::SVC_RELEASE:
        device_.releaseMem(r[0]);
        return true;
    case hw::SVC_FILL: { // fillMem(dst, byte, count)
        uint8_t* p = serviceBuffer(call, r[0], r[2], "the destination");
        if (p == nullptr) {
            return false;
        }
        device_.fillMem(p, i32(r[1]), r[2]);
        return true;
    }
    case hw::SVC_COPY: { // copyMem(dst, src, count)
        uint8_t* d = serviceBuffer(call, r[0], r[2], "the destination");
        const uint8_t* s = d != nullptr ? serviceBuffer(call, r[1], r[2], "the source") : nullptr;
        if (s == nullptr) {
            return false;
        }
        device_.copyMem(d, s, r[2]);
        return true;
    }
    case hw::SVC_LEN_STR: {
        const char* s = serviceText(call, r[0], "the text");
        if (s == nullptr) {
            return false;
        }
        call.result = u32(device_.lenStr(s));
        return true;
    }
    case hw::SVC_COPY_STR:     // copyStr(dst, src)
    case hw::SVC_APPEND_STR: { // appendStr(dst, src)
        const char* src = serviceText(call, r[1], "the source");
        if (src == nullptr) {
            return false;
        }
        uint64_t keep = 0;
        if (call.number == hw::SVC_APPEND_STR) {
            const char* dst = serviceText(call, r[0], "the destination");
            if (dst == nullptr) {
                return false;
            }
            keep = std::strlen(dst);
        }
        uint8_t* d = bytes(r[0], keep + std::strlen(src) + 1, call.in + "the destination");
        if (d == nullptr) {
            return false;
        }
        char* dst = reinterpret_cast<char*>(d);
        char* back = call.number == hw::SVC_COPY_STR ? device_.copyStr(dst, src)
                                                     : device_.appendStr(dst, src);
        call.result = r[0] + static_cast<uint32_t>(back - dst);
        return true;
    }
    default:
        known = false;
        return false;
    }
}

// Prints, interrupts, the touchpad and the launcher's own services; `known`
// false for any other number.
bool ArmRun::otherService(ServiceCall& call, bool& known) {
    const uint32_t* r = call.r;
    switch (call.number) {
    case hw::SVC_PRINT: { // printText(format, ...)
        const char* format = serviceText(call, r[0], "the format");
        if (format == nullptr) {
            return false;
        }
        PrintArgsFromRegisters args(*this, {r[1], r[2], r[3]}, call.sp);
        call.result = u32(device_.printText(format, args));
        return !stopping_;
    }
    case hw::SVC_PRINT_INTO: { // printInto(buffer, format, ...)
        uint32_t room = std::min(PRINT_ROOM, roomAt(r[0]));
        if (room == 0) {
            bytes(r[0], 1, call.in + "the buffer");
            return false;
        }
        const char* format = serviceText(call, r[1], "the format");
        if (format == nullptr) {
            return false;
        }
        PrintArgsFromRegisters args(*this, {r[2], r[3]}, call.sp);
        char* out = reinterpret_cast<char*>(device_.hostPointer(r[0], room));
        call.result = u32(device_.printInto(out, room, format, args));
        return !stopping_;
    }
    case hw::SVC_INTERRUPTS:
        call.result = u32(device_.setInterrupts(i32(r[0])));
        return true;
    case hw::SVC_READ_TOUCHPAD:    // readTouchpad(first, last, buffer)
    case hw::SVC_WRITE_TOUCHPAD: { // writeTouchpad(first, last, buffer)
        auto first = static_cast<uint8_t>(r[0]);
        auto last = static_cast<uint8_t>(r[1]);
        uint8_t* p =
            serviceBuffer(call, r[2], first <= last ? last - first + 1u : 0u, "the buffer");
        if (p == nullptr) {
            return false;
        }
        call.result =
            u32(call.number == hw::SVC_READ_TOUCHPAD ? device_.readTouchpad(first, last, p)
                                                     : device_.writeTouchpad(first, last, p));
        return true;
    }
    case hw::SVC_HW_TYPE:
        call.result = u32(device_.askHwType());
        return true;
    case hw::SVC_STARTUP:
        call.result = u32(device_.askStartup());
        return true;
    case hw::SVC_SUBTYPE:
        call.result = u32(device_.askSubtype());
        return true;
    case hw::SVC_KEYPAD_TYPE:
        call.result = device_.askKeypadType();
        return true;
    default:
        known = false;
        return false;
    }
}

} // namespace sim
