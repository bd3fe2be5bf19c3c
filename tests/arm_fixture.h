// A small handheld for the ARM engine's tests: a session on a fresh store
// with /documents/ndless in place, and program files assembled by hand.
#ifndef ZORPA_TESTS_ARM_FIXTURE_H
#define ZORPA_TESTS_ARM_FIXTURE_H

#include "common/temp_folder.h"
#include "sim/session/script.h"
#include "sim/engines/arm_engine.h"
#include "sim/session/session.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace armt {

using sim::KeypadKind;
using sim::Model;

// A fresh store folder, removed with its content.
using TempStore = sim::TempFolder;

// A session on a fresh store with /documents/ndless in place.
struct Handheld {
    TempStore store;
    std::unique_ptr<sim::Session> session;

    Handheld(Model model, KeypadKind keypad, std::unique_ptr<sim::Engine> engine) {
        sim::DeviceConfig c;
        c.model = model;
        c.keypad = keypad;
        c.storeDir = store.path();
        session = std::make_unique<sim::Session>(c, std::move(engine));
        dev().store().makeDir("/documents");
        dev().store().makeDir("/documents/ndless");
    }
    sim::Device& dev() { return session->device(); }
    void run(const std::string& line) {
        std::istringstream in(line);
        auto commands = sim::parseScript(in, "test");
        sim::runScript(*session, commands, [](const std::string&) {});
    }
    std::vector<uint8_t> frame() {
        return std::vector<uint8_t>(dev().frame(), dev().frame() + dev().frameBytes());
    }
};

// ---- Hand-assembled program files ----

const uint32_t LOAD = 0x10800008u; // where the small programs are loaded
const uint32_t ENTRY = LOAD + 4;   // the image's first word

// "PRG\0", the instruction words, then `tail` (data at the image's end).
inline std::vector<uint8_t> programOf(const std::vector<uint32_t>& words,
                                      const std::string& tail = "") {
    std::vector<uint8_t> file = {'P', 'R', 'G', 0};
    for (uint32_t w : words) {
        for (int i = 0; i < 4; ++i) {
            file.push_back(static_cast<uint8_t>(w >> (8 * i)));
        }
    }
    file.insert(file.end(), tail.begin(), tail.end());
    return file;
}

// Launches `words` on a fresh handheld and runs it to its end (the
// launcher's compatibility-mode dialog closed with Enter where it shows).
inline std::unique_ptr<Handheld> runWords(const std::vector<uint32_t>& words,
                                          const std::string& tail = "", Model model = Model::Colour,
                                          sim::ArmMode mode = sim::ArmMode::Fast) {
    auto hh = std::make_unique<Handheld>(
        model, KeypadKind::Clickpad,
        std::make_unique<sim::ArmEngine>(programOf(words, tail), LOAD, mode));
    hh->run("launch");
    if (!hh->dev().dialog().empty()) {
        hh->run("press enter");
    }
    return hh;
}

const sim::ArmMode BOTH_MODES[] = {sim::ArmMode::Fast, sim::ArmMode::Strict};

inline const char* modeName(sim::ArmMode mode) {
    return mode == sim::ArmMode::Fast ? "Fast" : "Strict";
}

// Instruction words used below.
const uint32_t BX_LR = 0xE12FFF1Eu;
const uint32_t SAVE_LR = 0xE1A0500Eu;    // mov r5, lr (a swi overwrites lr)
const uint32_t RESTORE_LR = 0xE1A0E005u; // mov lr, r5
const uint32_t SWI_HWTYPE = 0xEF200002u;
const uint32_t MOV_R0_LCD = 0xE3A00103u;  // mov r0, #0xC0000000
const uint32_t ADD_R1_TAIL = 0xE28F1008u; // add r1, pc, #8: the word three after it
const uint32_t NOP = 0xE1A00000u;         // mov r0, r0
// Data after four instruction words: bytes 01 80 34 12, then the words
// 0x12345678 (8-aligned at the small programs' load address) and 0x89ABCDEF.
const std::string TAIL("\x01\x80\x34\x12\x78\x56\x34\x12\xEF\xCD\xAB\x89", 12);
const char LCD_REFUSED[] = "of the LCD controller's registers";
} // namespace armt

#endif
