// Program files on the host side: what is one, and the stand-in file an
// engine that runs the program's own build (not zorpa.tns) offers for it.
// The layout is common/program_file.h's.
#ifndef ZORPA_COMMON_STAND_IN_PROGRAM_H
#define ZORPA_COMMON_STAND_IN_PROGRAM_H

#include "common/program_file.h"
#include "common/zehn_format.h"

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

// A program file that stands for a built-in program, laid out as zorpa.tns
// is: the signature, a branch word, a Zehn header part as the packer writes
// it for `version` (declaring the 240x320 panel; one relocation, of the
// text's first word), `text` saying what the file is, zero-padded to 4
// bytes, and the end marker, so that the program's check of its own file
// finds it whole and a copy cut short not, and the launcher takes a copy
// cut short by the plain loader. Without `zehnHeader`, laid out as the
// program files of before, which only the plain loader takes: the
// signature, `text` and the end marker.
inline std::vector<uint8_t> standInProgramFile(const std::string& text, const std::string& version,
                                               bool zehnHeader = true) {
    if (!zehnHeader) {
        std::vector<uint8_t> file(PROGRAM_SIGNATURE, PROGRAM_SIGNATURE + PROGRAM_SIGNATURE_BYTES);
        file.insert(file.end(), text.begin(), text.end());
        zehn::putWord(file, PROGRAM_END_MARKER);
        return file;
    }
    std::vector<uint8_t> body(text.begin(), text.end());
    while (body.size() % 4 != 0) {
        body.push_back(0);
    }
    zehn::ZehnProgram program;
    program.name = zehn::ZORPA_NAME;
    program.author = zehn::ZORPA_AUTHOR;
    program.notice = zehn::ZORPA_NOTICE;
    program.version = zehn::versionNumber(version);
    program.runsOnHww = true;
    program.relocOffsets = {0};
    std::vector<uint8_t> header = zehn::zehnHeaderPart(
        program, static_cast<uint32_t>(body.size() + PROGRAM_END_MARKER_BYTES));
    std::vector<uint8_t> file(PROGRAM_SIGNATURE, PROGRAM_SIGNATURE + PROGRAM_SIGNATURE_BYTES);
    // b over the header, as the plain loader's entry (never run here).
    zehn::putWord(file, 0xEA000000u | static_cast<uint32_t>(header.size() / 4 - 1));
    file.insert(file.end(), header.begin(), header.end());
    file.insert(file.end(), body.begin(), body.end());
    zehn::putWord(file, PROGRAM_END_MARKER);
    return file;
}

} // namespace sim

#endif
