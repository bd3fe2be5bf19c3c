#include "sim/device/service_table.h"
#include "sim/device/device.h"
#include "sim/shared/text.h"

#include <cstring>

namespace sim {

namespace {

// Keeps the low 32 bits and reads them as signed, so 0xFFFFFFFF becomes -1 even where uintptr_t
// has 64 bits.
int32_t i32(uintptr_t v) {
    return static_cast<int32_t>(static_cast<uint32_t>(v));
}

// The step through uint32_t stops sign extension on a 64-bit host: -1 becomes 0xFFFFFFFF, as a
// 32-bit register would hold it.
uintptr_t word(int32_t v) {
    return static_cast<uint32_t>(v);
}

// A service whose first argument is a text (`what`, for the fault when it
// cannot be read): false then, and otherwise the answer `call` gives for it.
template <typename Call> bool textService(ServiceArgs& a, const char* what, Call call) {
    const char* text = a.text(0, what);
    if (text == nullptr) {
        return false;
    }
    a.result(word(call(text)));
    return true;
}

// A service that takes nothing and answers what the device's `ask` does.
bool askService(Device& d, ServiceArgs& a, int32_t (Device::*ask)()) {
    a.result(word((d.*ask)()));
    return true;
}

// A read or write of `count` items of `size` bytes: nothing is touched for
// a count or size of 0 or less, as the device then moves none.
bool transfer(Device& d, ServiceArgs& a, bool writing) {
    int32_t size = i32(a.word(1)), count = i32(a.word(2));
    // Both signs are tested before the product is formed, as a negative count would convert to a
    // huge unsigned value. The product has 64 bits because 0x10000 items of 0x10000 bytes would
    // wrap to 0 in 32.
    uint64_t items = size <= 0 || count <= 0 ? 0 : static_cast<uint64_t>(size) * count;
    uint8_t* p = a.bytes(0, items, "the buffer");
    if (p == nullptr) {
        return false;
    }
    uint32_t f = static_cast<uint32_t>(a.word(3));
    // Once the buffer is accepted the device is called even for 0 items, so a handle that is not
    // open still faults.
    a.result(word(writing ? d.writeFile(p, size, count, f) : d.readFile(p, size, count, f)));
    return true;
}

bool openFile(Device& d, ServiceArgs& a) {
    const char* path = a.text(0, "the path");
    // The mode is read only after the path was accepted, so a null mode below stands for a refusal
    // of either.
    const char* mode = path != nullptr ? a.text(1, "the mode") : nullptr;
    if (mode == nullptr) {
        return false;
    }
    a.result(d.openFile(path, mode));
    return true;
}

bool readFile(Device& d, ServiceArgs& a) {
    return transfer(d, a, false);
}

bool writeFile(Device& d, ServiceArgs& a) {
    return transfer(d, a, true);
}

bool closeFile(Device& d, ServiceArgs& a) {
    d.closeFile(static_cast<uint32_t>(a.word(0)));
    return true;
}

bool allocMem(Device& d, ServiceArgs& a) {
    a.result(d.allocMem(static_cast<uint32_t>(a.word(0))));
    return true;
}

bool releaseMem(Device& d, ServiceArgs& a) {
    // The address goes on as a plain number: the device looks it up among the live heap blocks and
    // ignores 0.
    d.releaseMem(static_cast<uint32_t>(a.word(0)));
    return true;
}

bool fillMem(Device& d, ServiceArgs& a) {
    uint32_t count = static_cast<uint32_t>(a.word(2));
    uint8_t* p = a.bytes(0, count, "the destination");
    if (p == nullptr) {
        return false;
    }
    d.fillMem(p, i32(a.word(1)), count);
    return true;
}

bool copyMem(Device& d, ServiceArgs& a) {
    uint32_t count = static_cast<uint32_t>(a.word(2));
    uint8_t* dst = a.bytes(0, count, "the destination");
    // Both ranges are resolved before a byte moves; Device::copyMem itself tests them for overlap.
    const uint8_t* src = dst != nullptr ? a.bytes(1, count, "the source") : nullptr;
    if (src == nullptr) {
        return false;
    }
    d.copyMem(dst, src, count);
    return true;
}

bool printText(Device& d, ServiceArgs& a) {
    return textService(a, "the format",
                       [&](const char* format) { return d.printText(format, a.rest(1)); });
}

// The device checks a formatted print against this bound: the handheld's
// print has none, and this generous one catches a runaway format.
const uint32_t PRINT_ROOM = 4096;

bool printInto(Device& d, ServiceArgs& a) {
    uint32_t room = 0;
    // The call fills in `room`, and Device::printInto faults when the text and its NUL need more
    // than that.
    uint8_t* out = a.room(0, PRINT_ROOM, room, "the buffer");
    const char* format = out != nullptr ? a.text(1, "the format") : nullptr;
    if (format == nullptr) {
        return false;
    }
    a.result(word(d.printInto(reinterpret_cast<char*>(out), room, format, a.rest(2))));
    return true;
}

bool setInterrupts(Device& d, ServiceArgs& a) {
    a.result(word(d.setInterrupts(i32(a.word(0)))));
    return true;
}

// makeDir, removeDir and deleteFile: one path, an answer of 0 or -1.
bool makeDir(Device& d, ServiceArgs& a) {
    return textService(a, "the path",
                       [&](const char* path) { return d.makeDir(path, i32(a.word(1))); });
}

bool removeDir(Device& d, ServiceArgs& a) {
    return textService(a, "the path", [&](const char* path) { return d.removeDir(path); });
}

bool deleteFile(Device& d, ServiceArgs& a) {
    return textService(a, "the path", [&](const char* path) { return d.deleteFile(path); });
}

// copyStr and appendStr: the destination must hold what it keeps, the
// source and the NUL; the result is the destination, as passed.
bool stringService(Device& d, ServiceArgs& a, bool append) {
    // The source comes first because its length decides how much of the destination must be
    // checked.
    const char* src = a.text(1, "the source");
    if (src == nullptr) {
        return false;
    }
    uint64_t keep = 0;
    if (append) {
        const char* dst = a.text(0, "the destination");
        if (dst == nullptr) {
            return false;
        }
        keep = std::strlen(dst);
    }
    // Counted from the start of the destination: appending "cd" to "ab" needs 2 + 2 + 1 = 5 bytes,
    // copying it needs 0 + 2 + 1 = 3.
    uint8_t* p = a.bytes(0, keep + std::strlen(src) + 1, "the destination");
    if (p == nullptr) {
        return false;
    }
    char* dst = reinterpret_cast<char*>(p);
    char* back = append ? d.appendStr(dst, src) : d.copyStr(dst, src);
    // The device returns a host pointer, so its distance from `dst` is added to the address the
    // program passed.
    a.result(a.word(0) + static_cast<uintptr_t>(back - dst));
    return true;
}

bool copyStr(Device& d, ServiceArgs& a) {
    return stringService(d, a, false);
}

bool appendStr(Device& d, ServiceArgs& a) {
    return stringService(d, a, true);
}

bool lenStr(Device& d, ServiceArgs& a) {
    return textService(a, "the text", [&](const char* text) { return d.lenStr(text); });
}

// readTouchpad and writeTouchpad: the registers first..last of the pad
// to or from the buffer.
bool touchpadService(Device& d, ServiceArgs& a, bool writing) {
    auto first = static_cast<uint8_t>(a.word(0));
    auto last = static_cast<uint8_t>(a.word(1));
    // Both ends count: registers 3 to 5 need 3 bytes, and 0 to 255 need 256. A first above the
    // last asks for 0 bytes.
    uint8_t* p = a.bytes(2, first <= last ? last - first + 1u : 0u, "the buffer");
    if (p == nullptr) {
        return false;
    }
    a.result(word(writing ? d.writeTouchpad(first, last, p) : d.readTouchpad(first, last, p)));
    return true;
}

bool readTouchpad(Device& d, ServiceArgs& a) {
    return touchpadService(d, a, false);
}

bool writeTouchpad(Device& d, ServiceArgs& a) {
    return touchpadService(d, a, true);
}

bool askHwType(Device& d, ServiceArgs& a) {
    return askService(d, a, &Device::askHwType);
}

bool askStartup(Device& d, ServiceArgs& a) {
    return askService(d, a, &Device::askStartup);
}

bool askSubtype(Device& d, ServiceArgs& a) {
    return askService(d, a, &Device::askSubtype);
}

bool askRevision(Device& d, ServiceArgs& a) {
    return askService(d, a, &Device::askRevision);
}

bool askLcdType(Device& d, ServiceArgs& a) {
    return askService(d, a, &Device::askLcdType);
}

// An OS variable: its handheld address in r0.
bool askKeypadType(Device& d, ServiceArgs& a) {
    // The device writes the type byte into the launcher's data before it returns the address, so
    // the program finds it by reading there.
    a.result(d.askKeypadType());
    return true;
}

// Every service the launcher has, by number.
const ServiceEntry SERVICES[] = {
    {SVC_OPEN_FILE, "openFile", 2, openFile},
    {SVC_READ_FILE, "readFile", 4, readFile},
    {SVC_WRITE_FILE, "writeFile", 4, writeFile},
    {SVC_CLOSE_FILE, "closeFile", 1, closeFile},
    {SVC_ALLOC, "allocMem", 1, allocMem},
    {SVC_RELEASE, "releaseMem", 1, releaseMem},
    {SVC_FILL, "fillMem", 3, fillMem},
    {SVC_COPY, "copyMem", 3, copyMem},
    {SVC_PRINT, "printText", 1, printText},
    {SVC_PRINT_INTO, "printInto", 2, printInto},
    {SVC_INTERRUPTS, "setInterrupts", 1, setInterrupts},
    {SVC_MAKE_DIR, "makeDir", 2, makeDir},
    {SVC_REMOVE_DIR, "removeDir", 1, removeDir},
    {SVC_COPY_STR, "copyStr", 2, copyStr},
    {SVC_LEN_STR, "lenStr", 1, lenStr},
    {SVC_APPEND_STR, "appendStr", 2, appendStr},
    {SVC_DELETE_FILE, "deleteFile", 1, deleteFile},
    {SVC_READ_TOUCHPAD, "readTouchpad", 3, readTouchpad},
    {SVC_WRITE_TOUCHPAD, "writeTouchpad", 3, writeTouchpad},
    {SVC_HW_TYPE, "askHwType", 0, askHwType},
    {SVC_STARTUP, "askStartup", 0, askStartup},
    {SVC_REVISION, "askRevision", 0, askRevision},
    {SVC_SUBTYPE, "askSubtype", 0, askSubtype},
    {SVC_LCD_TYPE, "askLcdType", 0, askLcdType},
    {SVC_KEYPAD_TYPE, "askKeypadType", 0, askKeypadType},
};

} // namespace

// Searches from the top, so the first entry with the number wins; the pointer returned refers to
// the constant table and stays valid.
const ServiceEntry* serviceOf(uint32_t number) {
    for (const ServiceEntry& s : SERVICES) {
        if (s.number == number) {
            return &s;
        }
    }
    return nullptr;
}

// A service of the program, through the table; a number the launcher does
// not have faults.
bool Device::service(uint32_t number, ServiceArgs& args) {
    const ServiceEntry* s = serviceOf(number);
    if (s == nullptr) {
        fault("a service the handheld does not have (swi " + hexWord(number) + ")");
        return false;
    }
    return s->handler(*this, args);
}

} // namespace sim
