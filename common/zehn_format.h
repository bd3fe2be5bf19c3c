// The launcher's second program format, Zehn (docs/handheld.md, "The Zehn
// header"): the facts the packer writes, the device model's loader reads and
// the stand-in program files carry. Host code only (the handheld program
// never reads its own header).
//
// A header is eight little-endian words at a 4-aligned file offset: the pair
// ZEHN_SIGNATURE, ZEHN_VERSION, then file_size, reloc_count, flag_count,
// extra_size, alloc_size and entry_offset. Relocation words, flag words and
// extra bytes follow it; then the executable bytes. Sizes count from the
// header's first byte; the entry and the relocations' offsets from the
// allocation, which holds the executable bytes.
#ifndef ZORPA_COMMON_ZEHN_FORMAT_H
#define ZORPA_COMMON_ZEHN_FORMAT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zehn {

// The signature pair the launcher looks for at every 4-aligned offset.
const uint32_t ZEHN_SIGNATURE = 0x6E68655Au; // "Zehn"
const uint32_t ZEHN_VERSION = 1;
// How much of the file the launcher reads to look for it, and the last
// offset a header may start at (its first two words inside that read).
const uint32_t ZEHN_SCAN_BYTES = 20 * 1024;
const uint32_t ZEHN_LAST_HEADER_OFFSET = ZEHN_SCAN_BYTES - 8;
const uint32_t ZEHN_HEADER_WORDS = 8;
const uint32_t ZEHN_HEADER_BYTES = ZEHN_HEADER_WORDS * 4;
// A name longer than this fails the load.
const uint32_t ZEHN_NAME_LIMIT = 255;

// Relocation types: a word's low byte, its offset in the allocation above.
enum RelocType : uint8_t {
    RELOC_ADD_BASE = 0,       // the word at the offset gets the allocation's address added
    RELOC_ADD_BASE_TABLE = 1, // so does every word from there until 0xFFFFFFFF
    RELOC_UNALIGNED = 2,      // offset 0 only: the places may be unaligned
    RELOC_FILE_COMPRESSED = 3 // the first relocation only: the bytes are zlib data
};

// Flag types: a word's low byte, its 24-bit value above.
enum FlagType : uint8_t {
    FLAG_LAUNCHER_VERSION_MIN = 0,
    FLAG_LAUNCHER_VERSION_MAX = 1,
    FLAG_REVISION_MIN = 2,
    FLAG_REVISION_MAX = 3,
    FLAG_RUNS_ON_COLOUR = 4,
    FLAG_RUNS_ON_CLICKPAD = 5,
    FLAG_RUNS_ON_TOUCHPAD = 6,
    FLAG_RUNS_ON_32MB = 7,
    FLAG_NAME = 8, // offsets into the extra data of NUL-ended strings
    FLAG_AUTHOR = 9,
    FLAG_VERSION = 10, // a number
    FLAG_NOTICE = 11,
    FLAG_RUNS_ON_HWW = 12, // 1: the program supports the 240x320 panel
    FLAG_USES_LCD_BLIT = 13
};

// One relocation or flag word.
inline uint32_t zehnWord(uint8_t type, uint32_t value) {
    return uint32_t{type} | value << 8;
}
inline uint8_t zehnType(uint32_t word) {
    return static_cast<uint8_t>(word & 0xFFu);
}
inline uint32_t zehnValue(uint32_t word) {
    return word >> 8;
}

inline uint32_t readWord(const uint8_t* at) {
    return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}
inline void putWord(std::vector<uint8_t>& out, uint32_t word) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(word >> (8 * i)));
    }
}

// The version number the header carries for "MAJOR.MINOR.PATCH":
// major * 10000 + minor * 100 + patch (each part below 100); -1 when the text
// is not such a version.
inline int32_t versionNumber(const std::string& text) {
    int32_t parts[3] = {-1, -1, -1};
    size_t part = 0;
    for (char c : text) {
        if (c == '.' && part < 2 && parts[part] >= 0) {
            ++part;
        } else if (c >= '0' && c <= '9' && (parts[part] < 0 || parts[part] < 10)) {
            parts[part] = (parts[part] < 0 ? 0 : parts[part] * 10) + (c - '0');
        } else {
            return -1;
        }
    }
    if (part != 2 || parts[2] < 0) {
        return -1;
    }
    return parts[0] * 10000 + parts[1] * 100 + parts[2];
}

// What zorpa's header says of it, besides its version; the launcher's
// information box shows it when CAT is held.
const char ZORPA_NAME[] = "zorpa";
const char ZORPA_AUTHOR[] = "the zorpa developers";
const char ZORPA_NOTICE[] = "Clock tuning. MIT License";

// What a program says of itself in its header.
struct ZehnProgram {
    std::string name, author, notice;
    int32_t version = 0;
    bool runsOnHww = true;              // FLAG_RUNS_ON_HWW = 1
    std::vector<uint32_t> relocOffsets; // RELOC_ADD_BASE places, in the allocation
    uint32_t entryOffset = 0;           // in the allocation
};

// The header part for `program` whose executable bytes are `executableBytes`
// long: the header, the relocations, the flags and the extra data (the
// strings, zero-padded to 4 bytes). The header's file_size and alloc_size
// are the header part and the executable bytes together.
inline std::vector<uint8_t> zehnHeaderPart(const ZehnProgram& program, uint32_t executableBytes) {
    std::vector<uint8_t> extra;
    auto addString = [&extra](const std::string& text) {
        auto at = static_cast<uint32_t>(extra.size());
        extra.insert(extra.end(), text.begin(), text.end());
        extra.push_back(0);
        return at;
    };
    std::vector<uint32_t> flags;
    flags.push_back(zehnWord(FLAG_RUNS_ON_HWW, program.runsOnHww ? 1 : 0));
    flags.push_back(zehnWord(FLAG_NAME, addString(program.name)));
    flags.push_back(zehnWord(FLAG_AUTHOR, addString(program.author)));
    flags.push_back(zehnWord(FLAG_NOTICE, addString(program.notice)));
    flags.push_back(zehnWord(FLAG_VERSION, static_cast<uint32_t>(program.version)));
    while (extra.size() % 4 != 0) {
        extra.push_back(0);
    }
    auto relocs = static_cast<uint32_t>(program.relocOffsets.size());
    auto partBytes =
        static_cast<uint32_t>(ZEHN_HEADER_BYTES + 4 * relocs + 4 * flags.size() + extra.size());
    std::vector<uint8_t> out;
    putWord(out, ZEHN_SIGNATURE);
    putWord(out, ZEHN_VERSION);
    putWord(out, partBytes + executableBytes); // file_size
    putWord(out, relocs);
    putWord(out, static_cast<uint32_t>(flags.size()));
    putWord(out, static_cast<uint32_t>(extra.size()));
    putWord(out, partBytes + executableBytes); // alloc_size
    putWord(out, program.entryOffset);
    for (uint32_t offset : program.relocOffsets) {
        putWord(out, zehnWord(RELOC_ADD_BASE, offset));
    }
    for (uint32_t flag : flags) {
        putWord(out, flag);
    }
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
}

// File offsets of every signature pair at a 4-aligned offset in the part of
// `file` the launcher scans, in order.
inline std::vector<uint32_t> zehnPairs(const std::vector<uint8_t>& file) {
    std::vector<uint32_t> found;
    size_t scanned = file.size() < ZEHN_SCAN_BYTES ? file.size() : ZEHN_SCAN_BYTES;
    for (size_t off = 0; off + 8 <= scanned; off += 4) {
        if (readWord(&file[off]) == ZEHN_SIGNATURE && readWord(&file[off + 4]) == ZEHN_VERSION) {
            found.push_back(static_cast<uint32_t>(off));
        }
    }
    return found;
}

} // namespace zehn

#endif
