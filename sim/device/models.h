// The handhelds the device model knows, and what each one answers: the
// hardware type and subtype services, the model id register, its memory and
// screen, and its keypad-type byte.
#ifndef ZORPA_SIM_DEVICE_MODELS_H
#define ZORPA_SIM_DEVICE_MODELS_H

#include <cstdint>
#include <optional>
#include <string>

namespace sim {

// The handhelds the model knows: the grey-scale model, the colour model (CX),
// the CM, the CX of hardware W and later (a CX to the program, whose panel
// the launcher drives in its compatibility mode), and the CX II, whose clock
// controller is elsewhere (a converter sits at 0x900B0000; docs/handheld.md).
enum class Model { Grey, Colour, CM, CXW, CX2 };
enum class KeypadKind { Touchpad, Clickpad };

// True for every model with the 16-bit colour screen and colour keypad.
inline bool colourScreen(Model model) {
    return model != Model::Grey;
}
// True for the models whose clock controller sits at 0x900B0000 with the
// clock word the program knows; false for the CX II, whose clocks live in
// another power controller in a format nobody has published for this use
// (docs/handheld.md): its clock can only be told as unknown.
inline bool clockWordKnown(Model model) {
    return model != Model::CX2;
}
// True where the launcher runs every program of this file format in its
// compatibility mode: the CX of hardware W and later, and every CX II.
inline bool compatibilityMode(Model model) {
    return model == Model::CXW || model == Model::CX2;
}
// "grey", "colour", "cm", "cx-w" or "cx2", as --model spells them.
std::string modelName(Model model);
// The model a name spells (with `aliases`, "color" and "gray" too); none
// for another word.
std::optional<Model> modelNamed(const std::string& name, bool aliases);
// Every model's name, as a choice: "colour, grey, cm, cx-w or cx2".
std::string modelNames();
// "touchpad" or "clickpad", as --keypad spells them.
std::string keypadName(KeypadKind keypad);
// The keypad kind a name spells; none for another word.
std::optional<KeypadKind> keypadNamed(const std::string& name);
// Every keypad kind's name, as a choice: "touchpad or clickpad".
std::string keypadNames();
// What the model id register 0x900A0000 reads on each model.
uint32_t modelId(Model model);
// What the subtype service 0x200009 answers: 0 CX or grey-scale, 1 CM, 2 CX II.
int32_t modelSubtype(Model model);
// What the hardware type service 0x200002 answers: 0 grey-scale, 1 every
// colour model (the CX II included: the type alone cannot tell it from a CX).
int32_t modelHwType(Model model);
// The keypad-type byte the launcher keeps (service 0x80003B): the CX II's
// launcher forces 4 (touchpad) whatever keypad is fitted.
uint8_t modelKeypadType(Model model, KeypadKind keypad);
// What the LCD type service 0x20000E answers: 0 = 320x240 RGB565 (the CX,
// the CM, the CX II), 1 = 320x240 4-bit (grey-scale), 2 = 240x320 RGB565
// (the CX of hardware W, under the compatibility mode as well).
int32_t modelLcdType(Model model);
// Bytes of SDRAM at hw::SDRAM_BASE.
uint32_t modelSdramSize(Model model);
// Where the OS keeps the frame shown, and its size in bytes.
uint32_t modelFrameAddress(Model model);
uint32_t modelFrameBytes(Model model);
// The byte the screen holds at power-on and after a reset, before a program
// draws: white on every model (the OS's light screen).
uint8_t modelClearByte(Model model);

} // namespace sim

#endif
