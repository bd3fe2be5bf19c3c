// Program files on the host side: what is one, and the stand-in file an
// engine that runs the program's own build (not zorpa.tns) offers for it.
// The layout is common/program_file.h's.
#ifndef ZORPA_COMMON_STAND_IN_PROGRAM_H
#define ZORPA_COMMON_STAND_IN_PROGRAM_H

#include "common/program_file.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace sim {

// True for a file that begins with the launcher's signature "PRG\0".
inline bool isProgramFile(const std::vector<uint8_t>& bytes) {
    return bytes.size() >= PROGRAM_SIGNATURE_BYTES &&
           std::memcmp(bytes.data(), PROGRAM_SIGNATURE, PROGRAM_SIGNATURE_BYTES) == 0;
}

// A program file that stands for a built-in program: the signature, `text`
// saying so, and the end marker, so that the program's check of its own
// file finds it whole and a copy cut short not.
inline std::vector<uint8_t> standInProgramFile(const std::string& text) {
    std::vector<uint8_t> file;
    for (char c : PROGRAM_SIGNATURE) {
        file.push_back(static_cast<uint8_t>(c));
    }
    for (char c : text) {
        file.push_back(static_cast<uint8_t>(c));
    }
    for (int i = 0; i < PROGRAM_END_MARKER_BYTES; ++i) {
        file.push_back(static_cast<uint8_t>(PROGRAM_END_MARKER >> (8 * i)));
    }
    return file;
}

} // namespace sim

#endif
