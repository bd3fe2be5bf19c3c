#include "sim/device/models.h"
#include "sim/device/handheld_map.h"

#include <vector>

namespace sim {

namespace {

// One row a model: its name as --model and a saved state spell it, the other
// spelling --model takes, and what its model id register and subtype service
// answer. In the order --help and the error texts list them.
struct ModelRow {
    Model model;
    const char* name;
    const char* alias; // null: none
    uint32_t id;
    int32_t subtype;
};
const ModelRow MODELS[] = {
    {Model::Colour, "colour", "color", 0x00000101u, 0},
    {Model::Grey, "grey", "gray", 0x01000010u, 0},
    {Model::CM, "cm", nullptr, 0x00000101u, 1},
    {Model::CXW, "cx-w", nullptr, 0x00000101u, 0},
    {Model::CX2, "cx2", nullptr, 0x00000202u, 2},
};

// One row a keypad kind: its name as --keypad, a saved state and the
// window spell it. In the order --help lists them.
struct KeypadRow {
    KeypadKind keypad;
    const char* name;
};
const KeypadRow KEYPADS[] = {
    {KeypadKind::Touchpad, "touchpad"},
    {KeypadKind::Clickpad, "clickpad"},
};

const ModelRow& rowOf(Model model) {
    for (const auto& r : MODELS) {
        if (r.model == model) {
            return r;
        }
    }
    return MODELS[0]; // every model has its row
}

// "a, b or c" of the names in `names`.
std::string listed(const std::vector<std::string>& names) {
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) {
        out += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    }
    return out;
}

} // namespace

std::string modelName(Model model) {
    return rowOf(model).name;
}

std::optional<Model> modelNamed(const std::string& name, bool aliases) {
    for (const auto& r : MODELS) {
        if (name == r.name || (aliases && r.alias != nullptr && name == r.alias)) {
            return r.model;
        }
    }
    return std::nullopt;
}

std::string modelNames() {
    std::vector<std::string> names;
    for (const auto& r : MODELS) {
        names.push_back(r.name);
    }
    return listed(names);
}

std::string keypadName(KeypadKind keypad) {
    for (const auto& r : KEYPADS) {
        if (r.keypad == keypad) {
            return r.name;
        }
    }
    return KEYPADS[0].name; // every kind has its row
}

std::optional<KeypadKind> keypadNamed(const std::string& name) {
    for (const auto& r : KEYPADS) {
        if (name == r.name) {
            return r.keypad;
        }
    }
    return std::nullopt;
}

std::string keypadNames() {
    std::vector<std::string> names;
    for (const auto& r : KEYPADS) {
        names.push_back(r.name);
    }
    return listed(names);
}

uint32_t modelId(Model model) {
    return rowOf(model).id;
}

int32_t modelSubtype(Model model) {
    return rowOf(model).subtype;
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
