// How the launcher takes a program file (docs/handheld.md, "The Zehn
// header"): it scans the file's first 20 KiB for a Zehn header and loads the
// first that is valid; a header it refuses (a wrong version, sizes that do
// not fit, a read that comes up short, as in a copy cut short) is passed
// over and the scan goes on; with none, the file runs as a plain program.
// A loaded header's flags may end the start in a message box instead, and
// holding CAT shows its information box. What the model does not know (a
// compressed file, the launcher-version flags) is named, not guessed.
#ifndef ZORPA_SIM_DEVICE_ZEHN_LOADER_H
#define ZORPA_SIM_DEVICE_ZEHN_LOADER_H

#include "sim/device/models.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// The launcher revision the device model runs by default: a current one,
// which knows every flag and takes headers without relocations.
const int32_t LAUNCHER_REVISION_DEFAULT = 2040;
// The revisions a handheld may be given (--launcher-revision, a saved
// state's line): four digits.
const int32_t LAUNCHER_REVISION_MIN = 1000;
const int32_t LAUNCHER_REVISION_MAX = 9999;
// The first revision that knows the Zehn format; before it every file runs
// as a plain program.
const int32_t LAUNCHER_REVISION_ZEHN = 2000;
// The first that knows RUNS_ON_HWW (the 240x320 panel).
const int32_t LAUNCHER_REVISION_HWW_FLAG = 2005;
// The first that has the LCD type service (0x20000E).
const int32_t LAUNCHER_REVISION_LCD_TYPE = 2004;
// The first that knows the "unaligned" relocation marker.
const int32_t LAUNCHER_REVISION_UNALIGNED = 2006;
// The first that reads no relocation when the header has none.
const int32_t LAUNCHER_REVISION_NO_RELOCATIONS = 2017;

// The handheld and launcher a file is started on.
struct LauncherSetting {
    Model model = Model::Colour;
    KeypadKind keypad = KeypadKind::Touchpad;
    int32_t revision = LAUNCHER_REVISION_DEFAULT;
    bool catHeld = false;
};

enum class LoadPath { Plain, Zehn };
std::string loadPathName(LoadPath path); // "plain" or "Zehn"

// What the launcher makes of a file.
struct ProgramLoad {
    LoadPath path = LoadPath::Plain;
    // The Zehn header taken: its file offset, the bytes of its header part
    // (header, relocations, flags, extra data), the executable bytes in the
    // file and the allocation they go into (zero-filled beyond them), the
    // entry's offset in the allocation and the words the loader adds the
    // allocation's address to.
    uint32_t headerOffset = 0;
    uint32_t headerPartBytes = 0;
    uint32_t executableBytes = 0;
    uint32_t allocationBytes = 0;
    uint32_t entryOffset = 0;
    std::vector<uint32_t> relocations;
    // RUNS_ON_HWW = 1, on a revision that knows the flag.
    bool declaresPanel = false;
    std::string name, author, notice;
    std::optional<int32_t> version;
    // Each header tried and passed over, with why (file offset first).
    std::vector<std::string> passedOver;
    // Set when the launcher shows a message box and runs nothing: its text.
    std::string messageBox;
    // Set when the file asks for what the model does not know.
    std::string notModelled;
};

// The launcher's decision for `file` under `setting`.
ProgramLoad takeProgram(const std::vector<uint8_t>& file, const LauncherSetting& setting);

// The allocation of a Zehn load placed at `base`: the executable bytes, zeros
// to its size, and the base added at every relocation.
std::vector<uint8_t> zehnAllocation(const std::vector<uint8_t>& file, const ProgramLoad& load,
                                    uint32_t base);

// The information box holding CAT shows in place of the program.
std::string informationBox(const ProgramLoad& load);

// File offset of the image a loader branches into: the executable bytes of
// the file's Zehn header as a current launcher takes it, else offset 4, the
// plain loader's entry.
uint32_t imageFileOffset(const std::vector<uint8_t>& file);

} // namespace sim

#endif
