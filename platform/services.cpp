// Cached launcher queries, shared by both builds.
#include "platform/platform.h"

// Hardware type as the launcher answered it; -1 until asked.
int32_t _hwtype = -1;
// 1 touchpad keypad, 0 another keypad; -1 until the keypad-type byte is read.
int32_t __is_touchpad = -1;

// Asks the launcher once; the type cannot change while the program runs.
int32_t hwtype() {
    if (_hwtype < 0) {
        _hwtype = askHwType();
    }
    return _hwtype;
}

// Keypad types 3 and 4 are the touchpad keypad (4 on the colour model).
int32_t _is_touchpad() {
    if (__is_touchpad < 0) {
        uint8_t type = *askKeypadType();
        __is_touchpad = (type == 3 || type == 4) ? 1 : 0;
    }
    return __is_touchpad;
}
