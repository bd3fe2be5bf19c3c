/*
 * Decides how a launcher of a given model, keypad and revision would start a program file, and
 * builds the memory image of a Zehn load. Candidate headers are tried in turn, each filling its
 * own fresh result: the sizes are checked first, then the relocations, then the flags, and the
 * first header to pass them all wins. The later steps read the file without bounds checks of their
 * own and so depend on the size check. Building the image in turn depends on the offsets and
 * relocations accepted here, and must be given the same file.
 */
#include "sim/device/zehn_loader.h"

#include "common/program_file.h"
#include "common/zehn_format.h"
#include "sim/device/handheld_map.h"
#include "sim/shared/text.h"

namespace sim {

using namespace zehn;

namespace {

// The end of a table of words to relocate.
const uint32_t TABLE_END = 0xFFFFFFFFu;

// One header at `at`, read as the launcher reads it. Returns false, with
// `why`, for a header the scan passes over.
class HeaderReader {
  public:
    // Keeps references only, so the file, the setting and the result must outlive the reader.
    // `load` is written as parsing goes on and may be half filled when read() returns false.
    HeaderReader(const std::vector<uint8_t>& file, uint32_t at, const LauncherSetting& setting,
                 ProgramLoad& load)
        : file_(file), at_(at), setting_(setting), load_(load) {}

    bool read(std::string& why);

  private:
    bool word(uint32_t offset, uint32_t& value) const {
        // Summed in 64 bits, so a large offset cannot wrap round and pass as inside the file.
        if (uint64_t{at_} + offset + 4 > file_.size()) {
            return false;
        }
        value = readWord(&file_[at_ + offset]);
        return true;
    }
    bool relocations(uint32_t count, std::string& why);
    bool flags(uint32_t count, uint32_t flagsAt, uint32_t extraAt, uint32_t extraBytes,
               std::string& why);
    bool string(uint32_t extraAt, uint32_t extraBytes, uint32_t offset, std::string& out) const;
    void runsOn(uint32_t type, uint32_t value);

    const std::vector<uint8_t>& file_;
    uint32_t at_;
    const LauncherSetting& setting_;
    ProgramLoad& load_;
};

bool HeaderReader::read(std::string& why) {
    uint32_t h[ZEHN_HEADER_WORDS];
    for (uint32_t i = 0; i < ZEHN_HEADER_WORDS; ++i) {
        if (!word(4 * i, h[i])) {
            why = "its header comes up short";
            return false;
        }
    }
    uint32_t fileSize = h[2], relocCount = h[3], flagCount = h[4], extraBytes = h[5],
             allocSize = h[6], entry = h[7];
    if (h[1] != ZEHN_VERSION || fileSize > allocSize) {
        why = "its version is not 1 or its file size exceeds its allocation";
        return false;
    }
    // Also 64-bit: the counts come straight from the file, and four times a large one would
    // overflow 32 bits.
    uint64_t part = uint64_t{ZEHN_HEADER_BYTES} + 4ull * relocCount + 4ull * flagCount + extraBytes;
    // Once this passes, part <= fileSize <= allocSize, so the subtractions below cannot go
    // negative, the 32-bit table offsets cannot wrap, and every relocation, flag and extra byte
    // lies inside the file.
    if (part > fileSize || uint64_t{at_} + fileSize > file_.size()) {
        why = "a read comes up short (the file holds " + std::to_string(file_.size() - at_) +
              " bytes from the header, which says " + std::to_string(fileSize) + ")";
        return false;
    }
    load_.headerOffset = at_;
    load_.headerPartBytes = static_cast<uint32_t>(part);
    // With a file size of 1000, an allocation of 1500 and a header part of 100, 900 bytes are
    // executable and the allocation is 1400, its last 500 zero. The header part is never placed in
    // memory, so entry and relocation offsets count from the first executable byte.
    load_.executableBytes = fileSize - load_.headerPartBytes;
    load_.allocationBytes = allocSize - load_.headerPartBytes;
    load_.entryOffset = entry;
    uint32_t flagsAt = ZEHN_HEADER_BYTES + 4 * relocCount;
    // Relocations use the header offset and sizes stored in load_ above, so those must be set
    // first.
    if (!relocations(relocCount, why) ||
        !flags(flagCount, flagsAt, flagsAt + 4 * flagCount, extraBytes, why)) {
        return false;
    }
    if (entry >= load_.allocationBytes) {
        why = "its entry lies beyond its allocation";
        return false;
    }
    return true;
}

// Turns the relocation entries into a flat list of offsets in load_.relocations. Returning true
// with notModelled set still accepts the header, which ends the scan there instead of passing it
// over.
bool HeaderReader::relocations(uint32_t count, std::string& why) {
    if (count == 0 && setting_.revision < LAUNCHER_REVISION_NO_RELOCATIONS) {
        load_.notModelled = "a Zehn header without relocations, whose first relocation launchers "
                            "before revision " +
                            std::to_string(LAUNCHER_REVISION_NO_RELOCATIONS) + " read anyway";
        return true;
    }
    const uint32_t placed = load_.headerOffset + load_.headerPartBytes;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t w = 0;
        // The result can be ignored: read() has already checked that the whole table is in the
        // file.
        word(ZEHN_HEADER_BYTES + 4 * i, w);
        uint32_t type = zehnType(w), offset = zehnValue(w);
        // Counts only as the first entry; further on it falls through to the unknown types and the
        // header is refused.
        if (type == RELOC_FILE_COMPRESSED && i == 0) {
            load_.notModelled = "a compressed Zehn file";
            return true;
        }
        if (type == RELOC_UNALIGNED) {
            if (offset != 0 || setting_.revision < LAUNCHER_REVISION_UNALIGNED) {
                why = "an unaligned marker this launcher does not take";
                return false;
            }
            continue;
        }
        if (type != RELOC_ADD_BASE && type != RELOC_ADD_BASE_TABLE) {
            why = "a relocation of unknown type " + std::to_string(type);
            return false;
        }
        // A single relocation goes round once. A table goes on word by word until its end marker:
        // one at 0x10 holding two addresses and then 0xFFFFFFFF adds 0x10 and 0x14 and stops at
        // 0x18.
        do {
            if (uint64_t{offset} + 4 > load_.allocationBytes) {
                why = "a relocation at " + hexWord(offset) + ", beyond its allocation";
                return false;
            }
            uint64_t inFile = uint64_t{placed} + offset;
            // Words past the executable bytes are the allocation's zero fill and have no bytes in
            // the file to read. A table with no end marker therefore runs on through zeros until
            // the bounds check above refuses the header.
            uint32_t value = offset + 4 <= load_.executableBytes ? readWord(&file_[inFile]) : 0u;
            if (type == RELOC_ADD_BASE_TABLE && value == TABLE_END) {
                break;
            }
            load_.relocations.push_back(offset);
            offset += 4;
        } while (type == RELOC_ADD_BASE_TABLE);
    }
    return true;
}

// Copies the text at `offset` in the extra data up to its zero byte. False when the data ends
// first, which includes an offset at or beyond its end.
bool HeaderReader::string(uint32_t extraAt, uint32_t extraBytes, uint32_t offset,
                          std::string& out) const {
    out.clear();
    for (uint32_t i = offset; i < extraBytes; ++i) {
        char c = static_cast<char>(file_[at_ + extraAt + i]);
        if (c == '\0') {
            return true;
        }
        out += c;
    }
    return false;
}

// A "runs on" flag of value 0 on a handheld it names: a message box.
void HeaderReader::runsOn(uint32_t type, uint32_t value) {
    bool colour = colourScreen(setting_.model);
    bool named =
        (type == FLAG_RUNS_ON_COLOUR && colour) ||
        (type == FLAG_RUNS_ON_CLICKPAD && setting_.keypad == KeypadKind::Clickpad) ||
        (type == FLAG_RUNS_ON_TOUCHPAD && setting_.keypad == KeypadKind::Touchpad) ||
        (type == FLAG_RUNS_ON_32MB && modelSdramSize(setting_.model) == hw::SDRAM_SIZE_SMALL);
    static const char* const what[] = {"colour handhelds", "the clickpad", "the touchpad",
                                       "handhelds with 32 MiB of RAM"};
    if (value == 0 && named && load_.messageBox.empty()) {
        // The index needs the four flag types to be consecutive and in the order of `what`. It is
        // reached only when `named` holds, so the type is one of the four.
        load_.messageBox =
            std::string("This program doesn't support ") + what[type - FLAG_RUNS_ON_COLOUR];
    }
}

// Flags are taken in file order. The first message box stays, while a repeated name, version or
// panel flag replaces the earlier one. Only a bad string refuses the header.
bool HeaderReader::flags(uint32_t count, uint32_t flagsAt, uint32_t extraAt, uint32_t extraBytes,
                         std::string& why) {
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t w = 0;
        word(flagsAt + 4 * i, w);
        uint32_t type = zehnType(w), value = zehnValue(w);
        switch (type) {
        case FLAG_LAUNCHER_VERSION_MIN:
        case FLAG_LAUNCHER_VERSION_MAX:
            load_.notModelled = "the launcher-version flags of a Zehn header";
            break;
        case FLAG_REVISION_MIN:
        case FLAG_REVISION_MAX:
            // On revision 2040 a minimum of 2100 gives "needs launcher revision 2100 or later",
            // and a maximum of 2010 gives "at most 2010". A limit equal to the revision passes.
            if ((type == FLAG_REVISION_MIN && setting_.revision < int32_t(value)) ||
                (type == FLAG_REVISION_MAX && setting_.revision > int32_t(value))) {
                if (load_.messageBox.empty()) {
                    load_.messageBox = "This program needs launcher revision " +
                                       std::string(type == FLAG_REVISION_MIN ? "" : "at most ") +
                                       std::to_string(value) +
                                       (type == FLAG_REVISION_MIN ? " or later" : "");
                }
            }
            break;
        case FLAG_RUNS_ON_COLOUR:
        case FLAG_RUNS_ON_CLICKPAD:
        case FLAG_RUNS_ON_TOUCHPAD:
        case FLAG_RUNS_ON_32MB:
            runsOn(type, value);
            break;
        case FLAG_NAME:
        case FLAG_AUTHOR:
        case FLAG_NOTICE: {
            std::string& out = type == FLAG_NAME     ? load_.name
                               : type == FLAG_AUTHOR ? load_.author
                                                     : load_.notice;
            if (!string(extraAt, extraBytes, value, out)) {
                why = "a string that does not end in its extra data";
                return false;
            }
            if (type == FLAG_NAME && out.size() > ZEHN_NAME_LIMIT) {
                why = "a name longer than 255 bytes";
                return false;
            }
            break;
        }
        case FLAG_VERSION:
            load_.version = static_cast<int32_t>(value);
            break;
        case FLAG_RUNS_ON_HWW:
            load_.declaresPanel = value == 1 && setting_.revision >= LAUNCHER_REVISION_HWW_FLAG;
            break;
        default: // the launcher's blit, and types it does not know: ignored
            break;
        }
    }
    return true;
}

} // namespace

std::string loadPathName(LoadPath path) {
    return path == LoadPath::Zehn ? "Zehn" : "plain";
}

ProgramLoad takeProgram(const std::vector<uint8_t>& file, const LauncherSetting& setting) {
    ProgramLoad load;
    if (setting.revision < LAUNCHER_REVISION_ZEHN) {
        return load;
    }
    for (uint32_t at : zehnPairs(file)) {
        // A new result for each header, so nothing a refused one left behind reaches the next.
        ProgramLoad tried;
        std::string why;
        if (HeaderReader(file, at, setting, tried).read(why)) {
            tried.path = LoadPath::Zehn;
            // Carries over the reasons gathered for the headers before this one.
            tried.passedOver = std::move(load.passedOver);
            // Replaces a message box set by the flags, so with CAT held the information is shown
            // even for a program this handheld would refuse.
            if (setting.catHeld && tried.notModelled.empty()) {
                tried.messageBox = informationBox(tried);
            }
            return tried;
        }
        load.passedOver.push_back("the Zehn header at file offset " + hexWord(at) +
                                  " is passed over: " + why);
    }
    // No header was accepted: the path is still Plain, with the reasons for those passed over.
    return load;
}

std::vector<uint8_t> zehnAllocation(const std::vector<uint8_t>& file, const ProgramLoad& load,
                                    uint32_t base) {
    std::vector<uint8_t> out(load.allocationBytes, 0);
    auto from = file.begin() + load.headerOffset + load.headerPartBytes;
    std::copy(from, from + load.executableBytes, out.begin());
    for (uint32_t offset : load.relocations) {
        // Read from the copy, not the file, so an offset listed twice has the base added twice.
        // Each offset was checked to leave four bytes in the allocation.
        uint32_t w = readWord(&out[offset]) + base;
        for (int i = 0; i < 4; ++i) {
            // Stored low byte first: 0x20 with a base of 0x10000000 becomes 0x10000020, written as
            // 20 00 00 10.
            out[offset + i] = static_cast<uint8_t>(w >> (8 * i));
        }
    }
    return out;
}

std::string informationBox(const ProgramLoad& load) {
    return "Name: " + load.name +
           (load.version ? "\nVersion: " + std::to_string(*load.version) : std::string()) +
           "\nAuthor: " + load.author + "\nNotice: " + load.notice;
}

uint32_t imageFileOffset(const std::vector<uint8_t>& file) {
    // Uses the default setting, so the answer does not follow the handheld being simulated. A
    // header whose flags lead to a message box still counts as Zehn here.
    ProgramLoad load = takeProgram(file, LauncherSetting{});
    if (load.path == LoadPath::Zehn) {
        return load.headerOffset + load.headerPartBytes;
    }
    return PROGRAM_SIGNATURE_BYTES;
}

} // namespace sim
