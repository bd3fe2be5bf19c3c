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

// The device checks a formatted print against this bound, as on the host.
const uint32_t PRINT_ROOM = 4096;

const uint32_t CPSR_INTERRUPT_BITS = 0xC0u;

std::string hex(uint32_t v) {
    return hw::hex(v);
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

} // namespace sim
