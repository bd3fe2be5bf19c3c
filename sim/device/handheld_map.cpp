#include "sim/device/handheld_map.h"
#include "sim/shared/text.h"

#include <cstdio>

namespace sim {
namespace hw {

std::string serviceName(uint32_t number) {
    switch (number) {
    case SVC_OPEN_FILE:
        return "openFile";
    case SVC_READ_FILE:
        return "readFile";
    case SVC_WRITE_FILE:
        return "writeFile";
    case SVC_CLOSE_FILE:
        return "closeFile";
    case SVC_ALLOC:
        return "allocMem";
    case SVC_RELEASE:
        return "releaseMem";
    case SVC_FILL:
        return "fillMem";
    case SVC_COPY:
        return "copyMem";
    case SVC_PRINT:
        return "printText";
    case SVC_PRINT_INTO:
        return "printInto";
    case SVC_INTERRUPTS:
        return "setInterrupts";
    case SVC_MAKE_DIR:
        return "makeDir";
    case SVC_REMOVE_DIR:
        return "removeDir";
    case SVC_COPY_STR:
        return "copyStr";
    case SVC_LEN_STR:
        return "lenStr";
    case SVC_APPEND_STR:
        return "appendStr";
    case SVC_DELETE_FILE:
        return "deleteFile";
    case SVC_READ_TOUCHPAD:
        return "readTouchpad";
    case SVC_WRITE_TOUCHPAD:
        return "writeTouchpad";
    case SVC_HW_TYPE:
        return "askHwType";
    case SVC_STARTUP:
        return "askStartup";
    case SVC_SUBTYPE:
        return "askSubtype";
    case SVC_KEYPAD_TYPE:
        return "askKeypadType";
    }
    return "";
}

std::string hex(uint32_t value) {
    return hexWord(value);
}

} // namespace hw
} // namespace sim
