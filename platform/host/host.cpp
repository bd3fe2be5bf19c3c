// Host implementation of the platform layer, on the device model.
//
// Every call goes to the attached bus, the services by their numbers. After each one the bus may
// say that the program must stop where it is (the handheld froze, was reset, or the program
// faulted); the program is then unwound with longjmp to the entry, which is safe because the
// program's frames are plain C-like code.
//
// On the handheld every service overwrites the 16 bytes below the caller's sp (the launcher pushes
// r0-r3 there); the ARM engine does so. Here a service is an ordinary call of host code, whose own
// frame is what lies below the caller's sp: the compiler keeps nothing of the caller's there, and
// writing into the host stack below sp would be neither faithful nor safe, so these calls leave it
// alone. The one code that could lean on those bytes, the handheld build's hand-written service
// calls, runs only under the ARM engine.
#include "platform/host/host.h"
#include "platform/platform.h"

#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>

// The caches of platform/services.cpp, which hostResetCaches empties.
extern int32_t _hwtype;
extern int32_t __is_touchpad;
extern int32_t _known_handheld;
extern int32_t _panel_transposed;

namespace {

sim::Bus* gBus = nullptr;  // the device the program runs on
jmp_buf gUnwind;           // where a halted program goes
bool gUnwindArmed = false; // true while zorpaNativeRun is active

[[noreturn]] void unwind() {
    if (!gUnwindArmed) {
        // Called outside a native run (a unit test): nothing to unwind to.
        fprintf(stderr, "zorpa: the device halted the program outside a run\n");
        abort();
    }
    longjmp(gUnwind, 1);
}

sim::Bus& bus() {
    if (gBus == nullptr) {
        fprintf(stderr, "zorpa: platform call with no device attached\n");
        abort();
    }
    return *gBus;
}

// Stops the program at once if the last bus call halted it.
inline void check() {
    if (gBus->halted()) {
        unwind();
    }
}

// Variable arguments of printText/printInto, from a va_list.
class VaArgs : public sim::PrintArgs {
  public:
    explicit VaArgs(va_list& list) : list_(list) {}
    int32_t nextInt() override { return va_arg(list_, int32_t); }
    const char* nextString() override { return va_arg(list_, const char*); }

  private:
    va_list& list_;
};

} // namespace

void hostAttach(sim::Bus* bus) {
    gBus = bus;
}

void hostWorkDone(uint64_t instructions) {
    if (gBus != nullptr) {
        gBus->workDone(instructions);
    }
}

extern "C" int zorpaNativeRun(sim::Bus* bus, int argc, char** argv) {
    hostAttach(bus);
    gUnwindArmed = true;
    // volatile: it must keep its value across the longjmp back here.
    volatile int result = HOST_HALTED;
    if (setjmp(gUnwind) == 0) {
        // The program's entry, as the handheld's start-up code calls it.
        result = zorpaStart(argc, argv);
    }
    gUnwindArmed = false;
    hostAttach(nullptr);
    return result;
}

uint32_t readReg32(uint32_t address) {
    uint32_t v = bus().read32(address);
    check();
    return v;
}
void writeReg32(uint32_t address, uint32_t value) {
    bus().write32(address, value);
    check();
}
uint16_t readReg16(uint32_t address) {
    uint16_t v = bus().read16(address);
    check();
    return v;
}
void writeReg16(uint32_t address, uint16_t value) {
    bus().write16(address, value);
    check();
}
uint8_t* framePointer(uint32_t frameAddress) {
    uint8_t* p = bus().hostPointer(frameAddress, 1);
    check();
    return p;
}

namespace {

// A service's arguments as the program passed them: host pointers and
// values, which the device takes as they are.
class HostArgs : public sim::ServiceArgs {
  public:
    HostArgs(uintptr_t r0 = 0, uintptr_t r1 = 0, uintptr_t r2 = 0, uintptr_t r3 = 0,
             sim::PrintArgs* rest = nullptr)
        : words_{r0, r1, r2, r3}, rest_(rest) {}
    uintptr_t word(int index) override { return words_[index]; }
    uint8_t* bytes(int index, uint64_t, const char*) override {
        return reinterpret_cast<uint8_t*>(words_[index]);
    }
    const char* text(int index, const char*) override {
        return reinterpret_cast<const char*>(words_[index]);
    }
    // The handheld's print has no bound on its buffer; the device's is taken.
    uint8_t* room(int index, uint32_t most, uint32_t& room, const char*) override {
        room = most;
        return reinterpret_cast<uint8_t*>(words_[index]);
    }
    sim::PrintArgs& rest(int) override { return *rest_; }
    void result(uintptr_t value) override { result_ = value; }
    uintptr_t result() const { return result_; }

  private:
    uintptr_t words_[4];
    sim::PrintArgs* rest_;
    uintptr_t result_ = 0;
};

uintptr_t pointer(const void* p) {
    return reinterpret_cast<uintptr_t>(p);
}
uintptr_t value(int32_t v) {
    return static_cast<uint32_t>(v);
}
int32_t asInt(uintptr_t v) {
    return static_cast<int32_t>(static_cast<uint32_t>(v));
}

// Calls service `number` on the bus and stops the program at once if the
// call halted it; the service's result comes back (0 for none).
uintptr_t call(uint32_t number, HostArgs args) {
    bus().service(number, args);
    check();
    return args.result();
}

} // namespace

FileHandle openFile(const char* path, const char* mode) {
    return static_cast<FileHandle>(
        call(sim::SVC_OPEN_FILE, HostArgs(pointer(path), pointer(mode))));
}
int32_t readFile(void* buffer, int32_t size, int32_t count, FileHandle file) {
    return asInt(
        call(sim::SVC_READ_FILE, HostArgs(pointer(buffer), value(size), value(count), file)));
}
int32_t writeFile(const void* buffer, int32_t size, int32_t count, FileHandle file) {
    return asInt(
        call(sim::SVC_WRITE_FILE, HostArgs(pointer(buffer), value(size), value(count), file)));
}
void closeFile(FileHandle file) {
    call(sim::SVC_CLOSE_FILE, HostArgs(file));
}
void* allocMem(uint32_t bytes) {
    uint32_t a = static_cast<uint32_t>(call(sim::SVC_ALLOC, HostArgs(bytes)));
    return a == 0 ? nullptr : bus().hostPointer(a, bytes);
}
void releaseMem(void* block) {
    call(sim::SVC_RELEASE, HostArgs(block == nullptr ? 0 : bus().handheldAddress(block)));
}
void fillMem(void* dst, int32_t byte, uint32_t count) {
    call(sim::SVC_FILL, HostArgs(pointer(dst), value(byte), count));
}
void copyMem(void* dst, const void* src, uint32_t count) {
    call(sim::SVC_COPY, HostArgs(pointer(dst), pointer(src), count));
}
int32_t printText(const char* format, ...) {
    va_list list;
    va_start(list, format);
    VaArgs args(list);
    HostArgs a(pointer(format), 0, 0, 0, &args);
    bus().service(sim::SVC_PRINT, a);
    va_end(list);
    check();
    return asInt(a.result());
}
int32_t printInto(char* buffer, const char* format, ...) {
    va_list list;
    va_start(list, format);
    VaArgs args(list);
    HostArgs a(pointer(buffer), pointer(format), 0, 0, &args);
    bus().service(sim::SVC_PRINT_INTO, a);
    va_end(list);
    check();
    return asInt(a.result());
}
int32_t setInterrupts(int32_t state) {
    return asInt(call(sim::SVC_INTERRUPTS, HostArgs(value(state))));
}
int32_t makeDir(const char* path, int32_t mode) {
    return asInt(call(sim::SVC_MAKE_DIR, HostArgs(pointer(path), value(mode))));
}
int32_t removeDir(const char* path) {
    return asInt(call(sim::SVC_REMOVE_DIR, HostArgs(pointer(path))));
}
int32_t deleteFile(const char* path) {
    return asInt(call(sim::SVC_DELETE_FILE, HostArgs(pointer(path))));
}
char* copyStr(char* dst, const char* src) {
    return reinterpret_cast<char*>(call(sim::SVC_COPY_STR, HostArgs(pointer(dst), pointer(src))));
}
char* appendStr(char* dst, const char* src) {
    return reinterpret_cast<char*>(call(sim::SVC_APPEND_STR, HostArgs(pointer(dst), pointer(src))));
}
int32_t lenStr(const char* text) {
    return asInt(call(sim::SVC_LEN_STR, HostArgs(pointer(text))));
}
int32_t readTouchpad(uint8_t first, uint8_t last, void* buffer) {
    return asInt(call(sim::SVC_READ_TOUCHPAD, HostArgs(first, last, pointer(buffer))));
}
int32_t writeTouchpad(uint8_t first, uint8_t last, const void* buffer) {
    return asInt(call(sim::SVC_WRITE_TOUCHPAD, HostArgs(first, last, pointer(buffer))));
}
int32_t askHwType() {
    return asInt(call(sim::SVC_HW_TYPE, HostArgs()));
}
int32_t askStartup() {
    return asInt(call(sim::SVC_STARTUP, HostArgs()));
}
const uint8_t* askKeypadType() {
    uint32_t a = static_cast<uint32_t>(call(sim::SVC_KEYPAD_TYPE, HostArgs()));
    const uint8_t* p = bus().hostPointer(a, 1);
    check();
    return p;
}
int32_t askSubtype() {
    return asInt(call(sim::SVC_SUBTYPE, HostArgs()));
}
int32_t askRevision() {
    return asInt(call(sim::SVC_REVISION, HostArgs()));
}
int32_t askLcdType() {
    return asInt(call(sim::SVC_LCD_TYPE, HostArgs()));
}
// What the handheld's start-up code learns from its image, from the device.
int32_t enteredByZehn() {
    return bus().placedByZehn() ? 1 : 0;
}
void waitForInterrupt() {
    bus().idle();
    check();
}

void hostResetCaches() {
    _hwtype = -1;
    __is_touchpad = -1;
    _known_handheld = -1;
    _panel_transposed = -1;
}
