// Host implementation of the platform layer, on the device model.
//
// Every call goes to the attached bus. After each one the bus may say that
// the program must stop where it is (the handheld froze, was reset, or the
// program faulted); the program is then unwound with longjmp to the entry,
// which is safe because the program's frames are plain C-like code.
//
// On the handheld every service overwrites the 16 bytes below the caller's
// sp (the launcher pushes r0-r3 there); the ARM engine does so. Here a
// service is an ordinary call of host code, whose own frame is what lies
// below the caller's sp: the compiler keeps nothing of the caller's there,
// and writing into the host stack below sp would be neither faithful nor
// safe, so these calls leave it alone. The one code that could lean on those
// bytes, the handheld build's hand-written service calls, runs only under
// the ARM engine.
#include "platform/host/host.h"
#include "platform/platform.h"

#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>

// The caches of platform/services.cpp, which hostResetCaches empties.
extern int32_t _hwtype;
extern int32_t __is_touchpad;
extern int32_t _known_handheld;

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

FileHandle openFile(const char* path, const char* mode) {
    FileHandle f = bus().openFile(path, mode);
    check();
    return f;
}
int32_t readFile(void* buffer, int32_t size, int32_t count, FileHandle file) {
    int32_t n = bus().readFile(buffer, size, count, file);
    check();
    return n;
}
int32_t writeFile(const void* buffer, int32_t size, int32_t count, FileHandle file) {
    int32_t n = bus().writeFile(buffer, size, count, file);
    check();
    return n;
}
void closeFile(FileHandle file) {
    bus().closeFile(file);
    check();
}
void* allocMem(uint32_t bytes) {
    uint32_t a = bus().allocMem(bytes);
    check();
    return a == 0 ? nullptr : bus().hostPointer(a, bytes);
}
void releaseMem(void* block) {
    bus().releaseMem(block == nullptr ? 0 : bus().handheldAddress(block));
    check();
}
void fillMem(void* dst, int32_t byte, uint32_t count) {
    bus().fillMem(dst, byte, count);
    check();
}
void copyMem(void* dst, const void* src, uint32_t count) {
    bus().copyMem(dst, src, count);
    check();
}
int32_t printText(const char* format, ...) {
    va_list list;
    va_start(list, format);
    VaArgs args(list);
    int32_t n = bus().printText(format, args);
    va_end(list);
    check();
    return n;
}
int32_t printInto(char* buffer, const char* format, ...) {
    va_list list;
    va_start(list, format);
    VaArgs args(list);
    // The handheld's print has no bound either; the device checks the text
    // it writes against this generous one to catch runaway formats.
    int32_t n = bus().printInto(buffer, 4096, format, args);
    va_end(list);
    check();
    return n;
}
int32_t setInterrupts(int32_t state) {
    int32_t previous = bus().setInterrupts(state);
    check();
    return previous;
}
int32_t makeDir(const char* path, int32_t mode) {
    int32_t r = bus().makeDir(path, mode);
    check();
    return r;
}
int32_t removeDir(const char* path) {
    int32_t r = bus().removeDir(path);
    check();
    return r;
}
int32_t deleteFile(const char* path) {
    int32_t r = bus().deleteFile(path);
    check();
    return r;
}
char* copyStr(char* dst, const char* src) {
    char* r = bus().copyStr(dst, src);
    check();
    return r;
}
char* appendStr(char* dst, const char* src) {
    char* r = bus().appendStr(dst, src);
    check();
    return r;
}
int32_t lenStr(const char* text) {
    int32_t n = bus().lenStr(text);
    check();
    return n;
}
int32_t readTouchpad(uint8_t first, uint8_t last, void* buffer) {
    int32_t r = bus().readTouchpad(first, last, static_cast<uint8_t*>(buffer));
    check();
    return r;
}
int32_t writeTouchpad(uint8_t first, uint8_t last, const void* buffer) {
    int32_t r = bus().writeTouchpad(first, last, static_cast<const uint8_t*>(buffer));
    check();
    return r;
}
int32_t askHwType() {
    int32_t r = bus().askHwType();
    check();
    return r;
}
int32_t askStartup() {
    int32_t r = bus().askStartup();
    check();
    return r;
}
const uint8_t* askKeypadType() {
    uint32_t a = bus().askKeypadType();
    check();
    const uint8_t* p = bus().hostPointer(a, 1);
    check();
    return p;
}
int32_t askSubtype() {
    int32_t r = bus().askSubtype();
    check();
    return r;
}
void waitForInterrupt() {
    bus().idle();
    check();
}

void hostResetCaches() {
    _hwtype = -1;
    __is_touchpad = -1;
    _known_handheld = -1;
}
