// Cached launcher queries, shared by both builds.
//
// Launcher revisions: every service asked here (hardware type 0x200002,
// subtype 0x200009, and the startup query 0x200003 of the platform layer)
// is in every launcher revision since 2014, so the subtype costs the
// program no older launcher it ran on before. Newer queries are left alone:
// the launcher does not refuse a number it lacks but jumps through its table
// past the end (the handheld crashes), and the query that would tell a
// service's presence cannot see the launcher's own. The model id is a
// register every model has.
#include "platform/platform.h"

// Hardware type as the launcher answered it; -1 until asked.
int32_t _hwtype = -1;
// 1 touchpad keypad, 0 another keypad; -1 until the keypad-type byte is read.
int32_t __is_touchpad = -1;
// knownHandheld()'s answer; -1 until asked.
int32_t _known_handheld = -1;
// panelTransposed()'s answer; -1 until asked.
int32_t _panel_transposed = -1;

namespace {

// The subtype of the CX and of the grey-scale models, and of the CM.
const int32_t SUBTYPE_CX = 0;
const int32_t SUBTYPE_CM = 1;

} // namespace

// Asks the launcher once; the type cannot change while the program runs.
int32_t hwtype() {
    if (_hwtype < 0) {
        _hwtype = askHwType();
    }
    return _hwtype;
}

// The hardware type alone takes a CX II for a CX; the model id tells them
// apart, and the subtype says the same from the launcher's side. Only when
// id, type and subtype all name a grey-scale model, a CX or a CM is
// 0x900B0000 the clock controller; anything else (the CX II, an id nobody
// has seen) is refused.
int32_t knownHandheld() {
    if (_known_handheld < 0) {
        uint32_t id = readReg32(MODEL_ID_ADDR);
        int32_t subtype = askSubtype();
        int32_t type = hwtype();
        bool grey = id == MODEL_ID_GREY && type == 0 && subtype == SUBTYPE_CX;
        bool colour =
            id == MODEL_ID_COLOUR && type == 1 && (subtype == SUBTYPE_CX || subtype == SUBTYPE_CM);
        _known_handheld = grey || colour ? 1 : 0;
    }
    return _known_handheld;
}

// The LCD type alone would transpose under the compatibility mode too: only
// the Zehn entry (whose header declares the panel), on a revision that knows
// the declaration, says the panel is ours. The revision comes first, since
// an older launcher lacks the LCD type.
int32_t panelTransposed() {
    if (_panel_transposed < 0) {
        _panel_transposed = enteredByZehn() != 0 && askRevision() >= LAUNCHER_REVISION_HWW_FLAG &&
                                    askLcdType() == LCD_TYPE_240X320
                                ? 1
                                : 0;
    }
    return _panel_transposed;
}

// Keypad types 3 and 4 are the touchpad keypad (4 on the colour model).
int32_t _is_touchpad() {
    if (__is_touchpad < 0) {
        uint8_t type = *askKeypadType();
        __is_touchpad = (type == 3 || type == 4) ? 1 : 0;
    }
    return __is_touchpad;
}
