#include "sim/device/models.h"
#include "sim/device/handheld_map.h"

namespace sim {

std::string modelName(Model model) {
    switch (model) {
    case Model::Grey:
        return "grey";
    case Model::Colour:
        return "colour";
    case Model::CM:
        return "cm";
    case Model::CXW:
        return "cx-w";
    case Model::CX2:
        return "cx2";
    }
    return "?";
}

uint32_t modelId(Model model) {
    switch (model) {
    case Model::Grey:
        return 0x01000010u;
    case Model::Colour:
    case Model::CM:
    case Model::CXW:
        return 0x00000101u;
    case Model::CX2:
        return 0x00000202u;
    }
    return 0;
}

int32_t modelSubtype(Model model) {
    switch (model) {
    case Model::CM:
        return 1;
    case Model::CX2:
        return 2;
    default:
        return 0;
    }
}

int32_t modelHwType(Model model) {
    return colourScreen(model) ? 1 : 0;
}

uint8_t modelKeypadType(Model model, KeypadKind keypad) {
    if (model == Model::CX2 || keypad == KeypadKind::Touchpad) {
        return hw::KEYPAD_TYPE_TOUCHPAD;
    }
    return hw::KEYPAD_TYPE_CLICKPAD;
}

int32_t modelLcdType(Model model) {
    if (model == Model::CXW) {
        return 2;
    }
    return colourScreen(model) ? 0 : 1;
}

// The CM has 32 MiB, as the grey-scale model (firebird's flash set-up,
// Hackspire's SDRAM-size byte); the CX and the CX II 64 MiB.
uint32_t modelSdramSize(Model model) {
    return colourScreen(model) && model != Model::CM ? hw::SDRAM_SIZE_COLOUR : hw::SDRAM_SIZE_SMALL;
}

uint32_t modelFrameAddress(Model model) {
    return colourScreen(model) ? hw::FRAME_COLOUR : hw::FRAME_GREY;
}

uint32_t modelFrameBytes(Model model) {
    return colourScreen(model) ? hw::FRAME_BYTES_COLOUR : hw::FRAME_BYTES_GREY;
}

uint8_t modelClearByte(Model) {
    // The launcher runs startup programs over the OS's screen (after a
    // reset, the document the user opened to install the launcher again),
    // which is light on every model: white stands for it. The program's
    // console draws black strokes there on the colour models, so a black
    // screen would hide what it says after a reset.
    return 0xFF;
}

} // namespace sim
