// What a program running on the simulated handheld can reach: the
// hardware registers, the handheld's memory and the operating system's and
// launcher's services.
//
// The device model implements it once. Two callers use it:
//   - platform/host, when the program's own sources are built for the host
//     (the native engine), passing host pointers straight through;
//   - the ARM engine's `swi` dispatcher, which turns the emulated program's
//     registers and addresses into the same calls.
//
// Only <stdint.h> and <stddef.h> are included: platform/host must not pull
// C++ library headers into the program's namespace.
#ifndef ZORPA_SIM_BUS_H
#define ZORPA_SIM_BUS_H

#include <stddef.h>
#include <stdint.h>

namespace sim {

// Supplies the variable arguments of a formatted print, one at a time.
class PrintArgs {
  public:
    virtual ~PrintArgs() = default;
    virtual int32_t nextInt() = 0;
    // A string argument, as a host pointer; null if the address is bad.
    virtual const char* nextString() = 0;
};

class Bus {
  public:
    virtual ~Bus() = default;

    // Register and memory access at handheld addresses. Anything the model
    // does not know is a fault (the program is stopped, see halted()).
    virtual uint32_t read32(uint32_t address) = 0;
    virtual uint16_t read16(uint32_t address) = 0;
    virtual void write32(uint32_t address, uint32_t value) = 0;
    virtual void write16(uint32_t address, uint16_t value) = 0;

    // Host pointer to `length` bytes of handheld memory at `address`, or null
    // (and a fault) when that range is not memory of the handheld.
    virtual uint8_t* hostPointer(uint32_t address, uint32_t length) = 0;
    // Handheld address of a host pointer into handheld memory; 0 if it is not.
    virtual uint32_t handheldAddress(const void* pointer) = 0;

    // Services, numbered as on the handheld. Pointers are host pointers.
    virtual uint32_t openFile(const char* path, const char* mode) = 0;                   // 0x00
    virtual int32_t readFile(void* buffer, int32_t size, int32_t count, uint32_t f) = 0; // 0x01
    virtual int32_t writeFile(const void* buffer, int32_t size, int32_t count,
                              uint32_t f) = 0;     // 0x02
    virtual void closeFile(uint32_t f) = 0;        // 0x03
    virtual uint32_t allocMem(uint32_t bytes) = 0; // 0x05: handheld address, 0 on failure
    virtual void releaseMem(uint32_t address) = 0; // 0x06
    virtual void fillMem(void* dst, int32_t byte, uint32_t count) = 0;    // 0x07
    virtual void copyMem(void* dst, const void* src, uint32_t count) = 0; // 0x08
    virtual int32_t printText(const char* format, PrintArgs& args) = 0;   // 0x0a
    virtual int32_t printInto(char* buffer, size_t room, const char* format,
                              PrintArgs& args) = 0;                                        // 0x0b
    virtual int32_t setInterrupts(int32_t state) = 0;                                      // 0x0e
    virtual int32_t makeDir(const char* path, int32_t mode) = 0;                           // 0x0f
    virtual int32_t removeDir(const char* path) = 0;                                       // 0x10
    virtual char* copyStr(char* dst, const char* src) = 0;                                 // 0x1b
    virtual int32_t lenStr(const char* text) = 0;                                          // 0x1d
    virtual char* appendStr(char* dst, const char* src) = 0;                               // 0x43
    virtual int32_t deleteFile(const char* path) = 0;                                      // 0x46
    virtual int32_t readTouchpad(uint8_t first, uint8_t last, uint8_t* buffer) = 0;        // 0x4b
    virtual int32_t writeTouchpad(uint8_t first, uint8_t last, const uint8_t* buffer) = 0; // 0x4c
    virtual int32_t askHwType() = 0;      // 0x200002
    virtual int32_t askSubtype() = 0;     // 0x200009: 0 CX or grey-scale, 1 CM, 2 CX II
    virtual int32_t askStartup() = 0;     // 0x200003
    virtual uint32_t askKeypadType() = 0; // 0x80003b: handheld address of the byte
    virtual void idle() = 0;              // wait-for-interrupt

    // True once the program must stop where it is: the handheld froze, was
    // reset or switched off, or the program faulted. The caller unwinds the
    // program at once and never calls the bus again for this boot.
    virtual bool halted() = 0;
};

} // namespace sim

#endif
